// The conflict pass: deleted files often claim the same free clusters, because every assumed
// chain is built from the free clusters after its start. Each cluster goes to the most recently
// dated file; older files lose the share of their clusters that a newer one already took.
//
// Chains are runs of clusters, and the clusters claimed so far are kept as sorted, disjoint
// ranges: the pass costs per run, not per cluster, however large the files.
#include "core/tables.h"
#include "fat/fat_engine.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

namespace kv::fat {

namespace {

// Disjoint cluster ranges [first, end), touching ones joined.
class ClaimedRanges {
  public:
    // Claims [first, end) and returns how many of its clusters were claimed before.
    std::uint64_t Claim(std::uint64_t first, std::uint64_t end) {
        std::uint64_t before = 0;
        // The first range that ends at or after `first` (it may touch or overlap the new one).
        auto it = ranges_.upper_bound(first);
        if (it != ranges_.begin() && std::prev(it)->second >= first) --it;
        std::uint64_t from = first, to = end;
        while (it != ranges_.end() && it->first <= end) {
            before += std::min(end, it->second) - std::max(first, it->first);
            from = std::min(from, it->first);
            to = std::max(to, it->second);
            it = ranges_.erase(it);
        }
        ranges_.emplace(from, to);
        return before;
    }

  private:
    std::map<std::uint64_t, std::uint64_t> ranges_; // first -> end
};

} // namespace

void ResolveClusterConflicts(std::int32_t driveIndex) {
    if (driveIndex < 0 || static_cast<std::size_t>(driveIndex) >= core::DriveTable.size()) return;
    const std::int64_t clusterSize = core::DriveTable[static_cast<std::size_t>(driveIndex)].ClusterSize;
    if (clusterSize <= 0) return; // nothing to divide by: the scan's own ratings stand

    std::vector<core::TDeletedFile*> files;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        core::TDeletedFile& rec = core::FileTable[i];
        if (rec.DriveIndex == driveIndex && rec.ClusterNodes != 0) files.push_back(&rec);
    }

    // Latest first by the later of the two dates; equal dates keep table order.
    std::stable_sort(files.begin(), files.end(),
                     [](const core::TDeletedFile* a, const core::TDeletedFile* b) {
                         return std::max(a->Created, a->Modified) > std::max(b->Created, b->Modified);
                     });

    ClaimedRanges claimed;
    for (core::TDeletedFile* rec : files) {
        const std::int64_t needed = (clusterSize + rec->Size - 1) / clusterSize;
        // A cluster the chain holds twice counts against it the second time, as one a newer file took.
        std::int64_t conflicts = 0;
        core::ForEachRun(*rec, [&](const core::TClusterNode& run) {
            conflicts +=
                static_cast<std::int64_t>(claimed.Claim(run.Cluster, std::uint64_t{run.Cluster} + run.Count));
        });
        if (needed != 0) {
            const std::int64_t reduction = conflicts * 100 / needed;
            rec->Quality = reduction < rec->Quality ? static_cast<std::int8_t>(rec->Quality - reduction) : 0;
        }
    }
}

} // namespace kv::fat
