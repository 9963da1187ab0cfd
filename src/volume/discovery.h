// Drive discovery: which volumes can be scanned, with a letter each, their
// kind, file-system name, size, cluster size and free bytes.
//
// Volumes are block devices (whole disks or partitions holding a file system)
// and attached image files. Letters are given from c upward, lowest free first,
// and a volume keeps its letter for the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::volume {

struct BlockDevice {
    std::string Path; // /dev/sdb1
    bool Removable = false;
    std::int64_t Bytes = 0;
};

// Block devices worth offering: no CD/DVD, RAM disks, zram or loop devices without an image.
std::vector<BlockDevice> ListBlockDevices();

// File-system kind from a file-system name: "FAT32" -> 2, "FAT" -> 1, "NTFS" -> 3, else 0 (case ignored).
std::uint8_t FsKindFromName(std::string_view name);

// The file-system name of an attached letter in the Windows form ("FAT32", "FAT", "NTFS",
// otherwise the name udev or libblkid gives, e.g. "ext4"); empty when unknown.
std::string FileSystemName(char letter);

// Bytes per cluster from the volume's boot sector; 0 when it cannot be read.
std::int64_t DriveClusterBytes(char letter);

// Sizes as Windows reports them come from the file system itself (data clusters and free clusters
// times the cluster size); the engines provide them through this probe. Without one, or when it
// fails, the volume's byte size and the boot sector's cluster size are used and free bytes are 0.
struct VolumeSpace {
    std::int64_t TotalBytes = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t ClusterSize = 0;
};
using SpaceProbe = std::function<std::optional<VolumeSpace>(char letter, std::uint8_t kind)>;
void SetSpaceProbe(SpaceProbe probe);

// Gives every offered block device a letter (once; letters stay) and rebuilds DriveTable
// from all attached volumes, keeping ticks; c is always ticked.
void DiscoverDrives(bool includeBlockDevices = true);

} // namespace kv::volume
