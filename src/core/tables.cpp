/*
 * Holds the process-wide recovery tables and two append-only pools behind them. One pool keeps
 * length-prefixed texts addressed by 32-bit offsets; the other keeps cluster runs addressed by
 * 1-based indices. Records hold only these offsets and indices, so the pools must outlive every
 * record and folder that uses them. ClearFileTable and ClearFolders drop those references, and
 * only then may ResetPools free the memory. Nothing is freed one item at a time. Deletion times
 * live in a side map keyed by drive letter and entry id, and are cleared with the file table.
 */
#include "core/tables.h"

#include "core/catalog.h"
#include "core/text.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace kv::core {

std::vector<TDriveInfo> DriveTable;
GrowBlock<TDeletedFile, 5000> FileTable;
std::int32_t FileCount = 0;
std::int64_t CheckedTotal = 0;
std::int64_t BatchTotal = 0;
std::int64_t BatchDone = 0;
std::atomic<bool> StopRequested{false};

namespace {

// Texts are kept in fixed chunks that never move, so a view stays valid until
// the pool is reset; a text never spans two chunks.
constexpr std::size_t kChunkBits = 20;
// Chunks are 1 MiB. An offset holds the chunk index above bit 20 and the position below it, so
// offset 0x00300010 is byte 16 of chunk 3.
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

struct TextPool {
    std::vector<std::unique_ptr<char[]>> chunks;
    // Starting at a full chunk makes the first Put allocate.
    std::size_t used = kChunkSize; // forces a first chunk
    std::unordered_map<std::string_view, std::uint32_t> paths;

    std::uint32_t Put(std::string_view s) {
        // One length byte limits a text to 255 bytes.
        s = CutUtf8(s, 255);
        // An empty text takes no space: it is reference 0.
        if (s.empty()) return 0;
        // A text that does not fit in the rest of the chunk starts a new chunk, and the tail of
        // the old chunk stays unused.
        if (used + 1 + s.size() > kChunkSize) {
            chunks.push_back(std::make_unique<char[]>(kChunkSize));
            used = 0;
            // Only the first chunk reserves byte 0, a zero length byte, so offset 0 reads as the
            // empty text.
            if (chunks.size() == 1) chunks[0][used++] = 0; // offset 0: the empty text
        }
        char* at = chunks.back().get() + used;
        at[0] = static_cast<char>(s.size());
        s.copy(at + 1, s.size());
        const auto off = static_cast<std::uint32_t>(((chunks.size() - 1) << kChunkBits) + used);
        used += 1 + s.size();
        return off;
    }
    std::string_view Get(std::uint32_t off) const {
        if (chunks.empty()) return {};
        const std::size_t c = off >> kChunkBits, pos = off & (kChunkSize - 1);
        if (c >= chunks.size()) return {};
        const char* at = chunks[c].get() + pos;
        // The length byte is read unsigned, so a length of 200 stays 200.
        return {at + 1, static_cast<unsigned char>(at[0])};
    }
    void Reset() {
        paths.clear();
        chunks.clear();
        used = kChunkSize;
    }
};

TextPool g_text;

// Cluster runs in fixed chunks too: millions of them cost 12 bytes each, not a heap block each.
constexpr std::size_t kNodeChunkBits = 16;
struct NodePool {
    std::vector<std::unique_ptr<TClusterNode[]>> chunks;
    // Ref 0 means "no node", so the first real node is 1 and count is one more than the number of
    // runs stored.
    std::size_t count = 1;    // ref 0 is "none"
    std::size_t clusters = 0; // in all runs

    NodeRef Add(TClusterNode n) {
        // Chunks of 65536 nodes are added on demand; ref 65536 is the first node of chunk 1.
        const std::size_t c = count >> kNodeChunkBits;
        if (c >= chunks.size())
            chunks.push_back(std::make_unique<TClusterNode[]>(std::size_t{1} << kNodeChunkBits));
        chunks[c][count & ((std::size_t{1} << kNodeChunkBits) - 1)] = n;
        return static_cast<NodeRef>(count++);
    }
    // The ref must come from Add since the last Reset.
    TClusterNode& At(NodeRef r) {
        return chunks[r >> kNodeChunkBits][r & ((std::size_t{1} << kNodeChunkBits) - 1)];
    }
    void Reset() {
        chunks.clear();
        count = 1;
        clusters = 0;
    }
};

NodePool g_nodes;

} // namespace

PStr StoreText(std::string_view s) {
    // An overlong name goes through ShortenName, and Put still applies its 255-byte cut.
    if (s.size() > 255) return PStr{g_text.Put(ShortenName(s))};
    return PStr{g_text.Put(s)};
}

PStr StorePath(std::string_view s) {
    // The text is cut first, so the lookup key matches what Put stores.
    s = CutUtf8(s, 255);
    if (auto it = g_text.paths.find(s); it != g_text.paths.end()) return PStr{it->second};
    const std::uint32_t off = g_text.Put(s);
    // The map key is a view into the pool's own copy, not into s. It stays valid until Reset
    // clears the map and the chunks together.
    g_text.paths.emplace(g_text.Get(off), off);
    return PStr{off};
}

std::string_view Text(PStr p) {
    return g_text.Get(p.Off);
}
std::size_t TextPoolBytes() {
    // Counts the full chunks before the last one plus the bytes used in the last, including the
    // unused tails at chunk ends.
    return g_text.chunks.empty() ? 0 : (g_text.chunks.size() - 1) * kChunkSize + g_text.used;
}

void PrependClusterRun(TDeletedFile& rec, std::uint32_t first, std::uint32_t count) {
    if (count == 0) return;
    g_nodes.clusters += count;
    if (rec.ClusterNodes != 0) {
        TClusterNode& head = g_nodes.At(rec.ClusterNodes);
        const std::uint64_t end = std::uint64_t{head.Cluster} + head.Count;
        // If the head run ends at cluster 103 (from 100, count 3), a run from 103 with count 2
        // merges into count 5. Only the head is checked. A merge that would pass UINT32_MAX
        // clusters starts a new run, and the 64-bit sums avoid wrap-around.
        if (end == first && std::uint64_t{head.Count} + count <= UINT32_MAX) {
            head.Count += count;
            return;
        }
    }
    rec.ClusterNodes = g_nodes.Add(TClusterNode{first, rec.ClusterNodes, count});
}
TClusterNode& Node(NodeRef ref) {
    return g_nodes.At(ref);
}
void FreeClusterNodes(TDeletedFile& rec) {
    // Only the reference is dropped; the nodes stay in the pool until ResetPools.
    rec.ClusterNodes = 0;
}
std::size_t ClusterNodeCount() {
    return g_nodes.clusters;
}
std::size_t ClusterRunCount() {
    return g_nodes.count - 1;
}

TDeletedFile& AppendFileRecord() {
    // FileCount is left alone. The caller raises it after filling the slot.
    return FileTable.SlotAt(FileCount);
}

TFolderItem& AppendFolderItem(std::int32_t driveIndex) {
    // at() throws std::out_of_range for a bad drive index.
    TDriveInfo& d = DriveTable.at(static_cast<std::size_t>(driveIndex));
    return d.Folders.SlotAt(d.FolderCount);
}

namespace {
std::unordered_map<std::uint64_t, double> g_deletedTimes;
std::uint64_t DeletedKey(const TDeletedFile& rec) {
    // The drive letter goes in the upper 32 bits and the entry id's bits in the lower: 'c' with id
    // 7 gives 0x6300000007.
    return static_cast<std::uint64_t>(static_cast<unsigned char>(rec.DriveLetter)) << 32 |
           static_cast<std::uint32_t>(rec.EntryId);
}
} // namespace

void SetDeletedTime(const TDeletedFile& rec, double when) {
    // A time of 0 means unknown, so the entry is removed instead of stored.
    if (when == 0)
        g_deletedTimes.erase(DeletedKey(rec));
    else
        g_deletedTimes[DeletedKey(rec)] = when;
}

double DeletedTime(const TDeletedFile& rec) {
    // Skips hashing when no record has a deletion time.
    if (g_deletedTimes.empty()) return 0;
    const auto it = g_deletedTimes.find(DeletedKey(rec));
    return it == g_deletedTimes.end() ? 0 : it->second;
}

void ClearFileTable() {
    // Each chain is unlinked before the block is freed, while the records can still be read.
    if (FileTable.Exists())
        for (std::int32_t i = FileCount - 1; i >= 0; --i)
            FreeClusterNodes(FileTable[i]);
    FileTable.Free();
    FileCount = 0;
    g_deletedTimes.clear();
}

void ClearFolders() {
    for (auto& d : DriveTable) {
        // FolderCount is zeroed with the array, so the next AppendFolderItem starts again at slot
        // 0.
        d.FolderCount = 0;
        d.Folders.Free();
    }
}

void ResetPools() {
    g_text.Reset();
    g_nodes.Reset();
}

void RemoveDrive(char upperLetter) {
    // Searches from the end and stops at the first match. Letters are stored in lower case and
    // upper-cased for the comparison.
    for (auto i = static_cast<std::int32_t>(DriveTable.size()) - 1; i >= 0; --i) {
        if (UpperAscii(DriveTable[static_cast<std::size_t>(i)].Letter) != upperLetter) continue;
        DriveTable.erase(DriveTable.begin() + i);
        // Records of later drives move their index down by one to follow the erase; records of the
        // removed drive get -1.
        for (std::int32_t r = 0; r < FileCount; ++r) {
            auto& rec = FileTable[r];
            if (rec.DriveIndex == i)
                rec.DriveIndex = -1;
            else if (rec.DriveIndex > i)
                --rec.DriveIndex;
        }
        return;
    }
}

const char* FsKindText(std::uint8_t kind) {
    switch (kind) {
    case kFsFat:
        return "FAT12/16";
    case kFsFat32:
        return "FAT32";
    case kFsNtfs:
        return "NTFS";
    case kFsExfat:
        return "exFAT";
    default:
        return "";
    }
}

std::string QualityText(std::int32_t quality, std::int32_t base) {
    int id;
    switch (quality) {
    case -1:
        id = 43;
        break;
    case -2:
        id = 44;
        break;
    case -3:
        id = 45;
        break;
    case 0:
        id = 46;
        break;
    default:
        // Other negative codes have no word. Positive qualities above 50 take one message, 1..50
        // another.
        if (quality < 0) return {};
        id = quality > 50 ? 49 : 48;
    }
    return LoadMessage(id, base);
}

std::string FormatSize(std::int64_t bytes) {
    char buf[64];
    // Megabytes are decimal and kilobytes binary. For example, 1023 prints "1023 b", 1536 prints
    // "2 Kb" (1.5 rounds away from zero), 999999 prints "977 Kb" and 2500000 prints "2.50 Mb".
    // Negative sizes take the "b" form.
    if (bytes >= 1000000) {
        std::snprintf(buf, sizeof buf, "%.2f Mb", static_cast<double>(bytes) / 1000000.0);
    } else if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%lld b", static_cast<long long>(bytes));
    } else {
        std::snprintf(buf, sizeof buf, "%lld Kb",
                      static_cast<long long>(std::llround(static_cast<double>(bytes) / 1024.0)));
    }
    // printf already uses the locale's decimal point once a front end has set LC_NUMERIC.
    return buf;
}

std::string DriveRoot(char letter) {
    return std::string(1, UpperAscii(letter)) + ":\\";
}

} // namespace kv::core
