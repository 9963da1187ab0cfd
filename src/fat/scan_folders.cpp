/*
 * Holds the folders a walk adds in a vector whose index is the id minus kRootFolderId. Path climbs
 * parent ids toward the root, handing each folder it passes to the sink once. It caches the built
 * path on the folder it was asked for. Text builds the same string without listing or caching.
 */
#include "fat/scan_folders.h"

namespace kv::fat {

namespace {
constexpr int kPathLevels = 20;
}

ScanFolders::ScanFolders(std::int32_t drive, core::WorkSink& sink)
    : drive_(drive), info_(core::DriveTable[static_cast<std::size_t>(drive)]), sink_(sink) {}

std::int32_t ScanFolders::Add(std::string name, std::int32_t parentId, bool deleted) {
    // Ids follow the order of Add; the parent id is stored unchecked.
    const auto id = static_cast<std::int32_t>(folders_.size()) + core::kRootFolderId;
    folders_.push_back(Folder{parentId, std::move(name), deleted});
    return id;
}

std::int64_t ScanFolders::IndexOf(std::int32_t id) const {
    const std::int64_t i = static_cast<std::int64_t>(id) - core::kRootFolderId;
    return i >= 0 && i < static_cast<std::int64_t>(folders_.size()) ? i : -1;
}

ScanFolders::Folder* ScanFolders::At(std::int32_t id) {
    const std::int64_t i = IndexOf(id);
    return i >= 0 ? &folders_[static_cast<std::size_t>(i)] : nullptr;
}

core::PStr ScanFolders::Path(std::int32_t id) {
    Folder* own = At(id);
    if (own && own->PathBuilt) return own->PathText;
    std::string parts;
    int levels = 0;
    for (std::int32_t cur = id; cur != core::kRootFolderId;) {
        Folder* f = At(cur);
        if (!f) break;
        // An unlisted folder is listed even beyond the level limit, so the climb goes on until it
        // meets one already listed.
        if (!f->Listed) {
            f->Listed = true;
            core::TFolderItem& item = sink_.NewFolder(drive_);
            item = core::TFolderItem{
                cur, f->ParentId, core::StoreText(f->Name), info_.FsKind, info_.Letter, f->Deleted, false};
            sink_.AddFolder(drive_);
        } else if (levels >= kPathLevels) {
            break; // the rest of the way up is listed already
        }
        // Only the 20 innermost names go into the path. Example: a folder 25 deep gets its 20
        // innermost names.
        if (levels < kPathLevels) parts = f->Name + "\\" + parts;
        ++levels;
        cur = f->ParentId;
    }
    const core::PStr p = core::StorePath(core::DriveRoot(info_.Letter) + parts);
    // An unknown id yields the drive root alone and caches nothing.
    if (own) {
        own->PathText = p;
        own->PathBuilt = true;
    }
    return p;
}

std::string ScanFolders::Text(std::int32_t id) const {
    std::string parts;
    for (int levels = 0; id != core::kRootFolderId && levels < kPathLevels; ++levels) {
        const std::int64_t i = IndexOf(id);
        // An unknown parent id ends the path there; no more names are added.
        if (i < 0) break;
        const Folder& f = folders_[static_cast<std::size_t>(i)];
        parts = f.Name + "\\" + parts;
        id = f.ParentId;
    }
    return core::DriveRoot(info_.Letter) + parts;
}

} // namespace kv::fat
