// What a volume holds when Kelvaro cannot scan it, and why it could not be opened: the texts
// that follow a drive error, so a user can tell a permission problem from a partition table.
#pragma once

#include <string>
#include <vector>

namespace kv::volume {

// What libblkid finds at the start of an image or block device: a file-system type ("ext4",
// "vfat", "crypto_LUKS"), "dos partition table" or "gpt partition table", "empty" when the first
// MiB holds only zero bytes, "ambiguous" when several signatures disagree, and "" when nothing is
// recognised or the path cannot be read.
std::string IdentifyContent(const std::string& path);

// The partition a user could give in place of a partitioned disk: /dev/sdb -> /dev/sdb1,
// /dev/nvme0n1 -> /dev/nvme0n1p1; "" for an image file.
std::string FirstPartitionName(const std::string& diskPath);

// Why the volume of `letter` could not be scanned and what to do, one status line each: the
// system's error text for an open or read that failed (with the remedy for a denied, busy, gone
// or empty device), or what the volume holds when it is none of the file systems Kelvaro reads.
// `fsKind` is the kind drive discovery gave it.
std::vector<std::string> ExplainUnreadable(char letter, int fsKind);

} // namespace kv::volume
