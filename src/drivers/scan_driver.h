// The scan driver: clears the last scan's results, hands each ticked drive to its engine, runs the
// FAT conflict pass and hangs each drive's folders into the folder tree.
#pragma once

#include "browse/trees.h"
#include "core/tables.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kv::drivers {

// Scans every ticked drive; true when at least one ticked drive could be read. `folderTree` is the
// folder tree's root ("My Computer"); a node per scanned drive is added under it.
// `unreadable`, when given, receives the indexes of ticked drives that could not be scanned.
bool ScanAll(browse::TreeNode& folderTree, std::vector<std::int32_t>* unreadable = nullptr);
// Logs the start, scans one drive and logs the outcome; false when the volume could not be read.
bool ScanDrive(std::int32_t driveIndex);
// 1 when the volume was opened and read (also when stopped), 0 when not or when no engine handles it.
// A count of the sectors that could not be read is logged after the engine's work.
std::int32_t ScanVolume(std::int32_t driveIndex);

// Opens a drive's volume for a scan or a batch; null, with the reason logged, when it cannot be opened.
std::unique_ptr<volume::Volume> OpenDriveVolume(char letter);

// Called once the scan is over: the file-count status lines of the end of a scan.
void LogScanTotals();

} // namespace kv::drivers
