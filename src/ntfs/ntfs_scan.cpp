// The MFT record scan and the path reconstruction. Reads the volume only through the MFT
// context; writes FileTable and the scanned drive's folder list.
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/text.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft.h"
#include "ntfs/mft_stream.h"
#include "ntfs/ntfs_engine.h"
#include "recycler/recycle_bin.h"
#include "recycler/recycler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kv::ntfs {

namespace {

// The pass reads the MFT through its own stream; the context's window serves only the few records
// and index blocks looked up beside it.
constexpr int kLookupWindowSectors = 64;
constexpr std::int64_t kRootRecord = 5;
constexpr std::uint32_t kMaxIndexFileBytes = 16u << 20;
// Levels walked past the 20 a path shows, only to put every folder of a deep tree in the folder list.
constexpr int kMaxListedLevels = 4096;

struct ChosenName {
    bool Found = false;
    std::string Name;
    std::uint32_t Parent = 0;
};

// The name with the lowest namespace value that is at most 3 (POSIX, Win32, DOS, Win32+DOS);
// the earlier attribute wins a tie. Names in extension records count where the list puts them.
ChosenName ChooseFileName(const FileAttributes& attrs) {
    ChosenName c;
    int best = 4;
    attrs.Each(kAttrFileName, {}, [&](const Attribute& a) {
        const core::Bytes v = a.Value();
        if (v.size() < 0x42) return;
        const int ns = v[0x41];
        if (ns > 3 || ns >= best) return;
        best = ns;
        const std::size_t units = v[0x40];
        c.Found = true;
        c.Parent = core::ReadLeOr<std::uint32_t>(v, 0x00, 0);
        c.Name = core::WideToAnsiLe(v.subspan(0x42, std::min(units * 2, v.size() - 0x42)));
    });
    return c;
}

// The volume's cluster bitmap ($Bitmap, record 6), loaded lazily in large slices and kept for the
// whole scan: files that lie far apart cost one slice each, not one reload per file.
class VolumeBitmap {
  public:
    explicit VolumeBitmap(MftContext& ctx) : ctx_(ctx) {}

    std::int64_t Clusters() const { return ctx_.TotalClusters; }

    // Clusters of [from, to) marked in use (bits past a short bitmap count as free); -1 when the
    // bitmap cannot be read. Counted a word at a time: a run can cover the whole volume.
    std::int64_t CountUsed(std::int64_t from, std::int64_t to) {
        std::int64_t used = 0;
        constexpr std::int64_t kSliceBits = kSliceBytes * 8;
        while (from < to) {
            const std::int64_t slice = from / kSliceBits;
            const std::vector<std::uint8_t>* s = Slice(static_cast<std::uint64_t>(slice));
            if (!s) return -1;
            const std::int64_t base = slice * kSliceBits;
            const std::int64_t end = std::min(to, base + kSliceBits);
            used += CountBits(*s, from - base, end - base);
            from = end;
        }
        return used;
    }

  private:
    static constexpr std::uint64_t kSliceBytes = 1u << 20;

    // Set bits of [from, to) in `bits`; bits past its end count as clear.
    static std::int64_t CountBits(const std::vector<std::uint8_t>& bits, std::int64_t from, std::int64_t to) {
        to = std::min<std::int64_t>(to, static_cast<std::int64_t>(bits.size()) * 8);
        std::int64_t n = 0;
        for (; from < to && from % 64 != 0; ++from)
            n += (bits[static_cast<std::size_t>(from / 8)] >> (from % 8)) & 1;
        for (; from + 64 <= to; from += 64) {
            std::uint64_t w;
            std::memcpy(&w, bits.data() + from / 8, sizeof w);
            n += std::popcount(w);
        }
        for (; from < to; ++from)
            n += (bits[static_cast<std::size_t>(from / 8)] >> (from % 8)) & 1;
        return n;
    }

    const std::vector<std::uint8_t>* Slice(std::uint64_t index) {
        if (auto it = slices_.find(index); it != slices_.end()) return &it->second;
        if (!opened_) {
            opened_ = true;
            record_ = ctx_.ReadFileRecord(6);
            if (record_) data_ = record_->FindAttribute(kAttrData);
            if (data_ && data_->NonResident()) runs_ = data_->Runs();
        }
        if (!data_) return nullptr;
        std::vector<std::uint8_t> bytes;
        if (!data_->NonResident()) {
            const core::Bytes v = data_->Value();
            if (index == 0)
                bytes.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min<std::size_t>(v.size(), kSliceBytes)));
        } else {
            const std::uint64_t clusterBytes = ctx_.ClusterBytes;
            const std::int64_t vcn = static_cast<std::int64_t>(index * kSliceBytes / clusterBytes);
            // No more of a slice than the volume's clusters need: a small volume reads a small bitmap.
            const std::uint64_t need = (std::uint64_t{ctx_.TotalClusters} + 7) / 8,
                                from = index * kSliceBytes;
            const std::uint64_t want = need > from ? std::min(kSliceBytes, need - from) : 0;
            const auto count = static_cast<std::int64_t>((want + clusterBytes - 1) / clusterBytes);
            bytes.assign(static_cast<std::size_t>(count * static_cast<std::int64_t>(clusterBytes)), 0);
            ctx_.ReadRunClusters(*data_, runs_, vcn, count, bytes.data());
        }
        return &slices_.emplace(index, std::move(bytes)).first->second;
    }

    MftContext& ctx_;
    bool opened_ = false;
    std::optional<FileRecord> record_;
    std::optional<Attribute> data_;
    std::vector<Run> runs_;
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> slices_;
};

// Share of a non-resident stream's clusters that the volume does not use now, 0..100.
std::int8_t ClusterFreePercent(const DataStream& a, VolumeBitmap& bitmap) {
    std::int64_t free = 0, used = 0;
    // The low 32 bits of highest VCN + 1, in unsigned arithmetic: a damaged record may hold the largest VCN.
    auto left = static_cast<std::uint32_t>(static_cast<std::uint64_t>(a.HighestVcn) + 1);
    std::int64_t vcn = 0;
    const auto& runs = a.Runs;
    while (left > 0) {
        auto m = MapVcn(runs, a.LowestVcn, a.HighestVcn, vcn);
        if (!m) break;
        const std::int64_t n = std::min<std::int64_t>(left, m->Left);
        vcn += n;
        left -= static_cast<std::uint32_t>(n);
        if (m->Lcn == 0) continue; // sparse clusters have nothing to lose
        // Clusters outside the volume read as zeros: none of them can come back, and they are
        // not tested one by one (a damaged run can claim billions).
        const std::int64_t total = bitmap.Clusters();
        const std::int64_t from = std::clamp<std::int64_t>(m->Lcn, 0, total);
        const std::int64_t to = std::clamp<std::int64_t>(m->Lcn + n, 0, total);
        used += n - (to - from);
        const std::int64_t inUse = bitmap.CountUsed(from, to);
        if (inUse < 0) return 0; // no bitmap: nothing can be told
        used += inUse;
        free += (to - from) - inUse;
    }
    if (free + used == 0) return 0;
    return static_cast<std::int8_t>(
        std::nearbyint(static_cast<double>(free) / static_cast<double>(free + used) * 100.0));
}

// What a path needs of a folder's record: its flags, the name it would show and its parent.
struct FolderFacts {
    std::uint16_t Flags = 0;
    std::string Name;
    std::uint32_t Parent = 0;
};

FolderFacts FactsOf(MftContext& ctx, const FileRecord& r, std::uint32_t number) {
    const ChosenName n = ChooseFileName(FileAttributes(ctx, r, number));
    return {r.Flags(), n.Name, n.Parent};
}

// The folders a path rebuild climbs through: every folder record the pass has read, kept as its
// facts (a few bytes and the name), so that rebuilding a path reads nothing. A record the pass
// has not reached, or that is no folder, is read alone through the context's small window, never
// through the pass's blocks.
class FolderSource {
  public:
    explicit FolderSource(MftContext& ctx) : ctx_(ctx) {}

    // Called by the pass, in record order, with each folder record it reads.
    void Keep(std::uint32_t number, const FileRecord& r) {
        const ChosenName n = ChooseFileName(FileAttributes(ctx_, r, number));
        if (n.Name.empty()) return; // such a folder shows as "Deleted N": its record is read then
        kept_.push_back(Kept{number, n.Parent, static_cast<std::uint32_t>(names_.size()),
                             static_cast<std::uint32_t>(n.Name.size()), r.Flags()});
        names_ += n.Name;
    }

    // The facts of record `number`; none when it cannot be read.
    std::optional<FolderFacts> Lookup(std::uint32_t number) {
        auto it = std::lower_bound(kept_.begin(), kept_.end(), number,
                                   [](const Kept& k, std::uint32_t n) { return k.Number < n; });
        if (it != kept_.end() && it->Number == number)
            return FolderFacts{it->Flags, names_.substr(it->NameAt, it->NameLength), it->Parent};
        auto rec = ctx_.ReadFileRecord(number);
        if (!rec) return std::nullopt;
        return FactsOf(ctx_, *rec, number);
    }

  private:
    struct Kept {
        std::uint32_t Number;
        std::uint32_t Parent;
        std::uint32_t NameAt;
        std::uint32_t NameLength;
        std::uint16_t Flags;
    };
    MftContext& ctx_;
    std::vector<Kept> kept_; // in record order
    std::string names_;
};

class NtfsScanner {
  public:
    NtfsScanner(std::int32_t drive, MftContext& ctx, core::WorkSink& sink)
        : drive_(drive), info_(core::DriveTable[static_cast<std::size_t>(drive)]), ctx_(ctx), sink_(sink),
          bitmap_(ctx), folders_(ctx), names_([this](const core::TDeletedFile& rec, std::string_view name) {
              return LiveFile(static_cast<std::uint32_t>(rec.ParentId), name, kMaxIndexFileBytes);
          }) {}

    void Run() {
        const std::int32_t first = core::FileCount;
        if (auto bitmapAttr = ctx_.MftSelfRecord.FindAttribute(kAttrBitmap)) {
            const std::vector<std::uint8_t> inUse =
                ctx_.ReadAttributeValue(*bitmapAttr, (std::int64_t{ctx_.RecordCount} + 7) / 8);
            sink_.Progress(0);
            // Every record is read, in use or not: folders in use are what the paths are made of.
            MftStream stream(ctx_);
            MftStream::Raw raw;
            FileRecord rec;
            while (stream.Next(raw)) {
                if (sink_.Poll()) break;
                ++sink_.Examined;
                const std::uint32_t r = raw.Number;
                // Records beyond a short bitmap are candidates: their own flags still tell.
                const bool used = r / 8 < inUse.size() && (inUse[r / 8] >> (r % 8) & 1);
                const bool folder = core::ReadLeOr<std::uint16_t>(raw.Bytes, 0x16, 0) & kRecordIsDirectory;
                if ((used && !folder) || !stream.Load(raw, rec)) continue;
                if (rec.Flags() & kRecordIsDirectory) folders_.Keep(r, rec);
                if (!used && Record(r, rec) && r % 100 == 0)
                    sink_.Progress(static_cast<int>(
                        std::min<std::uint64_t>(100, std::uint64_t{r} * 100 / ctx_.RecordCount)));
            }
        } else {
            sink_.Status("error in MFT AttributeBitmap", core::kError, true);
        }
        recycler::RestoreRecycleBinNames(
            drive_, first,
            {[this](std::int32_t folder, std::string_view name) {
                 return LiveFile(static_cast<std::uint32_t>(folder), name, recycler::kMaxInfoFileBytes);
             },
             [this](const core::TDeletedFile& rec) -> std::optional<std::vector<std::uint8_t>> {
                 auto file = ctx_.ReadFileRecord(rec.EntryId);
                 if (!file) return std::nullopt;
                 return DataOf(*file, recycler::kMaxInfoFileBytes);
             }});
        sink_.Progress(100);
    }

  private:
    bool Record(std::uint32_t r, const FileRecord& rec) {
        if (rec.Flags() & (kRecordInUse | kRecordIsDirectory)) return false;
        // An extension record holds part of another record's attributes: not a file of its own.
        if (rec.BaseReference() != 0) return false;
        const FileAttributes attrs(ctx_, rec, r);
        const ChosenName name = ChooseFileName(attrs);
        if (core::TrimText(name.Name).empty()) return false;

        core::TDeletedFile& f = sink_.NewRecord();
        f.DriveIndex = drive_;
        f.FsKind = info_.FsKind;
        f.DriveLetter = info_.Letter;
        f.EntryId = static_cast<std::int32_t>(r);
        bool recycled = false;
        f.Path = BuildNtfsPath(name.Parent, recycled);
        f.ParentId = static_cast<std::int32_t>(name.Parent);
        f.Name = core::StoreText(name.Name);
        f.EntryCluster = rec.Lcn;
        f.EntryOffset = rec.Offset;
        f.TypeIndex = core::kUnknownType;
        if (recycled) names_.Restore(f);
        Rate(attrs.Data(), rec.Torn, f);
        if (auto si = rec.FindAttribute(kAttrStandardInfo); si && si->Value().size() >= 16) {
            f.Created = FileTimeToLocal(core::ReadLeOr<std::int64_t>(si->Value(), 0x00, 0));
            f.Modified = FileTimeToLocal(core::ReadLeOr<std::int64_t>(si->Value(), 0x08, 0));
        }
        sink_.AddRecord();
        AddStreams(attrs, rec.Torn, core::TDeletedFile(f));
        return true;
    }

    // The file's named data streams, each a record of its own: "name:stream", the file's folder and
    // dates, the stream's own size and quality.
    void AddStreams(const FileAttributes& attrs, bool torn, const core::TDeletedFile& file) {
        const std::vector<core::Bytes> names = attrs.StreamNames();
        // The record keeps a stream's place in a byte: past 255 named streams (never seen) the rest
        // are left out.
        for (std::size_t i = 0; i < names.size() && i < 0xFF; ++i) {
            const std::string stream = core::WideToAnsiLe(names[i]);
            if (!core::Settings().ListZoneIdentifiers && core::UpperAscii(stream) == "ZONE.IDENTIFIER")
                continue;
            core::TDeletedFile& s = sink_.NewRecord();
            s = file;
            s.Stream = static_cast<std::uint8_t>(i + 1);
            s.Name = core::StoreText(std::string(core::Text(file.Name)) + ":" + stream);
            Rate(attrs.Data(names[i]), torn, s);
            sink_.AddRecord();
        }
    }

    // Size and quality of a record from its stream. Without one there is nothing to undelete:
    // rated 0, size 0.
    void Rate(const std::optional<DataStream>& data, bool torn, core::TDeletedFile& f) {
        f.Quality = 0;
        f.Size = 0;
        if (!data) return;
        if (!data->NonResident) {
            f.Quality = 100;
            f.Size = data->DataSize;
        } else {
            f.Quality = (data->Flags & kAttrFlagEncrypted) ? core::kQualityEncrypted
                                                           : ClusterFreePercent(*data, bitmap_);
            f.Size = std::max<std::int64_t>(data->DataSize, 0);
        }
        // A torn record was caught half-written: what it says may be from two different times.
        if (torn && f.Quality > 0) f.Quality = static_cast<std::int8_t>(f.Quality / 2);
    }

    // "C:\" and the folder names from the root down to `p`; "Error" when a folder cannot be read.
    core::PStr BuildNtfsPath(std::uint32_t p, bool& recycled) {
        std::string acc;
        if (static_cast<std::int32_t>(p) > kRootRecord) {
            // The folders of this path so far: a parent met twice is a loop, cut where it closes.
            // Cleared at a cost of its buckets: after a very deep path it starts afresh instead.
            if (onPath_.bucket_count() > 64)
                onPath_ = {};
            else
                onPath_.clear();
            for (int level = 0; level < kMaxListedLevels && p != kRootRecord && p < ctx_.RecordCount;
                 ++level) {
                if (!onPath_.insert(p).second) break;
                const bool named = level < 20; // a path shows the 20 innermost folders
                if (auto it = listed_.find(p); it != listed_.end()) {
                    if (!named) break; // the rest of the way up is listed already
                    const Listed& item = it->second;
                    acc = std::string(core::Text(item.Name)) + "\\" + acc;
                    if (item.IsRecycler) recycled = true;
                    p = item.ParentId;
                    continue;
                }
                const auto n = folders_.Lookup(p);
                if (!n) {
                    if (named) return core::StorePath("Error");
                    break;
                }
                std::string folder;
                std::uint32_t next;
                bool replaced = false;
                if ((n->Flags & kRecordIsDirectory) && !n->Name.empty()) {
                    folder = n->Name;
                    next = n->Parent;
                } else {
                    folder = "Deleted " + std::to_string(p);
                    next = kRootRecord;
                    replaced = true;
                }
                // A folder whose parent is already on the way down closes a loop: the folder list
                // hangs it under the root, so no walk up the list goes round either.
                if (next == p || onPath_.contains(next)) next = kRootRecord;
                core::TFolderItem& item = sink_.NewFolder(drive_);
                item = core::TFolderItem{static_cast<std::int32_t>(p),
                                         static_cast<std::int32_t>(next),
                                         core::StoreText(folder),
                                         info_.FsKind,
                                         info_.Letter,
                                         replaced || !(n->Flags & kRecordInUse),
                                         folder == recycler::RecycleFolderName && next == kRootRecord};
                listed_.emplace(p, Listed{item.Name, next, item.IsRecycler});
                sink_.AddFolder(drive_);
                if (item.IsRecycler) recycled = true;
                if (named) acc = folder + "\\" + acc;
                p = next;
            }
        }
        return core::StorePath(core::DriveRoot(info_.Letter) + acc);
    }

    // A live file in a folder, found through the folder's index: a recycle bin's index or `$I` file.
    std::optional<std::vector<std::uint8_t>> LiveFile(std::uint32_t folderRecord, std::string_view name,
                                                      std::uint32_t maxBytes) {
        auto folder = ctx_.ReadFileRecord(folderRecord);
        if (!folder) return std::nullopt;
        std::optional<std::uint32_t> found;
        auto scanEntries = [&](core::Bytes node, std::size_t headerAt) {
            // Index node header: entries offset and index length, relative to the header.
            const std::uint32_t first = core::ReadLeOr<std::uint32_t>(node, headerAt, 0);
            const std::uint32_t end = core::ReadLeOr<std::uint32_t>(node, headerAt + 4, 0);
            std::size_t p = headerAt + first;
            const std::size_t stop = std::min<std::size_t>(node.size(), headerAt + end);
            while (!found && p + 0x10 <= stop) {
                const std::uint16_t len = core::ReadLeOr<std::uint16_t>(node, p + 0x08, 0);
                const std::uint16_t keyLen = core::ReadLeOr<std::uint16_t>(node, p + 0x0A, 0);
                const std::uint16_t flags = core::ReadLeOr<std::uint16_t>(node, p + 0x0C, 0);
                if (len < 0x10 || p + len > stop || (flags & 0x02)) break;
                if (keyLen >= 0x42 && p + 0x10 + keyLen <= stop) {
                    const core::Bytes key = node.subspan(p + 0x10, keyLen);
                    const std::size_t units = key[0x40];
                    const std::string n =
                        core::WideToAnsiLe(key.subspan(0x42, std::min(units * 2, key.size() - 0x42)));
                    if (core::UpperAscii(n) == core::UpperAscii(name))
                        found = core::ReadLeOr<std::uint32_t>(node, p, 0);
                }
                p += len;
            }
        };
        if (auto root = folder->FindAnyAttribute(kAttrIndexRoot); root && !root->NonResident()) {
            const core::Bytes v = root->Value();
            scanEntries(v, 0x10);
            if (auto alloc = folder->FindAnyAttribute(kAttrIndexAllocation);
                !found && alloc && alloc->NonResident()) {
                const std::uint32_t block = core::ReadLeOr<std::uint32_t>(v, 0x08, 0);
                const std::vector<std::uint8_t> all = ctx_.ReadAttributeValue(*alloc);
                if (block >= 512 && block <= 65536)
                    for (std::size_t at = 0; !found && at + block <= all.size(); at += block) {
                        std::vector<std::uint8_t> indx(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                       all.begin() + static_cast<std::ptrdiff_t>(at + block));
                        if (std::string_view(reinterpret_cast<const char*>(indx.data()), 4) != "INDX")
                            continue;
                        indx.resize(ApplyFixups(indx));
                        scanEntries(indx, 0x18);
                    }
            }
        }
        if (!found) return std::nullopt;
        auto file = ctx_.ReadFileRecord(*found);
        if (!file || !(file->Flags() & kRecordInUse) || (file->Flags() & kRecordIsDirectory))
            return std::nullopt;
        return DataOf(*file, maxBytes);
    }

    // The unnamed data stream of a record, whole, when it holds at most `maxBytes`.
    std::optional<std::vector<std::uint8_t>> DataOf(const FileRecord& file, std::uint32_t maxBytes) {
        auto data = file.FindAttribute(kAttrData);
        if (!data) return std::nullopt;
        const std::int64_t size =
            data->NonResident() ? data->DataSize() : static_cast<std::int64_t>(data->Value().size());
        if (size < 0 || size > maxBytes) return std::nullopt;
        std::vector<std::uint8_t> bytes = ctx_.ReadAttributeValue(*data);
        if (static_cast<std::int64_t>(bytes.size()) < size) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }

    // A folder already put into the drive's folder list: what a later path needs of it.
    struct Listed {
        core::PStr Name;
        std::uint32_t ParentId;
        bool IsRecycler;
    };

    std::int32_t drive_;
    const core::TDriveInfo& info_;
    MftContext& ctx_;
    core::WorkSink& sink_;
    VolumeBitmap bitmap_;
    FolderSource folders_;
    recycler::RecyclerLookup names_;
    std::unordered_map<std::uint32_t, Listed> listed_; // folder record → its item
    std::unordered_set<std::uint32_t> onPath_;         // the folders of the path being built
};

} // namespace

double FileTimeToLocal(std::int64_t t) {
    return core::FileTimeToLocal(t);
}

core::EngineResult ScanNtfsVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) {
    if (drive < 0 || static_cast<std::size_t>(drive) >= core::DriveTable.size())
        return core::EngineResult::Broken(core::Subject::Volume);
    OpenResult result;
    std::int32_t state = 0;
    auto ctx = MftContext::OpenMft(volume, result, kLookupWindowSectors, &state);
    if (result == OpenResult::ReaderFailed) {
        sink.Status(volume::ReaderStateText(state), core::kError, true);
        return state == volume::kReaderUnreadable ? core::EngineResult::Unreadable(core::Subject::Volume)
                                                  : core::EngineResult::Broken(core::Subject::Volume);
    }
    if (result == OpenResult::MftNotLoaded) {
        sink.Status("Cannot load MFT", core::kError, true);
        return core::EngineResult::Broken(core::Subject::Mft);
    }
    NtfsScanner(drive, *ctx, sink).Run();
    return sink.Stopped() ? core::EngineResult::Stop() : core::EngineResult::Done();
}

std::optional<volume::VolumeSpace> ReadNtfsSpace(volume::Volume& volume) {
    OpenResult result;
    auto ctx = MftContext::OpenMft(volume, result, kLookupWindowSectors);
    if (result != OpenResult::Opened) return std::nullopt;
    volume::VolumeSpace s;
    s.ClusterSize = static_cast<std::int32_t>(ctx->ClusterBytes);
    s.TotalBytes = static_cast<std::int64_t>(ctx->TotalClusters) * ctx->ClusterBytes;
    if (auto rec = ctx->ReadFileRecord(6))
        if (auto data = rec->FindAttribute(kAttrData)) {
            const std::vector<std::uint8_t> bits =
                ctx->ReadAttributeValue(*data, (std::int64_t{ctx->TotalClusters} + 7) / 8);
            std::uint64_t used = 0;
            const std::uint64_t n =
                std::min<std::uint64_t>(ctx->TotalClusters, std::uint64_t{bits.size()} * 8);
            for (std::uint64_t c = 0; c < n; ++c)
                used += (bits[c / 8] >> (c % 8)) & 1;
            s.FreeBytes = static_cast<std::int64_t>(n - used) * ctx->ClusterBytes;
        }
    return s;
}

bool IsNtfsBootSector(core::Bytes b) {
    return b.size() >= 512 && std::string_view(reinterpret_cast<const char*>(b.data()) + 3, 8) == "NTFS    ";
}

} // namespace kv::ntfs
