// The FAT directory walk.
//
// It reads the volume through three readers (directory entries; allocation-table lookups while
// following directory chains; free-cluster searches) so that the three access streams do not
// evict each other's windows, and it writes only FileTable and the drive's folder list.
#include "fat/fat_scan.h"

#include "core/tables.h"
#include "core/text.h"
#include "fat/fat_engine.h"
#include "fat/scan_folders.h"
#include "recycler/recycle_bin.h"
#include "recycler/recycler.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kv::fat {

namespace {

// Largest directory FAT allows (65,536 entries): also what ends a walk caught in a chain loop.
constexpr std::int64_t kMaxDirectoryBytes = std::int64_t{65536} * 32;

// The 13 UTF-16 units of a long-name entry.
std::u16string LfnUnits(const std::uint8_t* e) {
    std::u16string w;
    auto piece = [e, &w](std::size_t off, std::size_t chars) {
        for (std::size_t i = 0; i < chars; ++i)
            w.push_back(static_cast<char16_t>(e[off + 2 * i] | (e[off + 2 * i + 1] << 8)));
    };
    piece(dirent::kLfnPiece1, 5);
    piece(dirent::kLfnPiece2, 6);
    piece(dirent::kLfnPiece3, 2);
    return w;
}

// A long name from its units: it ends at the first NUL, and the 0xFFFF units that pad the last
// entry are no part of it.
std::string LongName(std::u16string w) {
    if (const auto nul = w.find(u'\0'); nul != std::u16string::npos) w.resize(nul);
    while (!w.empty() && w.back() == 0xFFFF)
        w.pop_back();
    return core::WideToAnsi(w);
}

// Where a folder's entries are, beside its place in the folder list (same index).
struct FolderPlace {
    std::uint32_t DirCluster;
    bool Reused = false; // deleted, and its first cluster belongs to something else now
};

// One directory being walked; the walk keeps a stack of these instead of recursing, so a
// hostile volume with very deep nesting cannot exhaust the call stack.
struct DirWalk {
    std::uint32_t Current;
    std::int64_t Pos = 0;
    std::int64_t Consumed = 0;
    std::int32_t FolderId;
    bool Deleted;
    bool FixedRoot; // the FAT12/16 root region
    bool RootExhausted = false;
    bool Done = false;
    bool Resumed = false;                     // coming back from a subdirectory
    std::unordered_set<std::uint32_t> Seen{}; // clusters of this directory's chain so far
};

class FatScanner {
  public:
    FatScanner(std::int32_t drive, volume::TBuffer& dir, volume::TBuffer& chain, volume::TBuffer& free,
               const FatGeometry& g, core::WorkSink& sink)
        : drive_(drive), info_(core::DriveTable[static_cast<std::size_t>(drive)]), dir_(dir), g_(g),
          chainTable_(chain, g), freeTable_(free, g), folders_(drive, sink), sink_(sink) {}

    FatTable& FreeTable() { return freeTable_; }

    // Recycled records found meanwhile get their former names from `names`.
    void Run(recycler::RecyclerLookup& names) {
        names_ = &names;
        usedBytes_ = info_.TotalBytes - info_.FreeBytes;
        sink_.Progress(0);
        const std::string rootName(1, core::UpperAscii(info_.Letter));
        Enter(g_.Kind == 2 ? g_.RootCluster : 0, rootName + ":", false, 4);
        Walk();
        sink_.Progress(100);
    }

    // A live file in a folder the walk met (a recycle bin's index or `$I` file), at most `maxBytes`.
    std::optional<std::vector<std::uint8_t>> LiveFile(std::int32_t folderId, std::string_view name,
                                                      std::uint32_t maxBytes) {
        const std::int64_t idx = folders_.IndexOf(folderId);
        if (idx < 0) return std::nullopt;
        const FolderPlace& f = places_[static_cast<std::size_t>(idx)];
        if (f.Reused) return std::nullopt; // its cluster holds another folder's entries
        return ReadLiveFile(dir_, chainTable_, g_, f.DirCluster, name, maxBytes);
    }

    // The data of a deleted file this scan found, from the chain the scan assumed for it.
    std::optional<std::vector<std::uint8_t>> FoundFile(const core::TDeletedFile& rec,
                                                       std::uint32_t maxBytes) {
        if (rec.Size < 0 || rec.Size > maxBytes) return std::nullopt;
        std::vector<std::uint32_t> chain;
        core::ForEachNode(rec, [&chain](const core::TClusterNode& n) { chain.push_back(n.Cluster); });
        std::vector<std::uint8_t> out(static_cast<std::size_t>(rec.Size));
        std::size_t done = 0;
        // The chain's head is its last cluster.
        for (auto c = chain.rbegin(); c != chain.rend() && done < out.size(); ++c) {
            const std::size_t n = std::min<std::size_t>(g_.ClusterBytes, out.size() - done);
            if (*c < 2 || *c >= g_.ClusterLimit ||
                !dir_.Read(static_cast<std::uint32_t>(n), out.data() + done, g_.ClusterOffset(*c)).Whole())
                return std::nullopt;
            done += n;
        }
        if (done < out.size()) return std::nullopt;
        return out;
    }

  private:
    bool IsFixedRoot(std::uint32_t c) const { return g_.Kind == 1 && c == 0; }

    // Adds a folder and its walk, unless its first cluster was walked already (which also stops cycles).
    void Enter(std::uint32_t dirCluster, std::string name, bool deleted, std::int32_t parentId) {
        // A deleted folder whose first cluster is in use again holds someone else's entries: a moved
        // folder's old entry leads to the live folder itself, whose files are not deleted. It is listed
        // as an overwritten folder with nothing below it, and its cluster stays for the live folder.
        if (deleted && dirCluster >= 2 && dirCluster < g_.ClusterLimit && !freeTable_.IsFree(dirCluster)) {
            places_.push_back(FolderPlace{dirCluster, true});
            folders_.Path(folders_.Add(std::move(name), parentId, deleted));
            return;
        }
        if (!walked_.emplace(dirCluster, static_cast<std::int32_t>(folders_.Count())).second) return;
        places_.push_back(FolderPlace{dirCluster});
        const std::int32_t id = folders_.Add(std::move(name), parentId, deleted);
        DirWalk w{dirCluster, 0, 0, id, deleted, IsFixedRoot(dirCluster)};
        w.Seen.insert(dirCluster);
        if (!w.FixedRoot && (dirCluster < 2 || g_.ChainEnded(dirCluster))) return; // nothing to read
        stack_.push_back(w);
    }

    bool ChainEnded(const DirWalk& w) const {
        return !w.FixedRoot && (g_.ChainEnded(w.Current) || w.Current < 2);
    }

    // Reads the entry at the walk's position and steps on. False when nothing could be read. The
    // entries of a sector that cannot be read are passed over: the directory goes on after it.
    bool ReadNext(DirWalk& w, std::uint8_t* e, std::int64_t& entryCluster, std::int32_t& entryOffset) {
        for (;;) {
            if (w.RootExhausted || ChainEnded(w) || w.Consumed >= kMaxDirectoryBytes) return false;
            const std::int64_t at = w.FixedRoot ? g_.RootStart + w.Pos : g_.ClusterOffset(w.Current) + w.Pos;
            const volume::ReadResult r = dir_.Read(dirent::kSize, e, at);
            if (r.Status == volume::ReadStatus::PastEnd) {
                // A live folder that starts outside the volume is damage worth a line; a deleted
                // one's clusters are anybody's.
                if (w.Consumed == 0 && !w.Deleted)
                    sink_.Status("The folder " + folders_.Text(w.FolderId) +
                                     " cannot be read: it lies past the end of the volume",
                                 core::kError, false);
                return false;
            }
            const bool bad = r.Status == volume::ReadStatus::IoError;
            entryCluster = w.FixedRoot ? 0 : w.Current;
            entryOffset = static_cast<std::int32_t>(w.Pos);
            const std::int64_t step = bad ? volume::kSectorSize - at % volume::kSectorSize : dirent::kSize;
            w.Pos += step;
            w.Consumed += step;
            if (w.FixedRoot) {
                if (g_.RootBytes - w.Pos < static_cast<std::int64_t>(dirent::kSize)) w.RootExhausted = true;
            } else if (static_cast<std::int64_t>(g_.ClusterBytes) - w.Pos <
                       static_cast<std::int64_t>(dirent::kSize)) {
                w.Current = chainTable_.ReadFatEntry(w.Current, w.Deleted);
                w.Pos = 0;
                // A chain that comes back to one of its own clusters is damage: the directory ends there.
                if (!g_.ChainEnded(w.Current) && !w.Seen.insert(w.Current).second)
                    w.Current = g_.EndOfChain();
            }
            if (!bad) return true;
        }
    }

    void Walk() {
        while (!stack_.empty()) {
            DirWalk& w = stack_.back();
            if (w.Resumed) {
                w.Resumed = false;
                if (sink_.Stopped()) w.Done = true;
            }
            if (w.Done) {
                stack_.pop_back();
                continue;
            }
            sink_.Poll();

            std::uint8_t e[dirent::kSize];
            std::int64_t entryCluster = 0;
            std::int32_t entryOffset = 0;
            if (!ReadNext(w, e, entryCluster, entryOffset)) {
                stack_.pop_back();
                continue;
            }
            ++sink_.Examined;
            // A deleted directory is believed only if its first cluster still starts with ".".
            if (w.Deleted && w.Consumed == static_cast<std::int64_t>(dirent::kSize) &&
                ShortNamePart(core::Bytes(e, 8)) != ".") {
                stack_.pop_back();
                continue;
            }

            std::string name;
            const bool longName = e[dirent::kAttr] == kAttrLongName;
            if (longName) {
                std::u16string units = LfnUnits(e);
                // Long-name entries are stored last part first; collect until the short entry.
                std::uint8_t next[dirent::kSize];
                std::int64_t c2;
                std::int32_t o2;
                while (ReadNext(w, next, c2, o2)) {
                    std::copy(next, next + dirent::kSize, e);
                    if (e[dirent::kAttr] != kAttrLongName) break;
                    units = LfnUnits(e) + units;
                }
                name = LongName(std::move(units));
            } else {
                name = ShortEntryName(e);
            }
            // A unit that is no character is dropped at the end of a name (inside, it stays as U+FFFD).
            for (bool cut = true; cut;) {
                cut = false;
                if (!name.empty() && name.back() == '?') {
                    name.pop_back();
                    cut = true;
                } else if (name.ends_with(core::kReplacementChar)) {
                    name.resize(name.size() - core::kReplacementChar.size());
                    cut = true;
                }
            }

            const core::Bytes eb(e, dirent::kSize);
            const double modified = DecodeFatDateTime(core::ReadLeOr<std::uint16_t>(eb, dirent::kModDate, 0),
                                                      core::ReadLeOr<std::uint16_t>(eb, dirent::kModTime, 0));
            const double created = DecodeFatCreation(
                core::ReadLeOr<std::uint16_t>(eb, dirent::kCreateDate, 0),
                core::ReadLeOr<std::uint16_t>(eb, dirent::kCreateTime, 0), e[dirent::kCreateTenMs]);
            const std::uint8_t attr = e[dirent::kAttr];
            const std::uint32_t first =
                (static_cast<std::uint32_t>(core::ReadLeOr<std::uint16_t>(eb, dirent::kClusterHigh, 0))
                 << 16) |
                core::ReadLeOr<std::uint16_t>(eb, dirent::kClusterLow, 0);
            const std::uint32_t size = core::ReadLeOr<std::uint32_t>(eb, dirent::kFileSize, 0);
            const bool deletedEntry = e[0] == kDeletedMark;

            bool descend = false;
            // A long name may hold what an 8.3 name may not (\ / : and the like came from other
            // systems): it is listed as it is, and only the output name replaces what Linux cannot hold.
            const bool named = longName ? !name.empty() : IsValidFatName(name);
            if (named && IsAcceptedAttribute(attr)) {
                if ((attr & kAttrDirectory) && !(attr & kAttrVolumeLabel) && e[0] != '.') descend = true;
                if (attr != kAttrLongName && !(attr & kAttrDirectory) && !deletedEntry && !w.Deleted) {
                    liveBytes_ += size;
                    ++liveFiles_;
                    if (liveFiles_ % 100 == 0 && liveBytes_ > 0)
                        sink_.Progress(usedBytes_ > 0 ? static_cast<int>(std::min<std::int64_t>(
                                                            100, liveBytes_ * 100 / usedBytes_))
                                                      : 0);
                }
                if (!(attr & (kAttrDirectory | kAttrVolumeLabel)) && size != 0 && (deletedEntry || w.Deleted))
                    AddRecord(w.FolderId, name, first, size, modified, created, entryCluster, entryOffset);
            }

            if (name.empty() || sink_.Stopped() || ChainEnded(w) || w.RootExhausted) w.Done = true;
            if (descend) {
                w.Resumed = true;
                const bool childDeleted = deletedEntry || w.Deleted;
                const std::int32_t parent = w.FolderId;
                Enter(first, name, childDeleted, parent); // may grow stack_: `w` is not used after this
            }
        }
    }

    void AddRecord(std::int32_t folderId, const std::string& name, std::uint32_t first, std::uint32_t size,
                   double modified, double created, std::int64_t entryCluster, std::int32_t entryOffset) {
        core::TDeletedFile& r = sink_.NewRecord();
        r.DriveIndex = drive_;
        r.EntryId = sink_.RecordCount();
        r.DriveLetter = info_.Letter;
        r.FsKind = info_.FsKind;
        r.FirstCluster = first;
        r.Name = core::StoreText(name);
        r.Path = folders_.Path(folderId);
        r.ParentId = folderId;
        r.Quality = static_cast<std::int8_t>(CheckRecoveryQuality(freeTable_, g_, first, size));
        r.Size = size;
        BuildClusterChain(freeTable_, g_, r, first, size, sink_);
        r.Modified = modified;
        r.Created = created;
        r.EntryCluster = entryCluster;
        r.EntryOffset = entryOffset;
        r.TypeIndex = core::kUnknownType;
        r.Checked = 0;
        if (names_ && recycler::IsRecyclerPath(core::Text(r.Path))) names_->Restore(r);
        sink_.AddRecord();
    }

    std::int32_t drive_;
    const core::TDriveInfo& info_;
    recycler::RecyclerLookup* names_ = nullptr;
    volume::TBuffer& dir_;
    const FatGeometry& g_;
    FatTable chainTable_;
    FatTable freeTable_;
    ScanFolders folders_;
    std::vector<FolderPlace> places_; // by folder index
    std::unordered_map<std::uint32_t, std::int32_t> walked_;
    std::vector<DirWalk> stack_;
    core::WorkSink& sink_;
    std::int64_t usedBytes_ = 0, liveBytes_ = 0, liveFiles_ = 0;
};

} // namespace

int CheckRecoveryQuality(FatTable& table, const FatGeometry& g, std::uint32_t start, std::int64_t size) {
    // A checked geometry never has a zero cluster size; the guard keeps the division safe all the same.
    const double cb = static_cast<double>(g.SectorsPerCluster) * g.BytesPerSector;
    if (!(cb > 0)) return 0;
    const std::int64_t needed = static_cast<std::int64_t>(static_cast<double>(size) / cb) + 1;
    const std::uint64_t free =
        start >= 2 && needed > 0
            ? table.FreeRunLength(start, g.ClusterLimit, static_cast<std::uint64_t>(needed))
            : 0;
    return static_cast<int>(std::nearbyint(static_cast<double>(free) / static_cast<double>(needed) * 100.0));
}

void BuildClusterChain(FatTable& table, const FatGeometry& g, core::TDeletedFile& rec, std::uint32_t start,
                       std::int64_t size, const core::WorkSink& sink) {
    if (size <= 0) return;
    AssumedChain chain(table, g, start, static_cast<std::uint64_t>(size));
    std::uint32_t first = 0, count = 0;
    while (!sink.Stopped() && chain.Next(first, count))
        core::PrependClusterRun(rec, first, count);
}

void HoldToImage(FatGeometry& g, volume::Volume& volume) {
    // Clusters past the image's end hold nothing to find or rate: a boot sector that claims 2^28
    // clusters on a small image gets as many as the image holds.
    const std::int64_t held = volume.ClustersHeld(
        g.DataClusters, g.ClusterBytes, static_cast<std::uint64_t>(g.DataStartSector) * g.BytesPerSector);
    g.ClusterLimit = static_cast<std::uint32_t>(std::min<std::int64_t>(g.ClusterLimit, held + 2));
}

std::optional<FatGeometry> ReadDriveGeometry(volume::TBuffer& reader, std::uint8_t kind, char letter,
                                             core::WorkSink& sink) {
    std::uint8_t boot[512];
    if (!reader.Read(sizeof boot, boot, 0).Whole()) return std::nullopt;
    std::string why;
    auto g = ReadGeometry(core::Bytes(boot, sizeof boot), kind, &why);
    if (g) HoldToImage(*g, reader.Source());
    if (!g)
        sink.Status("The FAT boot sector of " + core::DriveRoot(letter) + " is damaged (" + why +
                        "); the drive cannot be scanned",
                    core::kError, false);
    return g;
}

std::optional<std::vector<std::uint8_t>> ReadLiveFile(volume::TBuffer& reader, FatTable& table,
                                                      const FatGeometry& g, std::uint32_t dirCluster,
                                                      std::string_view name, std::uint32_t maxBytes) {
    const bool fixedRoot = g.Kind == 1 && dirCluster == 0;
    std::uint32_t current = dirCluster, size = 0, first = 0;
    bool found = false;
    const std::string wanted = core::UpperAscii(name);
    std::u16string longName; // the long-name entries read so far of the entry to come
    for (std::int64_t pos = 0, consumed = 0; consumed < kMaxDirectoryBytes && !found; consumed += 32) {
        if (!fixedRoot && (current < 2 || g.ChainEnded(current))) break;
        if (fixedRoot && pos + 32 > g.RootBytes) break;
        std::uint8_t e[32];
        const std::int64_t at = fixedRoot ? g.RootStart + pos : g.ClusterOffset(current) + pos;
        if (!reader.Read(32, e, at).Whole() || e[0] == 0) break;
        pos += 32;
        if (!fixedRoot && pos + 32 > static_cast<std::int64_t>(g.ClusterBytes)) {
            current = table.ReadFatEntry(current, false);
            pos = 0;
        }
        if (e[0] != kDeletedMark && e[dirent::kAttr] == kAttrLongName) {
            longName = LfnUnits(e) + longName; // stored last part first
            continue;
        }
        std::string named = LongName(std::move(longName));
        longName.clear();
        if (e[0] == kDeletedMark || e[dirent::kAttr] == kAttrLongName || (e[dirent::kAttr] & 0x18)) continue;
        if (core::UpperAscii(named) != wanted && core::UpperAscii(ShortEntryName(e)) != wanted) continue;
        const core::Bytes eb(e, 32);
        first =
            (static_cast<std::uint32_t>(core::ReadLeOr<std::uint16_t>(eb, dirent::kClusterHigh, 0)) << 16) |
            core::ReadLeOr<std::uint16_t>(eb, dirent::kClusterLow, 0);
        size = core::ReadLeOr<std::uint32_t>(eb, dirent::kFileSize, 0);
        found = true;
    }
    if (!found || size > maxBytes) return std::nullopt;
    std::vector<std::uint8_t> out(size);
    std::uint32_t done = 0;
    for (std::uint32_t c = first, hops = 0;
         done < size && c >= 2 && !g.ChainEnded(c) && hops < g.ClusterLimit; ++hops) {
        const std::uint32_t n = std::min(g.ClusterBytes, size - done);
        if (!reader.Read(n, out.data() + done, g.ClusterOffset(c)).Whole()) return std::nullopt;
        done += n;
        c = table.ReadFatEntry(c, false);
    }
    if (done < size) return std::nullopt;
    return out;
}

namespace {

// Why the root folder cannot be read, or empty when its first cluster (FAT32) or first sector
// (FAT12/16) reads whole. A volume without a readable root has nothing to walk.
std::string RootUnreadable(volume::TBuffer& reader, const FatGeometry& g) {
    std::int64_t at = g.RootStart, len = volume::kSectorSize;
    if (g.Kind == 2) {
        if (g.RootCluster < 2 || g.RootCluster >= g.ClusterLimit)
            return "cluster " + std::to_string(g.RootCluster) + " is outside the volume";
        at = g.ClusterOffset(g.RootCluster);
        len = g.ClusterBytes;
    }
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(len));
    const volume::ReadResult r = reader.Read(static_cast<std::uint32_t>(len), buf.data(), at);
    if (r.Status == volume::ReadStatus::IoError) return std::strerror(r.Errno != 0 ? r.Errno : EIO);
    if (r.Status == volume::ReadStatus::PastEnd) return "it lies past the end of the volume";
    return {};
}

} // namespace

core::EngineResult ScanFatVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) {
    if (drive < 0 || static_cast<std::size_t>(drive) >= core::DriveTable.size())
        return core::EngineResult::Broken(core::Subject::Volume);
    const core::TDriveInfo& info = core::DriveTable[static_cast<std::size_t>(drive)];

    auto dir = volume::TBuffer::OpenVolume(volume, true, 64);
    if (dir->State != volume::kReaderReady) {
        sink.Status(volume::ReaderStateText(dir->State), core::kError, true);
        return dir->State == volume::kReaderUnreadable ? core::EngineResult::Unreadable(core::Subject::Volume)
                                                       : core::EngineResult::Broken(core::Subject::Volume);
    }
    auto geometry = ReadDriveGeometry(*dir, info.FsKind, info.Letter, sink);
    if (!geometry) return core::EngineResult::Broken(core::Subject::Volume);
    if (const std::string why = RootUnreadable(*dir, *geometry); !why.empty()) {
        sink.Status("The root folder of " + core::DriveRoot(info.Letter) + " cannot be read (" + why + ")",
                    core::kError, false);
        return core::EngineResult::Unreadable(core::Subject::RootFolder);
    }
    auto chain = volume::TBuffer::CloneReader(*dir, 64);
    auto free = volume::TBuffer::CloneReader(*dir, 64);

    FatScanner scanner(drive, *dir, *chain, *free, *geometry, sink);
    // One sequential pass over the table answers every free-cluster question of the scan.
    scanner.FreeTable().LoadFreeMap(volume);
    RunWithRecycleBins(scanner, drive, sink);
    return sink.Stopped() ? core::EngineResult::Stop() : core::EngineResult::Done();
}

std::optional<volume::VolumeSpace> ReadFatSpace(volume::Volume& volume, std::uint8_t kind) {
    std::uint8_t boot[512];
    if (!volume.Read(boot, sizeof boot, 0).Whole()) return std::nullopt;
    auto g = ReadGeometry(core::Bytes(boot, sizeof boot), kind);
    if (!g) return std::nullopt;
    HoldToImage(*g, volume);
    // Free clusters come from the table itself.
    auto reader = volume::TBuffer::OpenVolume(volume, true, 64);
    if (reader->State != volume::kReaderReady) return std::nullopt;
    FatTable table(*reader, *g);
    volume::VolumeSpace s;
    s.ClusterSize = static_cast<std::int32_t>(g->ClusterBytes);
    s.TotalBytes = static_cast<std::int64_t>(g->DataClusters) * g->ClusterBytes;
    s.FreeBytes = static_cast<std::int64_t>(table.CountFree(volume)) * g->ClusterBytes;
    return s;
}

bool IsFatBootSector(core::Bytes b, std::uint8_t kind) {
    if (b.size() < 512) return false;
    const std::string_view oem(reinterpret_cast<const char*>(b.data()) + 3, 8);
    if (oem == "NTFS    " || oem == "EXFAT   ") return false;
    // FAT32 keeps its table size in the 32-bit field only; FAT12/16 in the 16-bit one.
    const bool small = core::ReadLeOr<std::uint16_t>(b, boot::kSectorsPerFat16, 0) != 0;
    if ((kind == 2) == small) return false;
    return ReadGeometry(b, kind).has_value();
}

} // namespace kv::fat
