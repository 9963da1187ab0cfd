// The exFAT directory walk.
//
// Folders are walked one at a time from an explicit stack (no recursion, so a hostile volume's
// deep nesting cannot exhaust the call stack); each folder is read as a stream of entries across
// its clusters, and every File entry set in it, in use or deleted, is read whole. The walk writes
// only through the sink: the records and the scanned drive's folder list.
#include "core/tables.h"
#include "core/text.h"
#include "exfat/exfat_engine.h"
#include "exfat/exfat_files.h"
#include "exfat/exfat_volume.h"
#include "fat/scan_folders.h"
#include "recycler/recycle_bin.h"
#include "recycler/recycler.h"

#include <cmath>
#include <unordered_set>

namespace kv::exfat {

namespace {

// A folder queued for the walk; a copy is kept in where_ so LiveFile can find a folder by its id
// after the walk.
struct Folder {
    std::uint32_t First;
    // Taken from the stream's no-FAT-chain flag: the folder's clusters follow each other and are
    // not looked up in the FAT.
    bool Contiguous;
    std::uint64_t Length; // 0 for the root, which has no stream extension
    // True when the folder's own set or any folder above it is deleted (Found ORs in the parent's
    // flag).
    bool Deleted;
    std::int32_t Id;
};

// Walks the directory tree of one drive and adds a record for each deleted file with data; Run
// must finish before LiveFile is used, since LiveFile finds folders through where_, which Enter
// fills during the walk.
class ExfatScanner {
  public:
    // info_ and g_ are references, so the drive table entry and the volume must outlive the
    // scanner; ScanExfatVolume range-checks `drive` before constructing it.
    ExfatScanner(std::int32_t drive, ExfatVolume& v, core::WorkSink& sink)
        : drive_(drive), info_(core::DriveTable[static_cast<std::size_t>(drive)]), v_(v), g_(v.Geometry()),
          folders_(drive, sink), sink_(sink) {}

    // Recycled records found meanwhile get their former names from `names`.
    void Run(recycler::RecyclerLookup& names) {
        names_ = &names;
        // The denominator for live-file progress in Found.
        usedBytes_ = info_.TotalBytes - info_.FreeBytes;
        sink_.Progress(0);
        std::vector<Folder> root;
        // The root has no stream extension, so its length is 0 and it is never marked deleted; its
        // path name is the drive letter followed by a colon.
        Enter(g_.RootCluster, false, 0, std::string(1, core::UpperAscii(info_.Letter)) + ":", false, 4, root);
        stack_ = std::move(root);
        // The stack is last-in first-out, and Walk pushes children in reverse, so the first
        // subfolder listed is walked next: depth first, in entry order.
        while (!stack_.empty() && !sink_.Stopped()) {
            const Folder f = stack_.back();
            stack_.pop_back();
            Walk(f);
        }
        sink_.Progress(100);
    }

    // A live file in a folder the walk met (a recycle bin's index or `$I` file), at most `maxBytes`.
    std::optional<std::vector<std::uint8_t>> LiveFile(std::int32_t folderId, std::string_view name,
                                                      std::uint32_t maxBytes) {
        // A negative index means the id is not a folder this walk entered.
        const std::int64_t idx = folders_.IndexOf(folderId);
        if (idx < 0) return std::nullopt;
        // where_ is appended in step with folders_.Add in Enter, which this lookup by index relies
        // on.
        const Folder& f = where_[static_cast<std::size_t>(idx)];
        return ReadLiveFile(v_, f.First, f.Contiguous, f.Length, name, maxBytes);
    }

    // The data of a deleted file this scan found, from the clusters the scan assumed for it.
    std::optional<std::vector<std::uint8_t>> FoundFile(const core::TDeletedFile& rec,
                                                       std::uint32_t maxBytes) {
        // Rejects files larger than the caller can take before allocating the buffer.
        if (rec.Size < 0 || rec.Size > maxBytes) return std::nullopt;
        std::vector<std::uint32_t> clusters;
        // RateAndChain prepended each cluster as it walked, so this list runs from the file's last
        // cluster to its first.
        core::ForEachNode(rec, [&clusters](const core::TClusterNode& n) { clusters.push_back(n.Cluster); });
        std::vector<std::uint8_t> out(static_cast<std::size_t>(rec.Size));
        std::size_t done = 0;
        // The list's head is the file's last cluster.
        for (auto c = clusters.rbegin(); c != clusters.rend() && done < out.size(); ++c) {
            // Only the last cluster is read partially: a 10000-byte file in 4096-byte clusters
            // reads 4096, 4096 and then 1808 bytes.
            const auto n =
                static_cast<std::uint32_t>(std::min<std::size_t>(g_.ClusterBytes, out.size() - done));
            // One cluster outside the heap or one incomplete read voids the whole file.
            if (!g_.IsDataCluster(*c) || !v_.Read(out.data() + done, n, g_.ClusterOffset(*c)).Whole())
                return std::nullopt;
            done += n;
        }
        // The list ran out before the file did, for example when the chain walk stopped early.
        if (done < out.size()) return std::nullopt;
        return out;
    }

  private:
    // Adds a folder to walk, unless its first cluster was walked already (which also stops cycles).
    // A deleted folder is read only while another file has not taken its first cluster.
    void Enter(std::uint32_t first, bool contiguous, std::uint64_t length, std::string name, bool deleted,
               std::int32_t parentId, std::vector<Folder>& into) {
        // A deleted folder whose first cluster the bitmap shows in use is skipped, since its
        // entries may have been overwritten.
        if (!g_.IsDataCluster(first) || (deleted && !v_.IsFree(first))) return;
        // insert reports false for a cluster already present, so each folder is walked at most
        // once even if entries point back up the tree.
        if (!walked_.insert(first).second) return;
        const std::int32_t id = folders_.Add(std::move(name), parentId, deleted);
        where_.push_back(Folder{first, contiguous, length, deleted, id});
        into.push_back(where_.back());
    }

    void Walk(const Folder& f) {
        // The stream reads the folder's entries across its clusters, following the FAT chain
        // unless the folder is contiguous.
        DirStream dir(v_, f.First, f.Contiguous, f.Length, f.Deleted);
        std::vector<Folder> children;
        for (;;) {
            if (sink_.Poll()) break;
            // Asks for 18 entries, enough for the largest set a File entry can head.
            const core::Bytes ahead = dir.Ahead(1 + kMaxSecondaryCount);
            // Type 0x00 marks the end of the folder; deleted entries only lose bit 7, so they are
            // not mistaken for it.
            if (ahead.size() < kEntrySize || ahead[0] == kTypeEnd) break;
            if ((ahead[0] | kInUse) == kTypeFile) {
                if (auto set = ParseEntrySet(ahead)) {
                    // Examined counts entries, so a set adds all its entries at once.
                    sink_.Examined += set->Entries;
                    // The stream's position is taken before Advance, so the record points at this
                    // set's File entry, where extraction reads it back.
                    Found(*set, f, dir.Cluster(), dir.Offset(), dir.Contiguous(), children);
                    dir.Advance(set->Entries);
                    continue;
                }
            }
            // A lone entry, or a File entry whose set does not parse, moves the stream on by one,
            // so its secondaries are then examined one at a time.
            ++sink_.Examined;
            dir.Advance(1);
        }
        // Subfolders are walked in the order of their entries.
        stack_.insert(stack_.end(), children.rbegin(), children.rend());
    }

    void Found(const EntrySet& s, const Folder& f, std::uint32_t entryCluster, std::uint32_t entryOffset,
               bool dirContiguous, std::vector<Folder>& children) {
        // A name with forbidden characters is taken as damage and the set is dropped, folder or
        // file.
        if (!IsValidExfatName(s.Name)) return;
        // A damaged set is believed when its name is the one its stream entry was hashed from.
        if (!s.Sound() && !v_.Upcase().empty() && NameHash(s.Name, v_.Upcase()) != s.NameHash) return;
        std::string name = core::WideToAnsi(s.Name);
        // A file inside a deleted folder counts as deleted even if its own entry is still marked
        // in use.
        const bool deleted = s.Deleted || f.Deleted;
        if (s.IsDirectory()) {
            // Folders are entered whether live or deleted; Enter applies the bitmap test to
            // deleted ones.
            Enter(s.FirstCluster, s.NoFatChain(), s.DataLength, std::move(name), deleted, f.Id, children);
            return;
        }
        if (!deleted) {
            // Each length is capped at INT64_MAX / 4 before it is added.
            liveBytes_ += static_cast<std::int64_t>(std::min<std::uint64_t>(s.DataLength, INT64_MAX / 4));
            // Every 100th live file updates progress as live bytes over used bytes, capped at 100:
            // 30 GB seen of 60 GB used shows 50.
            if (++liveFiles_ % 100 == 0 && liveBytes_ > 0)
                sink_.Progress(usedBytes_ > 0 ? static_cast<int>(std::min<std::int64_t>(
                                                    100, liveBytes_ * 100 / usedBytes_))
                                              : 0);
            return;
        }
        // Deleted empty files get no record.
        if (s.DataLength == 0) return;
        // A size beyond the whole heap cannot be a file of this volume.
        if (s.DataLength > static_cast<std::uint64_t>(g_.ClusterCount) * g_.ClusterBytes) return;
        AddRecord(s, f.Id, name, entryCluster, entryOffset, dirContiguous);
    }

    void AddRecord(const EntrySet& s, std::int32_t folderId, const std::string& name,
                   std::uint32_t entryCluster, std::uint32_t entryOffset, bool dirContiguous) {
        // sink_.AddRecord is called only at the end, after every field has been set.
        core::TDeletedFile& r = sink_.NewRecord();
        r.DriveIndex = drive_;
        r.EntryId = sink_.RecordCount();
        r.DriveLetter = info_.Letter;
        r.FsKind = info_.FsKind;
        r.FirstCluster = s.FirstCluster;
        r.Name = core::StoreText(name);
        r.Path = folders_.Path(folderId);
        r.ParentId = folderId;
        r.Size = static_cast<std::int64_t>(s.DataLength);
        // RateAndChain also fills the record's cluster list; a damaged set halves the rating, so
        // 80 becomes 40, and the value never exceeds 100, which fits int8.
        r.Quality =
            static_cast<std::int8_t>(RateAndChain(v_, r, s.NoFatChain(), sink_) / (s.Sound() ? 1 : 2));
        r.Modified = DecodeExfatTime(s.Modified, s.Modified10ms, s.ModifiedUtc);
        r.Created = DecodeExfatTime(s.Created, s.Created10ms, s.CreatedUtc);
        r.EntryCluster = entryCluster;
        r.EntryOffset = static_cast<std::int32_t>(entryOffset);
        r.TypeIndex = core::kUnknownType;
        r.Checked = 0;
        // Extraction reads these flags back: the no-FAT-chain bit picks the cluster rule, and the
        // valid-short and contiguous-folder bits let ValidLength find and re-read this entry set.
        r.FsFlags = static_cast<std::uint8_t>(
            (s.NoFatChain() ? kFlagNoFatChain : 0) | (dirContiguous ? kFlagDirContiguous : 0) |
            (s.ValidDataLength < s.DataLength ? kFlagValidShort : 0) | (s.Sound() ? 0 : kFlagDamagedSet));
        // Records under a recycle-bin path get their former names from the lookup passed to Run.
        if (names_ && recycler::IsRecyclerPath(core::Text(r.Path))) names_->Restore(r);
        sink_.AddRecord();
    }

    std::int32_t drive_;
    const core::TDriveInfo& info_;
    recycler::RecyclerLookup* names_ = nullptr;
    ExfatVolume& v_;
    const ExfatGeometry& g_;
    fat::ScanFolders folders_;
    std::vector<Folder> where_; // by folder index
    // First clusters of folders already entered; Enter checks it.
    std::unordered_set<std::uint32_t> walked_;
    std::vector<Folder> stack_;
    core::WorkSink& sink_;
    // usedBytes_ is set once in Run; the other two grow in Found for progress only.
    std::int64_t usedBytes_ = 0, liveBytes_ = 0, liveFiles_ = 0;
};

} // namespace

// Each cluster the walker yields is prepended to the record's list and counted when the bitmap
// shows it free; clusters the walker never reaches count as not free. Example: 3 needed, 2 found
// free gives 66.7, rounded to 67.
int RateAndChain(ExfatVolume& v, core::TDeletedFile& rec, bool contiguous, const core::WorkSink& sink) {
    const ExfatGeometry& g = v.Geometry();
    const std::uint64_t needed = ClustersFor(static_cast<std::uint64_t>(rec.Size), g.ClusterBytes);
    // A record of size 0 gets quality 0 and no cluster list.
    if (needed == 0) return 0;
    ClusterWalker walk(v, rec.FirstCluster, needed, contiguous);
    std::uint64_t free = 0;
    // The sink being stopped ends the walk early, which leaves the list short and the rating
    // lower.
    for (std::uint32_t c = walk.Next(); c != 0 && !sink.Stopped(); c = walk.Next()) {
        core::PrependClusterNode(rec, c);
        if (v.IsFree(c)) ++free;
    }
    return static_cast<int>(std::nearbyint(static_cast<double>(free) / static_cast<double>(needed) * 100.0));
}

std::optional<std::vector<std::uint8_t>> ReadLiveFile(ExfatVolume& v, std::uint32_t dirFirst,
                                                      bool dirContiguous, std::uint64_t dirLength,
                                                      std::string_view name, std::uint32_t maxBytes) {
    // Names are compared in upper-case ANSI, so case is ignored only for ASCII letters.
    const std::string wanted = core::UpperAscii(name);
    DirStream dir(v, dirFirst, dirContiguous, dirLength, false);
    for (core::Bytes ahead = dir.Ahead(1 + kMaxSecondaryCount);
         ahead.size() >= kEntrySize && ahead[0] != kTypeEnd; ahead = dir.Ahead(1 + kMaxSecondaryCount)) {
        // Only a live File entry (0x85) matches here; deleted sets are skipped one entry at a
        // time.
        auto set = ahead[0] == kTypeFile ? ParseEntrySet(ahead) : std::nullopt;
        if (!set) {
            dir.Advance(1);
            continue;
        }
        // The stream is advanced before the name test, so a non-matching set is skipped as a
        // whole.
        dir.Advance(set->Entries);
        if (set->IsDirectory() || core::UpperAscii(core::WideToAnsi(set->Name)) != wanted) continue;
        // The first match that is too large ends the search with nothing rather than looking
        // further.
        if (set->DataLength > maxBytes) return std::nullopt;
        const std::uint32_t cb = v.Geometry().ClusterBytes;
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> cluster(cb);
        ClusterWalker walk(v, set->FirstCluster, ClustersFor(set->DataLength, cb), set->NoFatChain());
        for (std::uint32_t c = walk.Next(); c != 0; c = walk.Next()) {
            if (!v.ReadCluster(c, cluster.data()).Whole()) return std::nullopt;
            // Appends at most the bytes the file still needs, so the last cluster is cut to the
            // data length.
            out.insert(out.end(), cluster.begin(),
                       cluster.begin() + static_cast<std::ptrdiff_t>(
                                             std::min<std::uint64_t>(cb, set->DataLength - out.size())));
        }
        // The chain ended before the data length was reached.
        if (out.size() < set->DataLength) return std::nullopt;
        // Bytes past the valid data length are zeroed, as extraction does.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::min(set->ValidDataLength, set->DataLength)),
                  out.end(), 0);
        return out;
    }
    return std::nullopt;
}

// `unreadable` separates a volume that cannot be read from one whose boot sector is invalid, and
// picks both the result and the message.
std::unique_ptr<ExfatVolume> OpenForWork(volume::Volume& volume, core::WorkSink* report,
                                         core::EngineResult& failure) {
    std::string why;
    bool unreadable = false;
    auto v = ExfatVolume::Open(volume, &why, &unreadable);
    if (v) return v;
    failure = unreadable ? core::EngineResult::Unreadable(core::Subject::Volume)
                         : core::EngineResult::Broken(core::Subject::Volume);
    // ReadExfatSpace passes no sink, so a failure there is not reported.
    if (report) {
        if (unreadable)
            report->Status(volume::ReaderStateText(volume::kReaderUnreadable), core::kError, true);
        else
            report->Status("The exFAT boot sector of " + core::DriveRoot(volume.Letter()) + " is damaged (" +
                               why + "); the drive cannot be scanned",
                           core::kError, false);
    }
    return nullptr;
}

core::EngineResult ScanExfatVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) {
    // DriveTable is indexed here and in the scanner's constructor, so the index is checked first.
    if (drive < 0 || static_cast<std::size_t>(drive) >= core::DriveTable.size())
        return core::EngineResult::Broken(core::Subject::Volume);
    const char letter = core::DriveTable[static_cast<std::size_t>(drive)].Letter;
    core::EngineResult failure;
    auto v = OpenForWork(volume, &sink, failure);
    if (!v) return failure;
    // The bitmap and up-case table must be loaded before the walk, which uses IsFree and Upcase.
    v->LoadTables();
    // Problems found while loading become warnings; the scan still runs.
    for (const std::string& p : v->Problems)
        sink.Status("The exFAT volume " + core::DriveRoot(letter) + " is damaged: " + p, core::kWarning,
                    false);

    ExfatScanner scanner(drive, *v, sink);
    fat::RunWithRecycleBins(scanner, drive, sink);
    // A stop requested through the sink is told apart from a finished scan.
    return sink.Stopped() ? core::EngineResult::Stop() : core::EngineResult::Done();
}

std::optional<volume::VolumeSpace> ReadExfatSpace(volume::Volume& volume) {
    core::EngineResult failure;
    auto v = OpenForWork(volume, nullptr, failure);
    if (!v) return std::nullopt;
    v->LoadTables();
    const ExfatGeometry& g = v->Geometry();
    // The total covers only the cluster heap, not the whole volume: 1,000,000 clusters of 32 KiB
    // give 32,768,000,000 bytes, multiplied in 64 bits.
    return volume::VolumeSpace{static_cast<std::int64_t>(g.ClusterCount) * g.ClusterBytes,
                               static_cast<std::int64_t>(v->FreeClusters()) * g.ClusterBytes,
                               static_cast<std::int32_t>(g.ClusterBytes)};
}

} // namespace kv::exfat
