/*
 * Reads allocation-table entries for the chain rule and the free-cluster questions. Single entries
 * come through the volume reader at the entry's byte offset, falling back to the second copy on an
 * I/O error. LoadFreeMap decodes the whole table once into a bitmap of free clusters plus a
 * summary bitmap of non-empty words. After that, IsFree, NextFreeCluster and FreeRunLength answer
 * from memory instead of reading entries. AssumedChain turns those answers into runs, resetting
 * the table's cached search first.
 */
#include "fat/fat_table.h"

#include <algorithm>
#include <bit>

namespace kv::fat {

// Needs four readable bytes at p, read little-endian. Example: FAT12 entry 3 starts at bit 36,
// byte 4, so its 12 bits are the high nibble of byte 4 and all of byte 5: shift by 4, then mask
// 0xFFF. Only FAT12 odd entries give a remainder. A 32-bit width returns the four bytes unmasked.
std::uint32_t FatTable::FromBytes(const std::uint8_t* p, std::uint32_t n) const {
    std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * g_.FatWidth;
    if (bits % 8) v >>= 4; // odd FAT12 entries start half-way into a byte
    return g_.FatWidth == 32 ? v : v & ((1u << g_.FatWidth) - 1);
}

std::int64_t FatTable::CopyDistance() const {
    return g_.FatCount >= 2 ? static_cast<std::int64_t>(g_.SectorsPerFat) * g_.BytesPerSector : 0;
}

// Clusters at or past ClusterLimit are not read. A FAT12 or FAT16 entry fits in two bytes; the
// zeroed upper bytes keep FromBytes' high bits 0.
std::uint32_t FatTable::Entry(std::uint32_t n) {
    if (n >= g_.ClusterLimit) return kUnreadableEntry;
    std::uint8_t buf[4] = {};
    const std::int64_t at =
        g_.FatStart + static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * g_.FatWidth / 8);
    const std::uint32_t need = g_.FatWidth == 32 ? 4 : 2;
    volume::ReadResult r = reader_.Read(need, buf, at);
    // Only an I/O error moves to the copy; a short read at the image's end does not.
    if (r.Status == volume::ReadStatus::IoError && CopyDistance() > 0)
        r = reader_.Read(need, buf, at + CopyDistance());
    if (!r.Whole()) return kUnreadableEntry;
    return FromBytes(buf, n);
}

std::uint32_t FatTable::ReadFatEntry(std::uint32_t cluster, bool deletedWalk) {
    const std::uint32_t v = Entry(cluster);
    // Kind 2 gets kEndFat32, any other kind kEndFat16.
    if (v == kUnreadableEntry) return g_.Kind == 2 ? kEndFat32 : kEndFat16;
    if (deletedWalk && v == 0) return g_.Kind == 2 ? kEndFat32 : kEndFat16;
    return v;
}

bool FatTable::IsFree(std::uint32_t c) {
    // With the map loaded, clusters past the limit are not free and nothing is read.
    if (!free_.empty()) return c < g_.ClusterLimit && (free_[c / 64] >> (c % 64) & 1);
    return Entry(c) == 0;
}

// Needs free_ loaded. Returns 0 for none, which is never a free cluster because bits 0 and 1 are
// cleared at load.
std::uint32_t FatTable::NextFreeInMap(std::uint32_t from, std::uint32_t limit) const {
    limit = std::min(limit, g_.ClusterLimit);
    for (std::uint32_t c = from; c < limit;) {
        std::size_t w = c / 64;
        std::uint64_t bits = free_[w] & (~std::uint64_t{0} << (c % 64));
        if (bits) {
            const std::uint32_t found = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
            return found < limit ? found : 0;
        }
        // Skip whole words without a free cluster through the summary.
        ++w;
        std::size_t s = w / 64;
        if (s >= summary_.size()) return 0;
        // Keeps the summary bits for word w and above in the first summary word.
        std::uint64_t sb = summary_[s] & (w % 64 ? ~std::uint64_t{0} << (w % 64) : ~std::uint64_t{0});
        while (!sb) {
            if (++s >= summary_.size()) return 0;
            sb = summary_[s];
        }
        // Jumps to the first cluster of that word; the next pass finds its set bit.
        c = static_cast<std::uint32_t>((s * 64 + std::countr_zero(sb)) * 64);
    }
    return 0;
}

std::uint32_t FatTable::NextFreeCluster(std::uint32_t start, std::uint32_t limit) {
    // With the map the search is stateless and the cache fields are left alone.
    if (!free_.empty()) return start + 1 >= limit ? 0 : NextFreeInMap(start + 1, limit);
    std::uint32_t c = start;
    if (start < lastStart_)
        ResetFreeClusterSearch();
    else
        c = std::max(start, lastFound_);
    lastStart_ = start;
    for (++c; c < limit; ++c) {
        if (Entry(c) == 0) {
            lastFound_ = c;
            return c;
        }
    }
    // Remembers that nothing up to limit is free, so a later start at or past lastStart_ returns 0
    // without reading.
    lastFound_ = limit;
    return 0;
}

std::uint64_t FatTable::FreeRunLength(std::uint32_t from, std::uint32_t limit, std::uint64_t most) {
    limit = std::min(limit, g_.ClusterLimit);
    const std::uint64_t stop = std::min<std::uint64_t>(limit, std::uint64_t{from} + most);
    std::uint64_t c = from;
    if (free_.empty()) {
        while (c < stop && Entry(static_cast<std::uint32_t>(c)) == 0)
            ++c;
        return c > from ? c - from : 0;
    }
    while (c < stop) {
        const auto shift = static_cast<unsigned>(c % 64);
        // Counts consecutive free bits from c within this word. Example: c = 60 with bits 60..63
        // set gives 4, equal to 64 − 60, so the run may go on into the next word.
        const auto ones = static_cast<unsigned>(std::countr_one(free_[c / 64] >> shift));
        c += ones;
        if (ones < 64 - shift) break; // a cluster in use
    }
    // c can overshoot stop by the end of a word, hence the clip.
    return std::min(c, stop) > from ? std::min(c, stop) - from : 0;
}

bool FatTable::LoadFreeMap(volume::Volume& volume) {
    const std::uint32_t n = g_.ClusterLimit;
    std::vector<std::uint64_t> map((n + 63) / 64, 0);
    const std::uint64_t tableBytes = (static_cast<std::uint64_t>(n) * g_.FatWidth + 7) / 8;
    constexpr std::uint32_t kBlock = 1u << 20;
    constexpr std::uint64_t kSector = volume::Volume::kSector;
    // A block, or the whole table when it is smaller, and the bytes that straddle into the next.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, tableBytes)) + 8,
                                  0),
        copy;
    std::vector<std::uint64_t> bad, badCopy;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unknown; // byte ranges of the block no copy gave
    // Entries are decoded from a block plus the few bytes that straddle into the next one.
    for (std::uint64_t base = 0; base < tableBytes; base += kBlock) {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock + 4, tableBytes - base + 4));
        // Bytes of this block that belong to the table; the four extra only help entries that
        // straddle.
        const auto needed = static_cast<std::int64_t>(std::min<std::uint64_t>(kBlock, tableBytes - base));
        const std::uint64_t at = static_cast<std::uint64_t>(g_.FatStart) + base;
        std::fill(buf.begin(), buf.end(), 0);
        bad.clear();
        unknown.clear();
        const volume::ReadResult r = volume.Read(buf.data(), want, at, &bad);
        std::int64_t badBytes = 0;
        // The part of each bad sector that lies inside this read window.
        for (const std::uint64_t sec : bad)
            badBytes += static_cast<std::int64_t>(std::min((sec + 1) * kSector, at + want) -
                                                  std::max(sec * kSector, at));
        // Missing bytes not explained by bad sectors mean the image ended. free_ stays empty, so
        // single-entry reads go on working.
        if (static_cast<std::int64_t>(want) - (r.Missing - badBytes) < needed)
            return false; // the image ends inside
        if (!bad.empty()) {
            // Sectors the first table could not give come from the second copy, where it has them.
            badCopy.clear();
            copy.assign(want, 0);
            if (CopyDistance() > 0)
                volume.Read(copy.data(), want, at + static_cast<std::uint64_t>(CopyDistance()), &badCopy);
            else
                badCopy = {~std::uint64_t{0}};
            for (const std::uint64_t s : bad) {
                const std::uint64_t from = std::max(s * kSector, at) - at;
                const std::uint64_t to = std::min((s + 1) * kSector - at, std::uint64_t{want});
                const std::uint64_t sc = s + static_cast<std::uint64_t>(CopyDistance()) / kSector;
                // A sector is taken from the copy only when the copy lies a whole number of
                // sectors away and its matching sector read well.
                const bool inCopy = CopyDistance() > 0 && CopyDistance() % kSector == 0 &&
                                    std::find(badCopy.begin(), badCopy.end(), sc) == badCopy.end();
                if (inCopy)
                    std::copy(copy.begin() + static_cast<std::ptrdiff_t>(from),
                              copy.begin() + static_cast<std::ptrdiff_t>(to),
                              buf.begin() + static_cast<std::ptrdiff_t>(from));
                else
                    unknown.emplace_back(from, to);
            }
        }
        // The entries whose first byte lies in this block.
        const std::uint64_t w = static_cast<std::uint64_t>(g_.FatWidth);
        // Rounds up so that an entry that begins in the previous block is decoded there. Example:
        // FAT12 at base 1 MiB: 8388608 bits / 12 gives 699051. Entry 699050 starts at bit 8388600
        // and is decoded from the previous block's extra bytes.
        const std::uint64_t firstEntry = (base * 8 + w - 1) / w;
        const std::uint64_t lastEntry = std::min<std::uint64_t>(n, ((base + kBlock) * 8 + w - 1) / w);
        for (std::uint64_t e = firstEntry; e < lastEntry; ++e) {
            const std::uint64_t off = e * g_.FatWidth / 8 - base;
            if (FromBytes(buf.data() + off, static_cast<std::uint32_t>(e)) != 0) continue;
            // An entry read from neither copy is not known to be free.
            const std::uint64_t end = off + (w + 7) / 8 + 1;
            bool known = true;
            for (const auto& [a, b] : unknown)
                known = known && (end <= a || off >= b);
            // Only entries known to be 0 are marked; unknown ones count as in use.
            if (known) map[e / 64] |= std::uint64_t{1} << (e % 64);
        }
    }
    map[0] &= ~std::uint64_t{3}; // clusters 0 and 1 are never data
    summary_.assign((map.size() + 63) / 64, 0);
    for (std::size_t w = 0; w < map.size(); ++w)
        if (map[w]) summary_[w / 64] |= std::uint64_t{1} << (w % 64);
    // Set last, so a failed load leaves the map empty.
    free_ = std::move(map);
    return true;
}

std::uint64_t FatTable::CountFree(volume::Volume& volume) {
    // An unreadable table reads as no free clusters.
    if (free_.empty() && !LoadFreeMap(volume)) return 0;
    std::uint64_t n = 0;
    for (auto w : free_)
        n += static_cast<std::uint64_t>(std::popcount(w));
    return n;
}

AssumedChain::AssumedChain(FatTable& table, const FatGeometry& g, std::uint32_t start, std::uint64_t bytes)
    : table_(table), limit_(g.ClusterLimit),
      cap_(std::min(g.ClusterLimit, g.Kind == 2 ? kEndFat32 : 0xFFFFu)), start_(start),
      left_(g.ClusterBytes == 0 ? 0 : bytes / g.ClusterBytes + (bytes % g.ClusterBytes ? 1 : 0)) {
    // Drops the cached search of an earlier chain, which could otherwise skip free clusters before
    // its stopping point.
    table_.ResetFreeClusterSearch();
}

bool AssumedChain::Next(std::uint32_t& first, std::uint32_t& count) {
    if (done_ || left_ == 0) return false;
    if (!started_) {
        started_ = true;
        // Clusters 0 and 1 cannot start a chain.
        if (start_ < 2) {
            done_ = true;
            return false;
        }
        first = last_ = start_;
        count = 1;
        --left_;
        // A start outside the volume has no free clusters after it to assume (and the search
        // from 0xFFFFFFFF would wrap round to the volume's first free cluster).
        if (start_ >= limit_) done_ = true;
        return true;
    }
    const std::uint32_t f = table_.NextFreeCluster(last_, limit_);
    // Any result below 2 is the search's "none found".
    if (f >= 2) {
        if (f >= cap_) { // past an end-of-chain mark: the chain ends
            done_ = true;
            return false;
        }
        // At most the clusters still needed, and none at or past cap_.
        const std::uint64_t n = table_.FreeRunLength(f, cap_, left_);
        first = f;
        count = static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1)); // f is free: n is at least 1
        last_ = f + count - 1;
        left_ -= count;
        return true;
    }
    // Nothing free after the last cluster: the clusters after it, in order, to the end.
    done_ = true;
    const std::uint64_t from = std::uint64_t{last_} + 1;
    if (from >= cap_) return false;
    first = static_cast<std::uint32_t>(from);
    // Example: last_ 500, 3 clusters left, nothing free: 501..503, whatever their entries, cut at
    // cap_.
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left_, cap_ - from));
    left_ -= count;
    return true;
}

} // namespace kv::fat
