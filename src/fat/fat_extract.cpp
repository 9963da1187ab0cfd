// Copies a deleted FAT file out of the volume by the engine's chain rule, worked out again from
// the allocation table as it is now (the chain stored at scan time is not used).
#include "core/tables.h"
#include "fat/fat_engine.h"
#include "fat/fat_scan.h"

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
        const std::uint32_t limit = g_.ClusterLimit;
        const std::uint32_t end = g_.Kind == 2 ? kEndFat32 : 0xFFFFu;
        std::int64_t written = 0;
        std::uint32_t c = rec.FirstCluster;
        table_.ResetFreeClusterSearch();
        // A start cluster outside the data area has no data to give.
        bool more = c >= 2 && c < limit;
        while (more) {
            if (sink.Poll()) return core::EngineResult::Stop();
            // The run of clusters that follow each other from c, by the chain rule.
            const std::uint32_t first = c;
            std::int64_t runBytes = 0;
            std::uint32_t next = 0;
            for (;;) {
                runBytes += g_.ClusterBytes;
                next = table_.NextFreeCluster(c, limit);
                if (next < 2 && c + 1 < limit) next = c + 1;
                more = next < end && next >= 2 && written + runBytes < rec.Size;
                if (!more || next != c + 1 || runBytes + g_.ClusterBytes > kMaxRunBytes) break;
                c = next;
            }
            // One read for the run, cut at the file's size: what is read is what is written.
            const std::int64_t chunk = std::min(runBytes, rec.Size - written);
            buf_.resize(static_cast<std::size_t>(chunk));
            const volume::ReadResult r = reader_->ReadUnbuffered(static_cast<std::uint32_t>(chunk),
                                                                 buf_.data(), g_.ClusterOffset(first));
            result.Missing += r.Missing;
            if (result.Errno == 0) result.Errno = r.Errno;
            out.write(reinterpret_cast<const char*>(buf_.data()), chunk);
            if (!out) return core::EngineResult::Refused();
            written += chunk;
            sink.Written(chunk);
            c = next;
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
