// Sorted lists of item pointers, and the cluster-usage list of the FAT conflict pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kv::volume {

// A list of item pointers kept in the order of Compare, which subclasses supply.
// The list never owns its items: whoever adds them frees them.
//
// The pointers sit in a chunked sorted list (sorted chunks of at most kChunkMax
// pointers, split in two when full) with a Fenwick tree over the chunk sizes to map
// list indices to chunks. A flat array would make building a table of a million
// clusters quadratic; here an insertion costs a few binary searches plus a move
// inside one bounded chunk, and Get is O(log n). The results are those of a flat
// array: AddSorted lands where a scan from index 0 for the first item not before the
// new one would, as long as Compare is a consistent order, and FindSorted probes the
// same indices as a plain binary search, so among equal items it returns the same one.
class TListSorted {
  public:
    TListSorted() = default;
    virtual ~TListSorted() = default;
    TListSorted(const TListSorted&) = delete;
    TListSorted& operator=(const TListSorted&) = delete;

    // -1: a before b, 0: equal, 1: a after b. FindSorted takes any other value as a
    // match. Must not throw.
    virtual int Compare(const void* a, const void* b) const = 0;

    // Inserts the item before the first item x with Compare(x, item) >= 0 (so before
    // any equal ones), or appends it when there is none. Returns the index where it
    // now stands, or -1 when it could not be added (out of memory).
    int AddSorted(void* item);

    // Binary search: lo = 0, hi = Count() - 1, mid = (lo + hi) / 2, r = Compare(key,
    // item[mid]); -1 goes left, 1 goes right, anything else is the result. -1 when the
    // range empties.
    int FindSorted(const void* key) const;

    [[nodiscard]] int Count() const { return count_; }
    // The item at `index`; nullptr when the index is out of range.
    [[nodiscard]] void* Get(int index) const;
    virtual void Clear();

    // Big enough to keep the chunk directory small, small enough that the move on
    // insertion stays cheap.
    static constexpr std::size_t kChunkMax = 512;

  private:
    struct Position {
        std::size_t chunk;
        int offset;
    };
    [[nodiscard]] Position Locate(int index) const;
    [[nodiscard]] int ChunkStart(std::size_t chunk) const;
    void RebuildIndex();

    std::vector<std::vector<void*>> chunks_;
    std::vector<int> tree_;   // Fenwick tree over chunk sizes, 1-based
    std::size_t topStep_ = 0; // largest power of two <= chunks_.size()
    int count_ = 0;
};

// One cluster of the conflict pass: how many deleted files' chains hold it, or that
// a file has claimed it.
struct TClusterUsage {
    std::int32_t Cluster;
    std::uint16_t Count;
};

// Counting stops here so that a count can never reach the claimed value.
constexpr std::uint16_t kClusterCountCap = 10;
constexpr std::uint16_t kClusterClaimed = 0xFFFF;

// The cluster-usage list, in ascending cluster order. It owns the entries that
// CountCluster makes; items added directly through AddSorted stay the caller's. An
// entry's Cluster must not change once it is listed.
//
// The conflict pass looks every cluster up twice, and a binary search over entries
// scattered in memory costs a cache miss per probe. While every item is one of its
// own entries there is one entry per cluster, so the search can only land on that
// entry; a hash index over the entries then gives the same answer far faster.
class tClusterList : public TListSorted {
  public:
    // Orders by the first 32-bit signed value of each item, the Cluster field.
    int Compare(const void* a, const void* b) const override;

    // The entry FindSorted lands on for `cluster`, or nullptr.
    TClusterUsage* FindEntry(std::int32_t cluster);

    // The counting step of the conflict pass: a new cluster gets an entry with Count 1,
    // a known one has its Count raised unless it is already at the cap or claimed.
    // False when a new entry could not be added (out of memory).
    bool CountCluster(std::int32_t cluster);

    // Also frees the entries made by CountCluster.
    void Clear() override;

  private:
    struct Slot {
        std::int32_t cluster;
        std::uint32_t entry; // index into entries_ plus one; 0: free
    };
    [[nodiscard]] std::size_t Home(std::int32_t cluster) const;
    bool MakeRoom();
    void Index(std::uint32_t entry);

    std::deque<TClusterUsage> entries_; // grows in blocks; entries never move
    std::vector<Slot> slots_;           // open addressing, at most half full
    int shift_ = 0;                     // 32 - log2(slots_.size())
};

} // namespace kv::volume
