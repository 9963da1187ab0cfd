// Copies a deleted FAT file out of the volume by the engine's chain rule, worked out again from
// the allocation table as it is now (the chain stored at scan time is not used).
#include "core/tables.h"
#include "fat/fat_engine.h"
#include "fat/fat_scan.h"

#include <algorithm>
#include <vector>

namespace kv::fat {

namespace {

// Clusters read at once when they follow each other on the volume.
constexpr std::int64_t kMaxRunBytes = std::int64_t{1} << 20;

class FatExtraction final : public volume::ExtractSession {
  public:
    FatExtraction(volume::Volume& volume, std::unique_ptr<volume::TBuffer> reader, const FatGeometry& g)
        : volume_(volume), reader_(std::move(reader)), g_(g), table_(*reader_, g_) {
        // The whole table once, for every file of the batch: the chain rule asks it for free clusters.
        table_.LoadFreeMap(volume_);
    }

    core::EngineResult Extract(const core::TDeletedFile& rec, std::ostream& out,
                               core::WorkSink& sink) override {
        if (rec.Size <= 0) return core::EngineResult::Done(); // nothing to copy: an empty file is complete
        core::EngineResult result;
        std::int64_t written = 0;
        const std::uint32_t start = rec.FirstCluster;
        const auto size = static_cast<std::uint64_t>(rec.Size);
        // A start cluster outside the data area has no data to give.
        if (start >= 2 && start < g_.ClusterLimit) {
            AssumedChain chain(table_, g_, start, size);
            const std::uint64_t most = std::max<std::uint64_t>(
                1, static_cast<std::uint64_t>(kMaxRunBytes) / std::max<std::uint32_t>(g_.ClusterBytes, 1));
            // The stretch of clusters that follow each other, joined across the chain's runs; read
            // `most` clusters at a time from its start.
            std::uint64_t from = 0, length = 0;
            std::uint32_t first = 0, count = 0;
            bool pending = false, ended = false;
            for (;;) {
                while (length < most && !ended) {
                    if (!pending && !(pending = chain.Next(first, count))) {
                        ended = true;
                        break;
                    }
                    if (length != 0 && first != from + length) break;
                    if (length == 0) from = first;
                    length += count;
                    pending = false;
                }
                if (length == 0) break;
                if (sink.Poll()) return core::EngineResult::Stop();
                const std::uint64_t n = std::min(length, most);
                // One read for the clusters, cut at the file's size: what is read is what is written.
                const auto chunk = static_cast<std::int64_t>(
                    std::min<std::uint64_t>(n * g_.ClusterBytes, size - static_cast<std::uint64_t>(written)));
                buf_.resize(static_cast<std::size_t>(chunk));
                const volume::ReadResult r =
                    reader_->ReadUnbuffered(static_cast<std::uint32_t>(chunk), buf_.data(),
                                            g_.ClusterOffset(static_cast<std::uint32_t>(from)));
                result.Missing += r.Missing;
                if (result.Errno == 0) result.Errno = r.Errno;
                out.write(reinterpret_cast<const char*>(buf_.data()), chunk);
                if (!out) return core::EngineResult::Refused();
                written += chunk;
                sink.Written(chunk);
                from += n;
                length -= n;
            }
        }
        // The chain ran out (the end of the volume) before the file did.
        result.Missing += rec.Size - written;
        return result;
    }

  private:
    volume::Volume& volume_;
    std::unique_ptr<volume::TBuffer> reader_;
    FatGeometry g_;
    FatTable table_;
    std::vector<std::uint8_t> buf_;
};

class FatEntry final : public volume::FsEngine {
  public:
    explicit FatEntry(std::uint8_t kind) : kind_(kind) {}
    std::uint8_t Kind() const override { return kind_; }
    bool Probe(core::Bytes sector0) const override { return IsFatBootSector(sector0, kind_); }
    std::optional<volume::VolumeSpace> ReadSpace(volume::Volume& volume) const override {
        return ReadFatSpace(volume, kind_);
    }
    core::EngineResult Scan(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) const override {
        return ScanFatVolume(volume, drive, sink);
    }
    std::unique_ptr<volume::ExtractSession> OpenExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure) const override {
        return OpenFatExtraction(volume, kind_, sink, failure);
    }
    bool NeedsConflictPass() const override { return true; }

  private:
    std::uint8_t kind_;
};

} // namespace

std::unique_ptr<volume::ExtractSession> OpenFatExtraction(volume::Volume& volume, std::uint8_t kind,
                                                          core::WorkSink& sink, core::EngineResult& failure) {
    auto reader = volume::TBuffer::OpenVolume(volume, true, 64);
    if (reader->State != volume::kReaderReady) {
        sink.Status(volume::ReaderStateText(reader->State), core::kError, true);
        failure = core::EngineResult::Unreadable(core::Subject::Volume);
        return nullptr;
    }
    auto g = ReadDriveGeometry(*reader, kind, volume.Letter(), sink);
    if (!g) {
        failure = core::EngineResult::Broken(core::Subject::Volume);
        return nullptr;
    }
    return std::make_unique<FatExtraction>(volume, std::move(reader), *g);
}

const volume::FsEngine& FatEngine(std::uint8_t kind) {
    static const FatEntry fat(core::kFsFat), fat32(core::kFsFat32);
    return kind == core::kFsFat32 ? fat32 : fat;
}

} // namespace kv::fat
