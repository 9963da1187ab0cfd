#include "exfat/exfat_volume.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kv::exfat {

namespace {

// Both boot regions for the largest sector size: 2 × 12 sectors of 4 KiB.
constexpr std::uint32_t kBootReadBytes = 2u * boot::kRegionSectors * 4096;
// The up-case table is 128 KiB at most (65,536 characters); a longer claim is damage.
constexpr std::uint64_t kMaxUpcaseBytes = std::uint64_t{128} * 1024;

// Points a reader that has not read sector 0 the FAT way at the volume: reads up to `bytes`.
void SetLimit(volume::TBuffer& r, std::uint64_t bytes) {
    r.SectorsPerCluster = 1;
    r.SectorScale = 1;
    r.ClusterCount = static_cast<std::int64_t>((bytes + volume::kSectorSize - 1) / volume::kSectorSize);
}

std::uint32_t TableChecksum(core::Bytes b) {
    std::uint32_t sum = 0;
    for (std::uint8_t v : b)
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + v;
    return sum;
}

} // namespace

std::unique_ptr<ExfatVolume> ExfatVolume::Open(volume::Volume& volume, std::string* why, bool* unreadable) {
    std::unique_ptr<ExfatVolume> v(new ExfatVolume);
    v->boot_ = volume::TBuffer::OpenBootSector(volume);
    if (v->boot_->State != volume::kReaderReady) {
        if (unreadable) *unreadable = true;
        return nullptr;
    }
    // Until the geometry is known the reader may look anywhere; reads past the end come back short.
    SetLimit(*v->boot_, std::uint64_t{1} << 50);
    auto region = volume::TBuffer::CloneReader(*v->boot_, kBootReadBytes / volume::kSectorSize);
    std::vector<std::uint8_t> b(kBootReadBytes);
    // A region cut by the end of the volume is as long as the volume; unreadable sectors read as zeros.
    const volume::ReadResult got = region->Read(kBootReadBytes, b.data(), 0);
    const core::Bytes bytes(
        b.data(), got.Status == volume::ReadStatus::PastEnd ? static_cast<std::size_t>(got.Got) : b.size());

    std::string mainWhy;
    auto g = ReadExfatGeometry(bytes.subspan(0, std::min<std::size_t>(bytes.size(), 512)), &mainWhy);
    if (g) {
        const auto regionBytes = std::size_t{boot::kRegionSectors} * g->BytesPerSector;
        if (bytes.size() < regionBytes ||
            !BootChecksumMatches(bytes.subspan(0, regionBytes), g->BytesPerSector))
            v->Problems.emplace_back("the boot checksum does not match; the boot sector is used as it is");
    } else {
        // The backup boot region starts at sector 12, in sectors of a size only it can tell.
        for (std::uint32_t bps = 512; bps <= 4096 && !g; bps *= 2) {
            auto backup = core::SubSpan(bytes, std::size_t{boot::kRegionSectors} * bps, 512);
            if (!backup) break;
            auto bg = ReadExfatGeometry(*backup);
            if (bg && bg->BytesPerSector == bps) g = bg;
        }
        if (!g) {
            if (why) *why = mainWhy;
            return nullptr;
        }
        v->Problems.emplace_back("the boot sector is damaged (" + mainWhy + "); its backup is used");
    }
    v->g_ = *g;

    SetLimit(*v->boot_, g->VolumeBytes());
    v->data_ = volume::TBuffer::CloneReader(*v->boot_, 256);
    v->fat_ = volume::TBuffer::CloneReader(*v->boot_, 64);

    // An image cut short (a failing card copied in part): find where it really ends.
    const std::uint64_t heapEnd = g->ClusterOffset(g->ClusterLimit());
    std::uint8_t probe = 0;
    auto there = [&v, &probe](std::uint64_t at) {
        return v->boot_->Read(1, &probe, static_cast<std::int64_t>(at)).Status != volume::ReadStatus::PastEnd;
    };
    if (there(heapEnd - 1)) {
        v->readableBytes_ = heapEnd;
    } else {
        std::uint64_t lo = 0, hi = heapEnd - 1; // lo readable (sector 0 was), hi not
        while (hi - lo > 1) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            (there(mid) ? lo : hi) = mid;
        }
        v->readableBytes_ = lo + 1;
        v->Problems.emplace_back("the volume ends after " + std::to_string(v->readableBytes_) + " of its " +
                                 std::to_string(heapEnd) +
                                 " bytes; clusters past the end are counted as lost");
    }
    return v;
}

volume::ReadResult ExfatVolume::Read(void* dest, std::uint32_t len, std::uint64_t offset) {
    return data_->Read(len, dest, static_cast<std::int64_t>(offset));
}

volume::ReadResult ExfatVolume::ReadCluster(std::uint32_t c, std::uint8_t* dest) {
    if (!g_.IsDataCluster(c)) {
        std::memset(dest, 0, g_.ClusterBytes);
        return {0, g_.ClusterBytes, volume::ReadStatus::PastEnd, 0};
    }
    return Read(dest, g_.ClusterBytes, g_.ClusterOffset(c));
}

std::uint32_t ExfatVolume::FatEntry(std::uint32_t c) {
    if (c >= g_.ClusterLimit()) return kFatEnd;
    std::uint8_t e[4];
    if (!fat_->Read(4, e, static_cast<std::int64_t>(g_.FatOffset + std::uint64_t{c} * 4)).Whole())
        return kFatEnd;
    return core::ReadLeOr<std::uint32_t>(core::Bytes(e, 4), 0, kFatEnd);
}

void ExfatVolume::LoadTables() {
    bool bitmap = false, upcase = false;
    DirStream root(*this, g_.RootCluster, false, 0, false);
    for (core::Bytes e = root.Ahead(1); e.size() >= kEntrySize && e[0] != kTypeEnd && !(bitmap && upcase);
         root.Advance(1), e = root.Ahead(1)) {
        const std::uint32_t first = core::ReadLeOr<std::uint32_t>(e, kTableFirstCluster, 0);
        const std::uint64_t length = core::ReadLeOr<std::uint64_t>(e, kTableDataLength, 0);
        // With two FATs (TexFAT) each has its bitmap; the flag says which one this is.
        if (e[0] == kTypeBitmap && !bitmap && (e[kBitmapFlags] & 1) == g_.ActiveFat) {
            LoadBitmap(first, length);
            bitmap = true;
        } else if (e[0] == kTypeUpcase && !upcase) {
            LoadUpcase(first, length, core::ReadLeOr<std::uint32_t>(e, kTableChecksum, 0));
            upcase = true;
        }
    }
    if (!bitmap) Problems.emplace_back("no allocation bitmap was found; every cluster is counted as in use");
}

std::vector<std::uint8_t> ExfatVolume::ReadChainOrRun(std::uint32_t first, std::uint64_t length) {
    std::vector<std::uint8_t> out;
    // The tables' clusters are chained in the FAT; where that chain is broken they are taken as a run.
    ClusterWalker walk(*this, first, ClustersFor(length, g_.ClusterBytes), false, true);
    std::vector<std::uint8_t> cluster(g_.ClusterBytes);
    for (std::uint32_t c = walk.Next(); c != 0 && out.size() < length; c = walk.Next()) {
        ReadCluster(c, cluster.data()); // what cannot be read counts as zeros
        out.insert(out.end(), cluster.begin(),
                   cluster.begin() + static_cast<std::ptrdiff_t>(
                                         std::min<std::uint64_t>(g_.ClusterBytes, length - out.size())));
    }
    return out;
}

void ExfatVolume::LoadBitmap(std::uint32_t first, std::uint64_t length) {
    const std::uint64_t clusters = g_.ClusterCount;
    // Clusters past what the volume holds cannot be recovered from: no need to read their bits.
    const std::uint64_t readableClusters =
        readableBytes_ > g_.HeapOffset
            ? std::min<std::uint64_t>(clusters, (readableBytes_ - g_.HeapOffset) / g_.ClusterBytes)
            : 0;
    if (length * 8 < clusters)
        Problems.emplace_back("the allocation bitmap covers " + std::to_string(length * 8) + " of " +
                              std::to_string(clusters) + " clusters; the rest are counted as in use");
    const std::vector<std::uint8_t> bits =
        ReadChainOrRun(first, std::min<std::uint64_t>(length, (readableClusters + 7) / 8));
    bitmapClusters_ = std::min<std::uint64_t>(readableClusters, bits.size() * 8);
    free_.assign((g_.ClusterLimit() + 63) / 64, 0);
    for (std::uint64_t i = 0; i < bitmapClusters_; ++i)
        if (!(bits[i / 8] & (1u << (i % 8)))) free_[(i + 2) / 64] |= std::uint64_t{1} << ((i + 2) % 64);
}

void ExfatVolume::LoadUpcase(std::uint32_t first, std::uint64_t length, std::uint32_t checksum) {
    if (length == 0 || length > kMaxUpcaseBytes) {
        Problems.emplace_back("the up-case table has an impossible length; names are not checked against it");
        return;
    }
    const std::vector<std::uint8_t> table = ReadChainOrRun(first, length);
    if (table.size() != length || TableChecksum(table) != checksum) {
        Problems.emplace_back(
            "the up-case table does not match its checksum; names are not checked against it");
        return;
    }
    if (auto map = ExpandUpcaseTable(table)) upcase_ = std::move(*map);
}

bool ExfatVolume::IsFree(std::uint32_t c) const {
    if (c < 2 || c - 2 >= bitmapClusters_) return false;
    return (free_[c / 64] >> (c % 64)) & 1;
}

std::uint32_t ExfatVolume::NextFree(std::uint32_t c) const {
    const std::uint64_t end = bitmapClusters_ + 2;
    for (std::uint64_t n = std::uint64_t{c} + 1; n < end;) {
        const std::uint64_t word = free_[n / 64] >> (n % 64);
        if (word) {
            const std::uint64_t found = n + static_cast<std::uint64_t>(std::countr_zero(word));
            return found < end ? static_cast<std::uint32_t>(found) : 0;
        }
        n = (n / 64 + 1) * 64;
    }
    return 0;
}

std::uint64_t ExfatVolume::FreeClusters() const {
    std::uint64_t n = 0;
    for (std::uint64_t w : free_)
        n += static_cast<std::uint64_t>(std::popcount(w));
    return n;
}

// ---- DirStream ----------------------------------------------------------------------------

DirStream::DirStream(ExfatVolume& v, std::uint32_t first, bool contiguous, std::uint64_t length, bool deleted)
    : v_(v), first_(first), contiguous_(contiguous), deleted_(deleted) {
    const std::uint32_t cb = v.Geometry().ClusterBytes;
    // A folder's own length bounds it; the root has none, and the format's limit bounds them all.
    const std::uint64_t bytes = length == 0 ? kMaxDirectoryBytes : std::min(length, kMaxDirectoryBytes);
    maxClusters_ = std::max<std::uint64_t>(1, ClustersFor(bytes, cb));
    LoadNext();
}

bool DirStream::LoadNext() {
    if (ended_ || loaded_ >= maxClusters_) return false;
    const ExfatGeometry& g = v_.Geometry();
    std::uint32_t c = first_;
    if (loaded_ > 0) {
        if (contiguous_) {
            c = last_ + 1;
        } else {
            c = v_.FatEntry(last_);
            // In a deleted folder a free entry means the chain has been cleared: it ends there.
            if (deleted_ && c == 0) c = kFatEnd;
        }
    }
    // A chain that comes back to one of its own clusters is damage: the folder ends there. A deleted
    // folder ends where another file has taken its clusters.
    if (!g.IsDataCluster(c) || !seen_.insert(c).second || (deleted_ && !v_.IsFree(c))) {
        ended_ = true;
        return false;
    }
    const std::size_t at = buf_.size();
    buf_.resize(at + g.ClusterBytes);
    v_.ReadCluster(c, buf_.data() + at); // what cannot be read is zeros: the end of the folder
    clusters_.push_back(c);
    last_ = c;
    ++loaded_;
    return true;
}

core::Bytes DirStream::Ahead(std::size_t entries) {
    while (buf_.size() - pos_ < entries * kEntrySize && LoadNext()) {
    }
    const std::size_t have = (buf_.size() - pos_) / kEntrySize * kEntrySize;
    return core::Bytes(buf_.data() + pos_, std::min(have, entries * kEntrySize));
}

void DirStream::Advance(std::size_t entries) {
    pos_ += entries * kEntrySize;
    const std::uint32_t cb = v_.Geometry().ClusterBytes;
    while (pos_ >= cb && !clusters_.empty()) {
        if (clusters_.size() == 1 && !LoadNext()) {
            // The end of the folder: nothing is ahead any more.
            buf_.clear();
            clusters_.clear();
            pos_ = 0;
            return;
        }
        buf_.erase(buf_.begin(), buf_.begin() + cb);
        clusters_.erase(clusters_.begin());
        pos_ -= cb;
    }
}

// ---- ClusterWalker ------------------------------------------------------------------------

ClusterWalker::ClusterWalker(ExfatVolume& v, std::uint32_t first, std::uint64_t needed, bool contiguous,
                             bool runWhenBroken)
    : v_(v), next_(first), left_(needed) {
    const ExfatGeometry& g = v.Geometry();
    if (!g.IsDataCluster(first)) left_ = 0;
    if (contiguous || left_ <= 1) return;
    // The chain stands when it holds every cluster of the file without leaving the heap or
    // coming back on itself.
    std::unordered_set<std::uint32_t> seen{first};
    std::uint32_t c = first;
    for (std::uint64_t n = 1; n < needed; ++n) {
        c = v.FatEntry(c);
        if (!g.IsDataCluster(c) || !seen.insert(c).second) {
            rule_ = runWhenBroken ? Rule::Contiguous : Rule::NextFree;
            return;
        }
    }
    rule_ = Rule::Chain;
}

std::uint32_t ClusterWalker::Next() {
    if (left_ == 0) return 0;
    const ExfatGeometry& g = v_.Geometry();
    const std::uint32_t c = next_;
    --left_;
    switch (rule_) {
    case Rule::Contiguous:
        next_ = c + 1;
        break;
    case Rule::Chain:
        next_ = v_.FatEntry(c);
        break;
    case Rule::NextFree:
        next_ = v_.NextFree(c);
        if (next_ < 2) next_ = c + 1;
        break;
    }
    if (!g.IsDataCluster(next_)) left_ = 0;
    return c;
}

} // namespace kv::exfat
