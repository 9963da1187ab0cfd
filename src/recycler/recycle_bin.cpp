#include "recycler/recycle_bin.h"

#include "core/startup.h"
#include "core/text.h"
#include "recycler/recycler.h"

#include <cctype>
#include <unordered_map>

namespace kv::recycler {

std::optional<RecycleInfo> ReadRecycleInfo(core::Bytes file) {
    const auto version = core::ReadLe<std::int64_t>(file, 0);
    if (!version || file.size() < kInfoHeaderSize) return std::nullopt;
    core::Bytes path;
    if (*version == 1) {
        if (file.size() < kInfoHeaderSize + kInfoV1PathBytes) return std::nullopt;
        path = file.subspan(kInfoHeaderSize, kInfoV1PathBytes);
    } else if (*version == 2) {
        const auto units = core::ReadLe<std::uint32_t>(file, kInfoV2LengthOffset);
        if (!units || *units == 0 || file.size() < kInfoV2PathOffset ||
            *units > (file.size() - kInfoV2PathOffset) / 2)
            return std::nullopt;
        path = file.subspan(kInfoV2PathOffset, std::size_t{*units} * 2);
    } else {
        return std::nullopt;
    }
    RecycleInfo info;
    info.Path = WideField(path);
    if (info.Path.empty()) return std::nullopt;
    info.Size = core::ReadLeOr<std::int64_t>(file, 0x08, 0);
    info.DeletedAt = core::ReadLeOr<std::int64_t>(file, 0x10, 0);
    return info;
}

bool IsRecycleBinName(std::string_view name) {
    return name.size() == 12 && (name[0] == '$' || name[0] == '_') &&
           core::UpperAscii(name.substr(1)) == "RECYCLE.BIN";
}

std::string RecycleKey(std::string_view name, char kind) {
    if (name.size() < 8 || (name[0] != '$' && name[0] != '_') || core::UpperAscii(name[1]) != kind) return {};
    for (std::size_t i = 2; i < 8; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return {};
    if (name.size() > 8 && name[8] != '.') return {};
    return core::UpperAscii(name.substr(2));
}

namespace {

// Where a record lies relative to a bin's user folder `X:\$Recycle.Bin\<SID>\`.
struct BinPlace {
    std::string Folder;            // the user folder's path, in upper case
    std::string Key;               // RecycleKey of the `$R` or `$I` it belongs to
    std::vector<std::string> Rest; // folders below the `$R` folder
    int Depth = 0;                 // folders between the user folder and the record (0: in it)
};

std::optional<BinPlace> Place(std::string_view path) {
    const auto root = path.find(":\\");
    if (root == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> folders;
    for (std::size_t at = root + 2; at < path.size();) {
        const auto end = path.find('\\', at);
        if (end == std::string_view::npos) break; // folder names end with "\"
        folders.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (folders.size() < 2 || !IsRecycleBinName(folders[0]) || folders[1].empty()) return std::nullopt;
    BinPlace p;
    p.Folder = core::UpperAscii(path.substr(0, folders[1].data() + folders[1].size() + 1 - path.data()));
    p.Depth = static_cast<int>(folders.size()) - 2;
    if (p.Depth > 0) {
        p.Key = RecycleKey(folders[2], 'R');
        if (p.Key.empty()) return std::nullopt;
        for (std::size_t i = 3; i < folders.size(); ++i)
            p.Rest.emplace_back(folders[i]);
    }
    return p;
}

struct Target {
    std::int32_t Index;
    BinPlace Place;
};

// The user folder of a record `depth` folders below it, by the drive's folder list.
std::optional<std::int32_t> UserFolder(std::int32_t drive, std::int32_t parent, int depth,
                                       std::unordered_map<std::int32_t, std::int32_t>& parents) {
    if (parents.empty()) {
        const core::TDriveInfo& d = core::DriveTable[static_cast<std::size_t>(drive)];
        for (std::int32_t i = 0; i < d.FolderCount; ++i)
            parents.emplace(d.Folders[i].Id, d.Folders[i].ParentId);
    }
    for (; depth > 0; --depth) {
        const auto it = parents.find(parent);
        if (it == parents.end()) return std::nullopt;
        parent = it->second;
    }
    return parent;
}

std::optional<RecycleInfo> InfoFrom(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return ReadRecycleInfo(*bytes);
}

} // namespace

void RestoreRecycleBinNames(std::int32_t drive, std::int32_t first, const RecycleBinReader& reader) {
    try {
        if (drive < 0 || static_cast<std::size_t>(drive) >= core::DriveTable.size()) return;
        // Deleted `$I` files by user folder and key, and the records to name.
        std::unordered_map<std::string, std::vector<std::int32_t>> deletedInfos;
        std::vector<Target> targets;
        for (std::int32_t i = std::max(first, 0); i < core::FileCount; ++i) {
            const core::TDeletedFile& rec = core::FileTable[i];
            if (rec.DriveIndex != drive) continue;
            auto place = Place(core::Text(rec.Path));
            if (!place) continue;
            if (place->Depth == 0) {
                const std::string_view name = core::Text(rec.Name);
                if (std::string key = RecycleKey(name, 'I'); !key.empty()) {
                    deletedInfos[place->Folder + key].push_back(i);
                    continue;
                }
                place->Key = RecycleKey(name, 'R');
                if (place->Key.empty()) continue;
            }
            targets.push_back({i, std::move(*place)});
        }

        std::unordered_map<std::string, std::optional<RecycleInfo>> infos;
        std::unordered_map<std::int32_t, std::int32_t> parents;
        for (const Target& t : targets) {
            const std::string id = t.Place.Folder + t.Place.Key;
            auto [it, fresh] = infos.try_emplace(id);
            if (fresh) {
                // A deleted `$I` first (it went with the deleted `$R`), then a live one.
                if (const auto d = deletedInfos.find(id); d != deletedInfos.end() && reader.FoundFile)
                    for (std::int32_t k : d->second)
                        if ((it->second = InfoFrom(reader.FoundFile(core::FileTable[k])))) break;
                if (!it->second && reader.LiveFile)
                    if (const auto folder =
                            UserFolder(drive, core::FileTable[t.Index].ParentId, t.Place.Depth, parents))
                        it->second = InfoFrom(reader.LiveFile(*folder, "$I" + t.Place.Key));
            }
            if (!it->second) continue;
            const RecycleInfo& info = *it->second;
            core::TDeletedFile& rec = core::FileTable[t.Index];
            if (t.Place.Depth == 0) {
                // A file: the original path's folder and name; both needed, as with INFO2.
                const auto cut = info.Path.find_last_of("\\:");
                if (cut == std::string::npos || cut + 1 == info.Path.size()) continue;
                const std::string folder = info.Path.substr(0, cut + 1), name = info.Path.substr(cut + 1);
                rec.Path = core::StorePath(folder);
                rec.Name = core::StoreText(name);
            } else {
                // Below a folder: the original folder in place of the bin's folders.
                if (info.Path.find_first_of("\\:") == std::string::npos) continue;
                std::string path = info.Path;
                if (path.back() != '\\') path += '\\';
                for (const std::string& f : t.Place.Rest)
                    path += f + "\\";
                rec.Path = core::StorePath(path);
            }
            if (info.DeletedAt > 0) core::SetDeletedTime(rec, core::FileTimeToLocal(info.DeletedAt));
        }
    } catch (...) {
        // Out of memory or an unreadable file: the records keep the names they were found under.
    }
}

} // namespace kv::recycler
