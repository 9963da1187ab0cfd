#include "drivers/scan_driver.h"

#include "core/catalog.h"
#include "core/host.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"

#include <algorithm>

namespace kv::drivers {

using namespace core;

std::int32_t ScanVolume(std::int32_t driveIndex) {
    CurrentDrive = driveIndex;
    switch (DriveTable[static_cast<std::size_t>(driveIndex)].FsKind) {
    case kFsFat:
    case kFsFat32:
        return fat::ScanFatDrive() ? 1 : 0;
    case kFsNtfs:
        return ntfs::ScanNtfsVolume();
    default:
        return 0;
    }
}

bool ScanDrive(std::int32_t driveIndex) {
    const std::string root = DriveRoot(DriveTable[static_cast<std::size_t>(driveIndex)].Letter);
    ShowStatus(LoadMessage(38) + root + " ...", kPlain, false);
    CurrentHost().SettleDisplay();
    if (ScanVolume(driveIndex) <= 0) {
        ShowStatus(LoadMessage(41), kPlain, false);
        return false;
    }
    if (StopRequested)
        ShowStatus(LoadMessage(39), kPlain, false);
    else
        ShowStatus(LoadMessage(40) + root, kPlain, false);
    return true;
}

bool ScanAll(browse::TreeNode& folderTree, std::vector<std::int32_t>* unreadable) {
    ClearFileTable();
    ClearFolders();
    ResetPools();
    bool any = false;
    folderTree.Picture = 0;
    for (std::size_t i = 0; i < DriveTable.size(); ++i) {
        TDriveInfo& d = DriveTable[i];
        if (!d.Ticked || StopRequested) continue;
        const auto index = static_cast<std::int32_t>(i);
        browse::TreeNode& node = browse::AddDriveNode(folderTree, index);
        if (!ScanDrive(index)) {
            if (unreadable) unreadable->push_back(index);
            continue;
        }
        if (d.FsKind == kFsFat || d.FsKind == kFsFat32) {
            ShowStatus("Optimizing...", kPlain, false);
            CurrentHost().PumpEvents();
            fat::ResolveClusterConflicts(index);
        }
        if (d.FolderCount > 0) {
            browse::SortFoldersByParent(index);
            browse::BuildFolderSubtree(node, index, 0, kRootFolderId, kRootFolderId);
        }
        any = true;
    }
    return any;
}

void LogScanTotals() {
    if (FileCount > 0) ShowStatus(LoadMessage(34), kPlain, false);
    ShowStatus(LoadMessage(35) + std::to_string(FileCount), kPlain, false);
}

} // namespace kv::drivers
