// Copies a deleted FAT file out of the volume by the engine's chain rule, worked out again from
// the allocation table as it is now (the chain stored at scan time is not used).
#include "core/host.h"
#include "core/tables.h"
#include "fat/fat_engine.h"
#include "fat/fat_scan.h"

#include <cmath>
#include <vector>

namespace kv::fat {

int ExtractFatFile(const core::TDeletedFile& rec, std::ostream& out, bool showProgress) {
    if (rec.DriveIndex < 0 || static_cast<std::size_t>(rec.DriveIndex) >= core::DriveTable.size()) return 6;
    const core::TDriveInfo& drive = core::DriveTable[static_cast<std::size_t>(rec.DriveIndex)];
    const std::string letter(1, drive.Letter);
    auto data = volume::TBuffer::OpenVolume(letter, true, 64);
    if (data->State != 0) return 6;
    auto g = ReadDriveGeometry(*data, drive.FsKind, drive.Letter);
    if (!g) return 6;
    if (rec.Size <= 0) return 0; // nothing to copy: an empty file is complete
    auto freeReader = volume::TBuffer::CloneReader(*data, 64);
    FatTable table(*freeReader, *g);
    table.ResetFreeClusterSearch();

    std::vector<char> buf(g->ClusterBytes);
    const std::uint32_t limit = g->ClusterLimit;
    const std::uint32_t end = g->Kind == 2 ? kEndFat32 : 0xFFFFu;
    std::int64_t written = 0, w = 0;
    std::uint32_t c = rec.FirstCluster;
    // A start cluster outside the data area has no data to give.
    if (c < 2 || c >= limit) return 0;
    for (std::uint64_t n = 0;; ++n) {
        core::CurrentHost().PumpEvents();
        data->Read(g->ClusterBytes, buf.data(),
                   g->ClusterOffset(c)); // what the volume cannot give reads as zeros
        const std::int64_t chunk = std::min<std::int64_t>(g->ClusterBytes, rec.Size - written);
        out.write(buf.data(), chunk);
        w = out ? chunk : 0;
        core::BatchDone += w;
        if (showProgress && n % 500 == 0 && core::BatchTotal > 0)
            core::CurrentHost().SetProgress(static_cast<int>(std::lround(
                static_cast<double>(core::BatchDone) / static_cast<double>(core::BatchTotal) * 100.0)));
        written += w;
        std::uint32_t next = table.NextFreeCluster(c, limit);
        if (next < 2 && c + 1 < limit) next = c + 1;
        if (next >= end || written >= rec.Size || next < 2 || core::StopRequested || w == 0) break;
        c = next;
    }
    if (w == 0) return 3;
    if (core::StopRequested && written < rec.Size) return 1;
    return 0;
}

} // namespace kv::fat
