// The in-memory recovery data every engine and view works on: the drive table,
// the per-drive folder lists, the table of deleted files with their cluster
// chains, the shared counters and the stop flag.
//
// Records are fixed-size and trivially copyable so that the file table is one
// block that sorts by moving whole records and grows with realloc. Names and
// paths live in a text pool and records hold 4-byte references to them: a
// short name costs its own bytes, and a folder path shared by many files is
// stored once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kv::core {

// File-system kinds.
enum FsKind : std::uint8_t { kFsOther = 0, kFsFat = 1, kFsFat32 = 2, kFsNtfs = 3, kFsExfat = 4 };

// Quality codes beside the 0..100 percentages.
constexpr std::int8_t kQualityError = -1;
constexpr std::int8_t kQualityCompressed = -2;
constexpr std::int8_t kQualityEncrypted = -3;

// The folder id that always stands for the root folder.
constexpr std::int32_t kRootFolderId = 5;
// Type index of a file whose extension matches no catalog row.
constexpr std::uint16_t kUnknownType = 65;

// Reference to a length-prefixed text of at most 255 bytes in the text pool.
// The zero reference is the empty text, so zero-filled records read as empty.
struct PStr {
    std::uint32_t Off = 0;
    friend bool operator==(PStr, PStr) = default;
};

// A block of trivially copyable records grown in fixed steps, as one heap block.
// The count is kept by the owner (FileCount, FolderCount), as the tables define it.
template <class T, std::int32_t Step>
class GrowBlock {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    GrowBlock() = default;
    GrowBlock(const GrowBlock&) = delete;
    GrowBlock& operator=(const GrowBlock&) = delete;
    GrowBlock(GrowBlock&& o) noexcept : data_(o.data_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.capacity_ = 0;
    }
    GrowBlock& operator=(GrowBlock&& o) noexcept {
        if (this != &o) {
            Free();
            data_ = o.data_;
            capacity_ = o.capacity_;
            o.data_ = nullptr;
            o.capacity_ = 0;
        }
        return *this;
    }
    ~GrowBlock() { Free(); }

    // The slot at index `count`, growing the block by one step when `count` has reached its end.
    T& SlotAt(std::int32_t count) {
        if (count >= capacity_) {
            const std::int64_t want = static_cast<std::int64_t>(count) + Step;
            void* p = std::realloc(static_cast<void*>(data_), static_cast<std::size_t>(want) * sizeof(T));
            if (!p) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
            capacity_ = static_cast<std::int32_t>(want);
        }
        return data_[count];
    }
    void Free() {
        std::free(static_cast<void*>(data_));
        data_ = nullptr;
        capacity_ = 0;
    }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T& operator[](std::int32_t i) { return data_[i]; }
    const T& operator[](std::int32_t i) const { return data_[i]; }
    std::int32_t Capacity() const { return capacity_; }
    bool Exists() const { return data_ != nullptr; }

  private:
    T* data_ = nullptr;
    std::int32_t capacity_ = 0;
};

struct TFolderItem {
    std::int32_t Id;
    std::int32_t ParentId;
    PStr Name;
    std::uint8_t FsKind;
    char DriveLetter;
    bool Deleted;
    bool IsRecycler;
};

struct TDriveInfo {
    char Letter = 0; // lower case
    double SizeMB = 0;
    bool Ticked = false;
    std::uint8_t FsKind = kFsOther;
    std::int32_t ClusterSize = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t Partition = 0; // partition number on its disk, 0 for a bare file system
    std::int64_t Offset = 0;    // where the volume starts on its disk or image
    std::int32_t FolderCount = 0;
    GrowBlock<TFolderItem, 1000> Folders;
};

// Index of a node in the cluster-node pool; 0 is "none".
using NodeRef = std::uint32_t;

// A run of clusters that follow each other on the volume: Count clusters from Cluster. A chain is a
// list of runs, so a file whose clusters lie together costs one node however large it is.
struct TClusterNode {
    std::uint32_t Cluster;
    NodeRef Next;
    std::uint32_t Count;
};

struct TDeletedFile {
    std::int64_t Size;
    std::int64_t EntryCluster;
    double Created;  // days since 1899-12-30, local time; 0 = unknown
    double Modified; // same form
    std::int32_t DriveIndex;
    std::int32_t EntryId;
    std::uint32_t FirstCluster; // FAT only
    NodeRef ClusterNodes;       // FAT only: head of the chain (the run last appended)
    PStr Name;
    PStr Path;
    std::int32_t ParentId;
    std::int32_t EntryOffset;
    std::uint16_t TypeIndex;
    std::int8_t Quality;
    std::uint8_t FsKind;
    char DriveLetter;
    std::uint8_t Checked;
    std::uint8_t FsFlags; // the engine's own facts about the file (exFAT: see exfat_engine.h)
    // NTFS: 0 for the file's unnamed data stream; n for its n-th named stream (the record's Name is
    // then "name:stream").
    std::uint8_t Stream;
};

// ---- The process-wide tables -------------------------------------------------------------

extern std::vector<TDriveInfo> DriveTable;
extern GrowBlock<TDeletedFile, 5000> FileTable;
extern std::int32_t FileCount;
extern std::int64_t CheckedTotal;
extern std::int64_t BatchTotal;
extern std::int64_t BatchDone;
// Set by Stop, by closing the window and by SIGINT in the command-line tool (hence atomic).
extern std::atomic<bool> StopRequested;

// ---- Text pool -----------------------------------------------------------------------------

// Stores the name `s` and returns its reference; a name over 255 bytes is shortened keeping its
// extension (ShortenName).
PStr StoreText(std::string_view s);
// As StoreText, but equal texts share one copy: for folder paths, which many records repeat.
PStr StorePath(std::string_view s);
std::string_view Text(PStr p);
// Bytes the pool holds, for measurement.
std::size_t TextPoolBytes();

// ---- Cluster-node pool ---------------------------------------------------------------------

// Appends `count` clusters from `first` to the record's chain: the head run grows when they follow
// its last cluster, else a new run becomes the head.
void PrependClusterRun(TDeletedFile& rec, std::uint32_t first, std::uint32_t count);
inline void PrependClusterNode(TDeletedFile& rec, std::uint32_t cluster) {
    PrependClusterRun(rec, cluster, 1);
}
TClusterNode& Node(NodeRef ref);
// Releases the record's chain; the nodes' memory returns to the pool at the next scan.
void FreeClusterNodes(TDeletedFile& rec);
// Clusters the chains hold, and the runs they are kept in.
std::size_t ClusterNodeCount();
std::size_t ClusterRunCount();

// Calls f(const TClusterNode&) for every run of the record's chain, head (last appended) first.
template <class F>
void ForEachRun(const TDeletedFile& rec, F&& f) {
    for (NodeRef r = rec.ClusterNodes; r != 0;) {
        const TClusterNode& n = Node(r);
        r = n.Next;
        f(n);
    }
}

// Calls f(TClusterNode&) for every cluster of the record's chain, last appended first (each a run
// of one). For callers that want single clusters of a short chain.
template <class F>
void ForEachNode(const TDeletedFile& rec, F&& f) {
    ForEachRun(rec, [&f](const TClusterNode& run) {
        for (std::uint64_t c = std::uint64_t{run.Cluster} + run.Count; c-- > run.Cluster;) {
            TClusterNode one{static_cast<std::uint32_t>(c), 0, 1};
            f(one);
        }
    });
}

// ---- Routines ------------------------------------------------------------------------------

// The slot at index FileCount (the table grows by 5000 when full); the engine fills it and then increments
// FileCount.
TDeletedFile& AppendFileRecord();
// The same for a drive's folder array (steps of 1000) and its FolderCount.
TFolderItem& AppendFolderItem(std::int32_t driveIndex);

// Frees every record's chain and the file table (with the deletion times below), and sets
// FileCount to 0.
void ClearFileTable();

// When a recycle-bin index (INFO2 or a $I file) says a record's file was deleted: a date-time as
// Created and Modified hold them, 0 when unknown. Few records have one, so the times are kept
// beside the table, by drive letter and entry id (which a sort does not change).
void SetDeletedTime(const TDeletedFile& rec, double when);
double DeletedTime(const TDeletedFile& rec);
// Frees every drive's folder array. With the file table cleared too, the pools are emptied.
void ClearFolders();
// Empties the text and node pools; only valid once no record or folder refers to them.
void ResetPools();

// Removes the drive with the given upper-case letter; records keep naming their own drive.
void RemoveDrive(char upperLetter);

// The status word of a quality, in language `base` (-1: the current one); empty for none.
std::string QualityText(std::int32_t quality, std::int32_t base = -1);
// The file-system text of a kind: "FAT12/16", "FAT32", "NTFS", or "" for any other.
const char* FsKindText(std::uint8_t kind);
std::string FormatSize(std::int64_t bytes);

// Upper-case drive root of a lower-case letter: 'c' -> "C:\".
std::string DriveRoot(char letter);

} // namespace kv::core
