#include "volume/sorted_list.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kv::volume {

int TListSorted::AddSorted(void* item) {
    if (count_ == INT_MAX) return -1;
    try {
        // The first chunk whose last item is not before the new one holds the insertion
        // point; past every chunk means append.
        auto before = [&](const void* x) { return Compare(x, item) < 0; };
        auto chunkIt = std::partition_point(chunks_.begin(), chunks_.end(),
                                            [&](const std::vector<void*>& c) { return before(c.back()); });
        std::size_t c = 0;
        std::size_t offset = 0;
        if (chunkIt == chunks_.end()) {
            if (chunks_.empty()) {
                std::vector<void*> first;
                first.reserve(kChunkMax);
                tree_.reserve(2);
                chunks_.push_back(std::move(first));
                RebuildIndex();
            }
            c = chunks_.size() - 1;
            offset = chunks_[c].size();
        } else {
            c = static_cast<std::size_t>(chunkIt - chunks_.begin());
            offset = static_cast<std::size_t>(std::partition_point(chunkIt->begin(), chunkIt->end(), before) -
                                              chunkIt->begin());
        }

        // Every allocation happens before the list changes, so a failure leaves it as it was.
        bool split = chunks_[c].size() >= kChunkMax;
        if (split) {
            std::size_t half = chunks_[c].size() / 2;
            std::vector<void*> upper;
            upper.reserve(kChunkMax);
            upper.assign(chunks_[c].begin() + static_cast<std::ptrdiff_t>(half), chunks_[c].end());
            tree_.reserve(chunks_.size() + 2);
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
            chunks_[c].resize(half);
            if (offset > half) {
                ++c;
                offset -= half;
            }
        }
        auto& chunk = chunks_[c];
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(offset), item); // within capacity
        ++count_;
        if (split) {
            RebuildIndex();
        } else {
            for (std::size_t i = c + 1; i < tree_.size(); i += i & (~i + 1))
                ++tree_[i];
        }
        return ChunkStart(c) + static_cast<int>(offset);
    } catch (...) {
        return -1;
    }
}

int TListSorted::FindSorted(const void* key) const {
    int lo = 0;
    int hi = count_ - 1;
    // Once the range narrows, the probes stay inside one chunk; remember it rather than
    // walking the tree for each.
    std::size_t c = 0;
    int cStart = 0;
    int cEnd = 0;
    while (hi >= lo) {
        int mid = lo + (hi - lo) / 2;
        if (mid < cStart || mid >= cEnd) {
            Position p = Locate(mid);
            c = p.chunk;
            cStart = mid - p.offset;
            cEnd = cStart + static_cast<int>(chunks_[c].size());
        }
        int r = Compare(key, chunks_[c][static_cast<std::size_t>(mid - cStart)]);
        if (r == -1)
            hi = mid - 1;
        else if (r == 1)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

void* TListSorted::Get(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    Position p = Locate(index);
    return chunks_[p.chunk][static_cast<std::size_t>(p.offset)];
}

void TListSorted::Clear() {
    chunks_.clear();
    tree_.clear();
    topStep_ = 0;
    count_ = 0;
}

// Descends the tree to the last chunk whose start is <= index.
TListSorted::Position TListSorted::Locate(int index) const {
    std::size_t pos = 0;
    int rest = index;
    for (std::size_t step = topStep_; step > 0; step >>= 1) {
        std::size_t next = pos + step;
        if (next >= tree_.size()) continue;
        // Written to compile without a branch: the outcome is a coin toss for the predictor.
        int size = tree_[next];
        bool take = size <= rest;
        pos = take ? next : pos;
        rest -= take ? size : 0;
    }
    return {pos, rest};
}

int TListSorted::ChunkStart(std::size_t chunk) const {
    int sum = 0;
    for (std::size_t i = chunk; i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

// Called after a split; the capacity is reserved beforehand so this cannot fail.
void TListSorted::RebuildIndex() {
    std::size_t n = chunks_.size();
    tree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree_[i] += static_cast<int>(chunks_[i - 1].size());
        std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree_[parent] += tree_[i];
    }
    topStep_ = n == 0 ? 0 : std::size_t{1} << (std::bit_width(n) - 1);
}

static_assert(offsetof(TClusterUsage, Cluster) == 0);

int tClusterList::Compare(const void* a, const void* b) const {
    // Only the leading cluster number is read, so a bare key works as well as an entry.
    std::int32_t ca = 0;
    std::int32_t cb = 0;
    std::memcpy(&ca, a, sizeof ca);
    std::memcpy(&cb, b, sizeof cb);
    if (ca == cb) return 0;
    return ca < cb ? -1 : 1;
}

TClusterUsage* tClusterList::FindEntry(std::int32_t cluster) {
    if (static_cast<std::size_t>(Count()) == entries_.size()) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = Home(cluster);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (s.entry == 0) return nullptr;
            if (s.cluster == cluster) return &entries_[s.entry - 1];
        }
    }
    int i = FindSorted(&cluster);
    return i < 0 ? nullptr : static_cast<TClusterUsage*>(Get(i));
}

bool tClusterList::CountCluster(std::int32_t cluster) {
    if (TClusterUsage* e = FindEntry(cluster)) {
        if (e->Count < kClusterCountCap) ++e->Count;
        return true;
    }
    if (!MakeRoom()) return false;
    try {
        entries_.push_back({cluster, 1});
    } catch (...) {
        return false;
    }
    if (AddSorted(&entries_.back()) < 0) {
        entries_.pop_back();
        return false;
    }
    Index(static_cast<std::uint32_t>(entries_.size()));
    return true;
}

void tClusterList::Clear() {
    TListSorted::Clear();
    entries_.clear();
    std::vector<Slot>().swap(slots_); // clear() would keep the table's memory
    shift_ = 0;
}

// Fibonacci hashing: neighbouring clusters, the usual case, land far apart. Only
// called once the table exists.
std::size_t tClusterList::Home(std::int32_t cluster) const {
    return (static_cast<std::uint32_t>(cluster) * 0x9E3779B9u) >> shift_;
}

// Ensures a free slot for one more entry, keeping the table at most half full.
bool tClusterList::MakeRoom() {
    if ((entries_.size() + 1) * 2 <= slots_.size()) return true;
    std::size_t size = std::max<std::size_t>(slots_.size() * 2, 1024);
    std::vector<Slot> bigger;
    try {
        bigger.assign(size, Slot{0, 0});
    } catch (...) {
        return false;
    }
    slots_.swap(bigger);
    shift_ = 32 - (std::bit_width(size) - 1);
    for (std::uint32_t e = 1; e <= entries_.size(); ++e)
        Index(e);
    return true;
}

void tClusterList::Index(std::uint32_t entry) {
    std::int32_t cluster = entries_[entry - 1].Cluster;
    std::size_t i = Home(cluster);
    while (slots_[i].entry != 0)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {cluster, entry};
}

} // namespace kv::volume
