// The conflict pass: deleted files often claim the same free clusters, because every assumed
// chain is built from the free clusters after its start. Each cluster goes to the most recently
// dated file; older files lose the share of their clusters that a newer one already took.
#include "core/tables.h"
#include "fat/fat_engine.h"
#include "volume/sorted_list.h"

#include <algorithm>
#include <vector>

namespace kv::fat {

void ResolveClusterConflicts(std::int32_t driveIndex) {
    if (driveIndex < 0 || static_cast<std::size_t>(driveIndex) >= core::DriveTable.size()) return;
    const std::int64_t clusterSize = core::DriveTable[static_cast<std::size_t>(driveIndex)].ClusterSize;
    if (clusterSize <= 0) return; // nothing to divide by: the scan's own ratings stand

    volume::tClusterList usage;
    std::vector<core::TDeletedFile*> files;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        core::TDeletedFile& rec = core::FileTable[i];
        if (rec.DriveIndex != driveIndex || rec.ClusterNodes == 0) continue;
        files.push_back(&rec);
        core::ForEachNode(rec, [&usage](core::TClusterNode& n) {
            usage.CountCluster(static_cast<std::int32_t>(n.Cluster));
        });
    }

    // Latest first by the later of the two dates; equal dates keep table order.
    std::stable_sort(files.begin(), files.end(),
                     [](const core::TDeletedFile* a, const core::TDeletedFile* b) {
                         return std::max(a->Created, a->Modified) > std::max(b->Created, b->Modified);
                     });

    for (core::TDeletedFile* rec : files) {
        const std::int64_t needed = (clusterSize + rec->Size - 1) / clusterSize;
        std::int64_t conflicts = 0;
        core::ForEachNode(*rec, [&](core::TClusterNode& n) {
            volume::TClusterUsage* e = usage.FindEntry(static_cast<std::int32_t>(n.Cluster));
            if (!e) return;
            if (n.Flag) e->Count = volume::kClusterClaimed;
            if (e->Count == volume::kClusterClaimed) ++conflicts;
            e->Count = volume::kClusterClaimed;
        });
        if (needed != 0) {
            const std::int64_t reduction = conflicts * 100 / needed;
            rec->Quality = reduction < rec->Quality ? static_cast<std::int8_t>(rec->Quality - reduction) : 0;
        }
    }
}

} // namespace kv::fat
