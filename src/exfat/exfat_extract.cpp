// Copies a deleted exFAT file out of the volume: its run, its FAT chain while that stands, or the
// next-free-cluster rule, worked out again from the volume as it is now.
#include "core/tables.h"
#include "exfat/exfat_engine.h"
#include "exfat/exfat_files.h"
#include "exfat/exfat_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv::exfat {

namespace {

// Clusters read at once when they follow each other on the volume.
constexpr std::uint64_t kMaxRunBytes = std::uint64_t{1} << 20;

// The valid data length from the file's entry set, read again; the size when the set cannot be
// read back or no longer describes this file.
std::uint64_t ValidLength(ExfatVolume& v, const core::TDeletedFile& rec) {
    const auto size = static_cast<std::uint64_t>(rec.Size);
    if (!(rec.FsFlags & kFlagValidShort)) return size;
    const ExfatGeometry& g = v.Geometry();
    const auto entryCluster = static_cast<std::uint32_t>(rec.EntryCluster);
    if (!g.IsDataCluster(entryCluster) || rec.EntryOffset < 0 ||
        static_cast<std::uint32_t>(rec.EntryOffset) >= g.ClusterBytes)
        return size;
    // The set may run on into the folder's next cluster.
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(g.ClusterBytes));
    v.ReadCluster(entryCluster, bytes.data());
    const std::uint32_t next =
        (rec.FsFlags & kFlagDirContiguous) ? entryCluster + 1 : v.FatEntry(entryCluster);
    if (g.IsDataCluster(next)) v.ReadCluster(next, bytes.data() + g.ClusterBytes);
    auto set = ParseEntrySet(core::Bytes(bytes).subspan(static_cast<std::size_t>(rec.EntryOffset)));
    if (!set || set->FirstCluster != rec.FirstCluster || set->DataLength != size) return size;
    return std::min(set->ValidDataLength, size);
}

class ExfatExtraction final : public volume::ExtractSession {
  public:
    explicit ExfatExtraction(std::unique_ptr<ExfatVolume> v) : v_(std::move(v)) {}

    core::EngineResult Extract(const core::TDeletedFile& rec, std::ostream& out,
                               core::WorkSink& sink) override {
        if (rec.Size <= 0) return core::EngineResult::Done(); // nothing to copy: an empty file is complete
        const ExfatGeometry& g = v_->Geometry();
        const auto size = static_cast<std::uint64_t>(rec.Size);
        const std::uint64_t valid = ValidLength(*v_, rec);
        ClusterWalker walk(*v_, rec.FirstCluster, ClustersFor(size, g.ClusterBytes),
                           rec.FsFlags & kFlagNoFatChain);
        // Only the next-free-cluster rule needs the bitmap, read once for the batch.
        if (walk.How() == ClusterWalker::Rule::NextFree && !tablesLoaded_) {
            v_->LoadTables();
            tablesLoaded_ = true;
        }

        core::EngineResult result;
        std::uint64_t written = 0;
        std::uint32_t c = walk.Next();
        while (c != 0 && written < size) {
            if (sink.Poll()) return core::EngineResult::Stop();
            // The run of clusters that follow each other from c, up to the file's end.
            const std::uint32_t first = c;
            std::uint64_t runBytes = 0;
            do {
                runBytes += g.ClusterBytes;
                c = walk.Next();
            } while (c == first + runBytes / g.ClusterBytes && written + runBytes < size &&
                     runBytes + g.ClusterBytes <= kMaxRunBytes);
            const std::uint64_t chunk = std::min(runBytes, size - written);
            buf_.resize(static_cast<std::size_t>(chunk));
            // Past the valid data length the file system defines the bytes as zeros: not read.
            const std::uint64_t keep = valid > written ? std::min(chunk, valid - written) : 0;
            if (keep > 0) {
                const volume::ReadResult r =
                    v_->Read(buf_.data(), static_cast<std::uint32_t>(keep), g.ClusterOffset(first));
                result.Missing += r.Missing;
                if (result.Errno == 0) result.Errno = r.Errno;
            }
            std::memset(buf_.data() + keep, 0, static_cast<std::size_t>(chunk - keep));
            out.write(reinterpret_cast<const char*>(buf_.data()), static_cast<std::streamsize>(chunk));
            if (!out) return core::EngineResult::Refused();
            written += chunk;
            sink.Written(static_cast<std::int64_t>(chunk));
        }
        // The clusters ran out (the end of the heap) before the file did.
        result.Missing += static_cast<std::int64_t>(size - written);
        return result;
    }

  private:
    std::unique_ptr<ExfatVolume> v_;
    bool tablesLoaded_ = false;
    std::vector<std::uint8_t> buf_;
};

class ExfatEntry final : public volume::FsEngine {
  public:
    std::uint8_t Kind() const override { return core::kFsExfat; }
    bool Probe(core::Bytes sector0) const override { return IsExfatBootSector(sector0); }
    std::optional<volume::VolumeSpace> ReadSpace(volume::Volume& volume) const override {
        return ReadExfatSpace(volume);
    }
    core::EngineResult Scan(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) const override {
        return ScanExfatVolume(volume, drive, sink);
    }
    std::unique_ptr<volume::ExtractSession> OpenExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure) const override {
        return OpenExfatExtraction(volume, sink, failure);
    }
    bool NeedsConflictPass() const override { return true; }
};

} // namespace

std::unique_ptr<volume::ExtractSession> OpenExfatExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                            core::EngineResult& failure) {
    auto v = OpenForWork(volume, &sink, failure);
    if (!v) return nullptr;
    return std::make_unique<ExfatExtraction>(std::move(v));
}

const volume::FsEngine& ExfatEngine() {
    static const ExfatEntry entry;
    return entry;
}

} // namespace kv::exfat
