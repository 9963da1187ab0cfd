/*
 * Drives the scan of the ticked drives. ScanAll clears the file table, folders and pools, then
 * passes each ticked drive to ScanDrive, which logs before and after ScanVolume. ScanVolume opens
 * the volume, runs the file system's engine on it, reports bad sectors and records the drive's
 * figures. After a drive scans, ScanAll runs the cluster-conflict pass if the engine asks for one,
 * then builds that drive's folder subtree. A stop request skips the drives not yet reached and
 * keeps what was scanned.
 */
#include "drivers/scan_driver.h"

#include "core/catalog.h"
#include "core/host.h"
#include "core/work_sink.h"
#include "drivers/figures.h"
#include "fat/fat_engine.h"
#include "volume/buffer.h"
#include "volume/engine.h"
#include "volume/identify.h"

#include <algorithm>
#include <chrono>

namespace kv::drivers {

using namespace core;

std::unique_ptr<volume::Volume> OpenDriveVolume(char letter) {
    int error = 0;
    auto v = volume::Volume::Open(letter, error);
    if (!v) {
        // Two lines are logged, the numeric open error and the unreadable-reader text.
        ShowStatus("Open disk error - " + std::to_string(error), kError, true);
        ShowStatus(volume::ReaderStateText(volume::kReaderUnreadable), kError, true);
    }
    return v;
}

std::int32_t ScanVolume(std::int32_t driveIndex) {
    const TDriveInfo& d = DriveTable[static_cast<std::size_t>(driveIndex)];
    // A drive whose FsKind has no engine is never opened and counts as unreadable.
    const volume::FsEngine* engine = volume::EngineFor(d.FsKind);
    if (!engine) return 0;
    // The clock starts before the open, so the recorded seconds include opening the volume.
    const auto started = std::chrono::steady_clock::now();
    auto vol = OpenDriveVolume(d.Letter);
    if (!vol) return 0;
    HostSink sink = HostSink::Current();
    const EngineResult r = engine->Scan(*vol, driveIndex, sink);
    const volume::VolumeStats& read = vol->Stats();
    if (read.BadSectors > 0)
        ShowStatus(DriveRoot(d.Letter) + ": " + std::to_string(read.BadSectors) +
                       " sectors could not be read",
                   kError, false);
    // A scan writes nothing, so files and bytes written are 0; examined comes from what the sink
    // counted.
    AddFigures(d.Letter, Work::Scan, read, sink.Examined, 0, 0,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // A stopped scan still counts as read, so ScanDrive reports success for it; every other
    // outcome gives 0.
    return r.Code == Outcome::Found || r.Code == Outcome::Stopped ? 1 : 0;
}

bool ScanDrive(std::int32_t driveIndex) {
    const std::string root = DriveRoot(DriveTable[static_cast<std::size_t>(driveIndex)].Letter);
    ShowStatus(LoadMessage(38) + root + " ...", kPlain, false);
    CurrentHost().SettleDisplay();
    // After the failure message, ExplainUnreadable's lines are logged as errors.
    if (ScanVolume(driveIndex) <= 0) {
        ShowStatus(LoadMessage(41), kPlain, false);
        // Then the path, the reason and what to do: a denied device and a partition table must
        // not look alike.
        const TDriveInfo& d = DriveTable[static_cast<std::size_t>(driveIndex)];
        for (const std::string& line : volume::ExplainUnreadable(d.Letter, d.FsKind))
            ShowStatus(line, kError, false);
        return false;
    }
    // Message 39 is logged for a stopped scan and message 40, with the root, for a finished one.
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
        // With `continue` instead of `break`, a stop leaves the remaining drives with no tree
        // node.
        if (!d.Ticked || StopRequested) continue;
        const auto index = static_cast<std::int32_t>(i);
        // The node is added before the scan, so a ticked drive that cannot be read still gets one.
        browse::TreeNode& node = browse::AddDriveNode(folderTree, index);
        if (!ScanDrive(index)) {
            if (unreadable) unreadable->push_back(index);
            continue;
        }
        if (const volume::FsEngine* engine = volume::EngineFor(d.FsKind);
            engine && engine->NeedsConflictPass()) {
            ShowStatus("Optimizing...", kPlain, false);
            CurrentHost().PumpEvents();
            fat::ResolveClusterConflicts(index);
        }
        // Folders are sorted by parent, then the subtree is built from the root folder id; a drive
        // with no folders gets none.
        if (d.FolderCount > 0) {
            browse::SortFoldersByParent(index);
            browse::BuildFolderSubtree(node, index, 0, kRootFolderId, kRootFolderId);
        }
        any = true;
    }
    return any;
}

void LogScanTotals() {
    // Message 34 is logged only when files were found, and message 35 with the count always.
    if (FileCount > 0) ShowStatus(LoadMessage(34), kPlain, false);
    ShowStatus(LoadMessage(35) + std::to_string(FileCount), kPlain, false);
}

} // namespace kv::drivers
