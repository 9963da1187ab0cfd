// The NTFS engine: finds deleted file records in the master file table, rebuilds their folder
// paths, rates them against the volume's cluster bitmap and copies their data out.
#pragma once

#include "core/tables.h"

#include <cstdint>
#include <optional>
#include <ostream>

namespace kv::ntfs {

// Scans DriveTable[CurrentDrive]; 1 when the volume could be opened, 0 when it could not.
std::int32_t ScanNtfsVolume();

// Copies a deleted file's unnamed data stream to `out` (which must be seekable: the data of a
// compressed unit is written, then taken back and replaced by its decompressed form). Result
// codes: 0 done, 1 stopped, 2 MFT not loaded, 3 the output accepted nothing, 6 unreadable.
int ExtractNtfsFile(const core::TDeletedFile& rec, std::ostream& out, bool showProgress);

// Local date-time of an NTFS time stamp (100 ns units since 1601), with the start-up bias.
double FileTimeToLocal(std::int64_t t);

// Sizes as Windows reports them for an NTFS volume: total clusters and clear bits of $Bitmap
// times the cluster size.
struct NtfsSpace {
    std::int64_t TotalBytes = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t ClusterSize = 0;
};
std::optional<NtfsSpace> ReadNtfsSpace(char letter);

} // namespace kv::ntfs
