// Reading the allocation table: single entries through a volume reader, and the search for the
// next free cluster that the engine's chain rule uses. Where the first table cannot be read the
// second copy is used; an entry that neither gives counts as the end of a chain and as in use.
#pragma once

#include "fat/fat_layout.h"
#include "volume/buffer.h"

#include <cstdint>
#include <vector>

namespace kv::fat {

// What an entry that cannot be read counts as: the end of a chain, and not free.
constexpr std::uint32_t kUnreadableEntry = 0x0FFFFFFF;

class FatTable {
  public:
    FatTable(volume::TBuffer& reader, const FatGeometry& g) : reader_(reader), g_(g) {}

    // The entry of cluster n, masked to the table width.
    std::uint32_t Entry(std::uint32_t n);
    // As Entry, but in a deleted directory a free entry ends the walk.
    std::uint32_t ReadFatEntry(std::uint32_t cluster, bool deletedWalk);

    // The smallest c with start < c < limit whose entry is 0, or 0. Remembers where the last
    // search stopped, so that a chain walk does not re-read entries it already knows are in use.
    std::uint32_t NextFreeCluster(std::uint32_t start, std::uint32_t limit);
    void ResetFreeClusterSearch() { lastFound_ = lastStart_ = 0; }
    // How many clusters from `from` on are free, one after the other, below `limit`: at most `most`.
    // Read from the free map a word at a time.
    std::uint64_t FreeRunLength(std::uint32_t from, std::uint32_t limit, std::uint64_t most);

    // Reads the whole table once, in large sequential blocks, into a bitmap of free clusters;
    // from then on free-cluster questions are answered from memory. False when the table could
    // not be read whole (single reads go on working).
    bool LoadFreeMap(volume::Volume& volume);
    bool IsFree(std::uint32_t c);

    // Clusters whose entry is 0, counted over the whole table.
    std::uint64_t CountFree(volume::Volume& volume);

  private:
    std::uint32_t FromBytes(const std::uint8_t* p, std::uint32_t n) const;
    // Byte offset of the second copy of the table from the first; 0 when there is none.
    std::int64_t CopyDistance() const;
    std::uint32_t NextFreeInMap(std::uint32_t from, std::uint32_t limit) const;

    volume::TBuffer& reader_;
    const FatGeometry& g_;
    std::uint32_t lastFound_ = 0, lastStart_ = 0;
    std::vector<std::uint64_t> free_;    // bit c set: cluster c is free
    std::vector<std::uint64_t> summary_; // bit w set: word w of free_ has a free cluster
};

// The engine's chain rule for a deleted file whose table entries were cleared, handed out as runs
// of clusters that follow each other: the start cluster, then each next free cluster after the
// previous one, and once none is free after it, the clusters after it in order. As many clusters as
// `bytes` fill; after the start, none at or past the table's end-of-chain marks nor past its limit.
// The work is per run and per word of the free map, not per cluster.
class AssumedChain {
  public:
    AssumedChain(FatTable& table, const FatGeometry& g, std::uint32_t start, std::uint64_t bytes);
    // The next run; false when the chain has no more.
    bool Next(std::uint32_t& first, std::uint32_t& count);

  private:
    FatTable& table_;
    std::uint32_t limit_, cap_; // the table's limit, and that or the first end-of-chain mark if lower
    std::uint32_t start_, last_ = 0;
    std::uint64_t left_;
    bool started_ = false, done_ = false;
};

} // namespace kv::fat
