// Partitioned disks and images: the partition table read with libblkid's partition prober (MBR
// with its extended chain, protective MBR -> GPT with its CRCs and backup header, 512- and
// 4096-byte logical sectors), every entry checked against the size of the disk or image, and the
// file system of each partition told from its own boot sector.
#pragma once

#include "core/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::volume {

// What a boot sector says it is: FAT12/16/32, exFAT or NTFS (the kind codes of the tables), or 0.
std::uint8_t BootSectorKind(core::Bytes sector0);

struct Partition {
    std::int32_t Number = 0;  // as Linux numbers it: MBR 1-4 by slot, logical from 5; GPT entry number
    std::uint64_t Offset = 0; // bytes from the start of the disk or image
    std::uint64_t Length = 0; // bytes
    std::uint8_t Kind = 0;    // BootSectorKind of its first sector
};

struct PartitionTable {
    std::string Scheme; // "dos", "gpt", or empty when the disk has no table
    std::uint32_t SectorSize = 512;
    // The partitions that can be trusted, in table order; extended containers are not among them.
    std::vector<Partition> Partitions;
    // What was wrong with the rest (entries past the end, overlapping, a chain that loops).
    std::vector<std::string> Problems;
};

// Reads the table of the image or device open as `fd`, `size` bytes long.
PartitionTable ReadPartitionTable(int fd, std::uint64_t size);

// The volumes a volume argument holds: the whole of it when it starts with a boot sector of its
// own (a "superfloppy", as cameras write) or has no table; otherwise each partition holding FAT,
// exFAT or NTFS. `problems` gets what was wrong with the table; `error` the errno of a failed open
// (the volume is then kept whole, for the scan to explain).
struct VolumeSlice {
    std::uint64_t Offset = 0, Length = 0; // Length 0: to the end
    std::int32_t Partition = 0;
};
std::vector<VolumeSlice> SplitVolume(const std::string& path, std::vector<std::string>* problems, int* error);

// Attaches a volume argument split into its volumes: the first under `letter` (0: the lowest free
// letter), the others under the lowest free letters, in table order. Returns the letters given
// (fewer than the volumes when the letters run out).
std::vector<char> AttachVolumeArgument(char letter, const std::string& path,
                                       std::vector<std::string>* problems, int* error = nullptr);

} // namespace kv::volume
