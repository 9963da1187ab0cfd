// exFAT on-disk layout: the boot region, directory entries and entry sets, time stamps, and the
// geometry derived from the boot sector. Offsets in docs/formats/exfat.md.
#pragma once

#include "core/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::exfat {

// Main boot sector field offsets.
namespace boot {
constexpr std::size_t kFileSystemName = 3;           // 8 bytes, "EXFAT   "
constexpr std::size_t kMustBeZero = 11;              // 53 bytes: where FAT keeps its parameter block
constexpr std::size_t kVolumeLength = 72;            // 8 bytes, sectors
constexpr std::size_t kFatOffset = 80;               // 4 bytes, sectors
constexpr std::size_t kFatLength = 84;               // 4 bytes, sectors
constexpr std::size_t kClusterHeapOffset = 88;       // 4 bytes, sectors
constexpr std::size_t kClusterCount = 92;            // 4 bytes
constexpr std::size_t kRootCluster = 96;             // 4 bytes
constexpr std::size_t kVolumeFlags = 106;            // 2 bytes; bit 0: the second FAT and bitmap are active
constexpr std::size_t kBytesPerSectorShift = 108;    // 1 byte, 9..12
constexpr std::size_t kSectorsPerClusterShift = 109; // 1 byte
constexpr std::size_t kNumberOfFats = 110;           // 1 byte, 1 or 2
constexpr std::size_t kPercentInUse = 112;           // 1 byte
// The boot region: boot sector, 8 extended boot sectors, OEM parameters, a reserved sector, and
// the checksum sector; the backup region follows at sector 12.
constexpr std::uint32_t kChecksummedSectors = 11;
constexpr std::uint32_t kRegionSectors = 12;
} // namespace boot

// Directory entries: 32 bytes, the first byte the entry type. Bit 7 of the type is the in-use bit:
// deleting a file clears it in every entry of the file's set and changes nothing else.
constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kInUse = 0x80;
constexpr std::uint8_t kTypeEnd = 0x00;
constexpr std::uint8_t kTypeBitmap = 0x81;
constexpr std::uint8_t kTypeUpcase = 0x82;
constexpr std::uint8_t kTypeFile = 0x85;
constexpr std::uint8_t kTypeStream = 0xC0;
constexpr std::uint8_t kTypeName = 0xC1;
constexpr std::uint8_t kSecondaryBit = 0x40; // type category: secondary entries

// File entry.
namespace file {
constexpr std::size_t kSecondaryCount = 1; // 1 byte
constexpr std::size_t kSetChecksum = 2;    // 2 bytes
constexpr std::size_t kAttributes = 4;     // 2 bytes
constexpr std::size_t kCreated = 8;        // 4 bytes each: created, modified, accessed
constexpr std::size_t kModified = 12;
constexpr std::size_t kAccessed = 16;
constexpr std::size_t kCreated10ms = 20; // 1 byte each, 0..199
constexpr std::size_t kModified10ms = 21;
constexpr std::size_t kCreatedUtcOffset = 22; // 1 byte each; bit 7: the offset is valid
constexpr std::size_t kModifiedUtcOffset = 23;
constexpr std::size_t kAccessedUtcOffset = 24;
} // namespace file

// Stream extension entry.
namespace stream {
constexpr std::size_t kFlags = 1;           // bit 0 allocation possible, bit 1 no FAT chain (contiguous)
constexpr std::size_t kNameLength = 3;      // 1 byte, UTF-16 characters
constexpr std::size_t kNameHash = 4;        // 2 bytes
constexpr std::size_t kValidDataLength = 8; // 8 bytes
constexpr std::size_t kFirstCluster = 20;   // 4 bytes
constexpr std::size_t kDataLength = 24;     // 8 bytes
constexpr std::uint8_t kNoFatChain = 0x02;
} // namespace stream

// Allocation bitmap and up-case table entries share these.
constexpr std::size_t kBitmapFlags = 1;   // bit 0: the bitmap of the second FAT
constexpr std::size_t kTableChecksum = 4; // up-case table, 4 bytes
constexpr std::size_t kTableFirstCluster = 20;
constexpr std::size_t kTableDataLength = 24;

constexpr std::uint16_t kAttrDirectory = 0x10;
constexpr std::size_t kNameCharsPerEntry = 15;
// At most 17 secondary entries: a stream extension and 16 name entries hold 255 characters.
constexpr std::uint8_t kMaxSecondaryCount = 17;

// FAT entry values.
constexpr std::uint32_t kFatBad = 0xFFFFFFF7;
constexpr std::uint32_t kFatEnd = 0xFFFFFFFF;

// Largest directory the format allows.
constexpr std::uint64_t kMaxDirectoryBytes = 256ULL << 20;

struct ExfatGeometry {
    std::uint32_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t ClusterBytes = 0;
    std::uint64_t VolumeSectors = 0;
    std::uint64_t FatOffset = 0; // bytes, the active FAT
    std::uint64_t FatBytes = 0;
    std::uint64_t HeapOffset = 0; // bytes
    std::uint32_t ClusterCount = 0;
    std::uint32_t RootCluster = 0;
    std::uint8_t NumberOfFats = 1;
    std::uint8_t ActiveFat = 0; // 0 or 1: which FAT and bitmap are in use
    std::uint8_t PercentInUse = 0xFF;

    // Cluster numbers run from 2 to ClusterCount + 1.
    std::uint32_t ClusterLimit() const { return ClusterCount + 2; }
    bool IsDataCluster(std::uint64_t c) const { return c >= 2 && c < ClusterLimit(); }
    std::uint64_t ClusterOffset(std::uint32_t c) const {
        return HeapOffset + (static_cast<std::uint64_t>(c) - 2) * ClusterBytes;
    }
    std::uint64_t VolumeBytes() const { return VolumeSectors * BytesPerSector; }
};

// True when the sector names itself exFAT ("EXFAT   " at byte 3). Such a volume is never FAT12/16:
// its FAT parameter block is all zeros.
bool IsExfatBootSector(core::Bytes sector0);

// The geometry of an exFAT boot sector. Fails (with a reason) for shifts out of range (sectors of
// 512..4096 bytes, clusters of at most 32 MiB), tables or a heap that do not fit the volume, and a
// root directory outside the heap.
std::optional<ExfatGeometry> ReadExfatGeometry(core::Bytes sector0, std::string* why = nullptr);

// The boot checksum over the first 11 sectors of a boot region (bytes 106, 107 and 112 of the
// boot sector, which change while a volume is in use, are left out).
std::uint32_t BootChecksum(core::Bytes region, std::uint32_t bytesPerSector);
// True when the checksum sector (the 12th) of `region` holds the checksum of the 11 before it.
bool BootChecksumMatches(core::Bytes region, std::uint32_t bytesPerSector);

// The checksum of an entry set (bytes 2 and 3 of the first entry, the checksum itself, left out).
// A deleted set is checked with its in-use bits put back, as they were when it was written.
std::uint16_t EntrySetChecksum(core::Bytes set);

// Local date-time (days since 1899-12-30) of an exFAT time stamp with its 10 ms part and UTC
// offset byte; 0 for no or an impossible date. A valid offset makes the stamp an instant, shown in
// the local time of this machine; without one the stamp is taken as local time, as on FAT.
double DecodeExfatTime(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset);

// One file or folder: a File entry and its secondaries.
struct EntrySet {
    bool Deleted = false; // the File entry's in-use bit is clear
    std::uint8_t SecondaryCount = 0;
    std::uint16_t Attributes = 0;
    std::uint32_t Created = 0, Modified = 0;
    std::uint8_t Created10ms = 0, Modified10ms = 0;
    std::uint8_t CreatedUtc = 0, ModifiedUtc = 0;
    std::uint8_t StreamFlags = 0;
    std::uint16_t NameHash = 0;
    std::uint64_t ValidDataLength = 0;
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;
    std::u16string Name;
    // Entries the set covers: 1 + SecondaryCount when that count holds, else the File, stream and
    // name entries that were found.
    std::uint32_t Entries = 0;
    bool CountOk = false;    // the secondary count covers the stream and name entries, within the data
    bool ChecksumOk = false; // the set checksum matches

    bool IsDirectory() const { return (Attributes & kAttrDirectory) != 0; }
    bool NoFatChain() const { return (StreamFlags & stream::kNoFatChain) != 0; }
    bool Sound() const { return CountOk && ChecksumOk; }
};

// Reads the set that starts at the first entry of `entries` (a File entry, in use or deleted).
// Nullopt when there is none, or when its stream and name entries do not hold together (no stream
// extension next, a name length of 0, fewer name entries than the name needs). The secondary count
// and the checksum may still be wrong: the result says so.
std::optional<EntrySet> ParseEntrySet(core::Bytes entries);

// The name hash of the stream extension, over the name up-cased through `upcase` (65,536 entries).
std::uint16_t NameHash(std::u16string_view name, const std::vector<char16_t>& upcase);

// Expands an up-case table (runs of identity mappings stored as 0xFFFF and a length) into 65,536
// entries. Nullopt when the table is malformed.
std::optional<std::vector<char16_t>> ExpandUpcaseTable(core::Bytes table);

// A name the walk accepts: not empty, and none of the characters exFAT forbids in names (controls
// and " * / : < > ? \ |); such a name can only be damage.
bool IsValidExfatName(std::u16string_view name);

} // namespace kv::exfat
