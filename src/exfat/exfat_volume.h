// Reading an exFAT volume: the boot region, the FAT, the allocation bitmap and up-case table,
// directories as streams of entries, and the clusters a file is taken to occupy.
#pragma once

#include "exfat/exfat_layout.h"
#include "volume/buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kv::exfat {

class ExfatVolume {
  public:
    // Reads the boot region of `volume`. When the main boot sector is damaged the backup is used; a
    // checksum that does not match is noted in Problems but is not fatal. Null when neither boot
    // sector describes an exFAT volume (`why` says what was wrong), or when the volume cannot be
    // read (`unreadable` set).
    static std::unique_ptr<ExfatVolume> Open(volume::Volume& volume, std::string* why,
                                             bool* unreadable = nullptr);

    const ExfatGeometry& Geometry() const { return g_; }
    // Messages about damage met while opening and loading (boot checksum, a short bitmap, a
    // volume shorter than its boot sector says); the scan reports them.
    std::vector<std::string> Problems;

    // Reads `len` bytes at a volume offset through the data reader (zeros where nothing came).
    volume::ReadResult Read(void* dest, std::uint32_t len, std::uint64_t offset);
    // Reads cluster `c` whole; a cluster outside the heap is all missing.
    volume::ReadResult ReadCluster(std::uint32_t c, std::uint8_t* dest);

    // The FAT entry of cluster c (kFatEnd for one that cannot be read).
    std::uint32_t FatEntry(std::uint32_t c);

    // Finds the allocation bitmap and the up-case table through their root directory entries
    // and loads them. Without a bitmap every cluster counts as in use.
    void LoadTables();
    bool HasBitmap() const { return bitmapClusters_ > 0; }
    // Free in the allocation bitmap; clusters outside the heap or past the bitmap are not free.
    bool IsFree(std::uint32_t c) const;
    // The smallest free cluster after c, or 0 when there is none.
    std::uint32_t NextFree(std::uint32_t c) const;
    std::uint64_t FreeClusters() const;
    // The expanded up-case table, or empty when the volume has none that could be read.
    const std::vector<char16_t>& Upcase() const { return upcase_; }

    // Bytes the volume really has: the image or device may be shorter than the boot sector says.
    std::uint64_t ReadableBytes() const { return readableBytes_; }

  private:
    ExfatVolume() = default;
    void LoadBitmap(std::uint32_t first, std::uint64_t length);
    void LoadUpcase(std::uint32_t first, std::uint64_t length, std::uint32_t checksum);
    std::vector<std::uint8_t> ReadChainOrRun(std::uint32_t first, std::uint64_t length);

    ExfatGeometry g_;
    std::unique_ptr<volume::TBuffer> boot_, data_, fat_;
    std::vector<std::uint64_t> free_; // bit c set: cluster c is free
    std::uint64_t bitmapClusters_ = 0;
    std::vector<char16_t> upcase_;
    std::uint64_t readableBytes_ = 0;
};

// A directory read as a stream of 32-byte entries across its clusters, which follow either the
// FAT chain or, for a contiguous directory, one another. A deleted directory ends at a cluster
// the bitmap shows in use or at a free FAT entry. Every directory ends at the format's size
// limit and where its chain comes back to one of its own clusters.
class DirStream {
  public:
    DirStream(ExfatVolume& v, std::uint32_t first, bool contiguous, std::uint64_t length, bool deleted);

    // The entries from the position on: at least `entries` of them where the directory has them.
    core::Bytes Ahead(std::size_t entries);
    void Advance(std::size_t entries);
    // Where the entry at the position lies.
    std::uint32_t Cluster() const { return clusters_.empty() ? 0 : clusters_.front(); }
    std::uint32_t Offset() const { return static_cast<std::uint32_t>(pos_); }
    bool Contiguous() const { return contiguous_; }

  private:
    bool LoadNext();

    ExfatVolume& v_;
    std::uint32_t first_;
    bool contiguous_, deleted_;
    std::uint64_t maxClusters_;
    std::uint64_t loaded_ = 0;
    std::uint32_t last_ = 0;
    bool ended_ = false;
    std::vector<std::uint8_t> buf_;       // whole clusters, the first one holding the position
    std::vector<std::uint32_t> clusters_; // their numbers
    std::size_t pos_ = 0;                 // byte position in the first cluster
    std::unordered_set<std::uint32_t> seen_;
};

// The clusters of a file in order, by the engine's rule: a contiguous file is its run; a chained
// file follows its FAT chain while that chain holds all of the file's clusters; otherwise (the
// chain has been cleared) the start cluster and then each next free cluster after the previous
// one, as on FAT. At most `needed` clusters, none outside the heap.
class ClusterWalker {
  public:
    enum class Rule { Contiguous, Chain, NextFree };
    // `runWhenBroken`: a broken chain is taken as a run instead (the bitmap and up-case table, which
    // are read before there is a bitmap to search).
    ClusterWalker(ExfatVolume& v, std::uint32_t first, std::uint64_t needed, bool contiguous,
                  bool runWhenBroken = false);
    // The next cluster, or 0 when the file has no more.
    std::uint32_t Next();
    Rule How() const { return rule_; }

  private:
    ExfatVolume& v_;
    Rule rule_ = Rule::Contiguous;
    std::uint32_t next_;
    std::uint64_t left_;
};

// Bytes a file of `length` bytes needs in clusters of `clusterBytes`.
inline std::uint64_t ClustersFor(std::uint64_t length, std::uint32_t clusterBytes) {
    return length / clusterBytes + (length % clusterBytes ? 1 : 0);
}

} // namespace kv::exfat
