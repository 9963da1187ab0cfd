// Drive discovery: which volumes can be scanned, with a letter each, their
// kind, file-system name, size, cluster size and free bytes.
//
// Volumes are block devices (whole disks or partitions holding a file system)
// and attached image files. Letters are given from c upward, lowest free first,
// and a volume keeps its letter for the life of the process.
#pragma once

#include "volume/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::volume {

struct BlockDevice {
    std::string Path; // /dev/sdb1
    bool Removable = false;
    std::int64_t Bytes = 0;
    std::string Label;          // the file system's label, when udev or libblkid knows one
    std::string Model;          // the disk's vendor and model, as its driver or udev reports them
    std::int32_t Partition = 0; // a kernel partition node: its number and where it starts on its disk
    std::int64_t Start = 0;
};

// Block devices worth offering (libudev): no CD/DVD, RAM disks, zram, floppies, network block
// devices or loop devices without an image, and no whole disk whose partitions the kernel lists
// (they are offered themselves); from 1 MB.
std::vector<BlockDevice> ListBlockDevices();

// Path, label, model and removable flag of an attached letter (label only, for an image file).
BlockDevice DescribeVolume(char letter);

// File-system kind from a file-system name: "exFAT" -> 4, "FAT32" -> 2, "FAT" -> 1, "NTFS" -> 3, else 0
// (case ignored).
std::uint8_t FsKindFromName(std::string_view name);

// The file-system name of an attached letter in the Windows form ("FAT32", "FAT", "NTFS", "exFAT",
// otherwise the name udev or libblkid gives, e.g. "ext4"); empty when unknown.
std::string FileSystemName(char letter);

// Bytes per cluster from the volume's boot sector; 0 when it cannot be read.
std::int64_t DriveClusterBytes(char letter);

// Gives every offered block device a letter (once; letters stay) and rebuilds DriveTable
// from all attached volumes, keeping ticks; c is always ticked. A volume's kind is that of the
// registered engine whose probe accepts its boot sector, else the one its file-system name gives;
// sizes come from that engine (data clusters and free clusters times the cluster size), or,
// without one, are the volume's byte size and the boot sector's cluster size with no free bytes.
// Volumes attached by the user (not found here) are listed whatever their size.
void DiscoverDrives(bool includeBlockDevices = true);

} // namespace kv::volume
