// The FAT engine: finds deleted files on FAT12, FAT16 and FAT32 volumes,
// rates how much of each is intact, and copies their data out.
#pragma once

#include "core/tables.h"

#include <cstdint>
#include <optional>
#include <ostream>

namespace kv::fat {

// Scans DriveTable[CurrentDrive]: appends a record per deleted file (and per file inside a deleted
// folder) of non-zero size, and the folders on their paths. False when the volume cannot be read.
bool ScanFatDrive();

// The conflict pass after a drive's scan: a cluster claimed by several deleted files goes to the
// most recently dated one; older files lose the share of clusters a newer one took.
void ResolveClusterConflicts(std::int32_t driveIndex);

// Copies a deleted file's data to `out`. Result codes: 0 done (or the chain ran out),
// 1 stopped, 3 the output accepted nothing, 6 the volume could not be read.
int ExtractFatFile(const core::TDeletedFile& rec, std::ostream& out, bool showProgress);

// Sizes as Windows reports them for a FAT volume: data clusters and free clusters times the
// cluster size, read from the volume's own boot sector and allocation table.
struct FatSpace {
    std::int64_t TotalBytes = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t ClusterSize = 0;
};
std::optional<FatSpace> ReadFatSpace(char letter, std::uint8_t kind);

} // namespace kv::fat
