// The data-loss check of an undelete: does the target folder lie on a disk the checked files
// were found on? Writing there can overwrite the very clusters being recovered.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>

namespace kv::drivers {

// The whole disk of a block device (itself for a whole disk), by libblkid; `dev` when unknown.
dev_t WholeDisk(dev_t dev);

// The whole disks a block device is stored on: its own disk, or, for a device built on others
// (device-mapper: LVM, LUKS; MD RAID), the disks under every device in its `slaves/`, all the way
// down. `sysRoot` and `wholeDisk` are for tests.
std::set<dev_t> UnderlyingDisks(dev_t dev, const std::string& sysRoot = "/sys",
                                dev_t (*wholeDisk)(dev_t) = WholeDisk);

// True when writing into `target` could overwrite what the first `count` checked records still
// hold: the target folder's file system is stored on a disk that one of their block devices is
// stored on (through partitions, LVM, LUKS or RAID). A target "X:\..." naming a checked record's
// drive letter counts too.
bool TargetOnSourceDrive(std::int32_t count, const std::string& target);

} // namespace kv::drivers
