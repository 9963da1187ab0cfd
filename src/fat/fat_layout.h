// FAT on-disk layout: boot-sector fields, directory entries, date words, and
// the geometry derived from them. Offsets in docs/formats/fat.md.
#pragma once

#include "core/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::fat {

// Boot sector (sector 0) field offsets.
namespace boot {
constexpr std::size_t kBytesPerSector = 11;    // 2 bytes
constexpr std::size_t kSectorsPerCluster = 13; // 1 byte
constexpr std::size_t kReservedSectors = 14;   // 2 bytes
constexpr std::size_t kFatCount = 16;          // 1 byte
constexpr std::size_t kRootEntryCount = 17;    // 2 bytes
constexpr std::size_t kTotalSectors16 = 19;    // 2 bytes
constexpr std::size_t kSectorsPerFat16 = 22;   // 2 bytes
constexpr std::size_t kTotalSectors32 = 32;    // 4 bytes
constexpr std::size_t kSectorsPerFat32 = 36;   // 4 bytes
constexpr std::size_t kRootCluster = 44;       // 4 bytes
constexpr std::size_t kFsInfoSector = 48;      // 2 bytes
} // namespace boot

// Directory entry (32 bytes) field offsets.
namespace dirent {
constexpr std::size_t kSize = 32;
constexpr std::size_t kName = 0;         // 8 bytes; 0xE5 in byte 0 marks a deleted entry
constexpr std::size_t kExt = 8;          // 3 bytes
constexpr std::size_t kAttr = 11;        // 1 byte
constexpr std::size_t kCaseFlags = 12;   // 1 byte: 0x08 base in lower case, 0x10 extension in lower case
constexpr std::size_t kCreateTenMs = 13; // 1 byte: 10 ms units (0..199) added to the creation time
constexpr std::size_t kCreateTime = 14;  // 2 bytes
constexpr std::size_t kCreateDate = 16;  // 2 bytes
constexpr std::size_t kClusterHigh = 20; // 2 bytes
constexpr std::size_t kModTime = 22;     // 2 bytes
constexpr std::size_t kModDate = 24;     // 2 bytes
constexpr std::size_t kClusterLow = 26;  // 2 bytes
constexpr std::size_t kFileSize = 28;    // 4 bytes, unsigned
// Long-name entry: 13 UTF-16 characters in three pieces.
constexpr std::size_t kLfnPiece1 = 1;  // 5 characters
constexpr std::size_t kLfnPiece2 = 14; // 6 characters
constexpr std::size_t kLfnPiece3 = 28; // 2 characters
} // namespace dirent

constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kLowerBase = 0x08;
constexpr std::uint8_t kLowerExt = 0x10;

// End-of-chain thresholds.
constexpr std::uint32_t kEndFat32 = 0x0FFFFFF8;
constexpr std::uint32_t kEndFat16 = 0xFFF8;
constexpr std::uint32_t kEndFat12 = 0xFF8;

struct FatGeometry {
    std::uint8_t Kind = 0; // 1 FAT12/16, 2 FAT32
    std::uint32_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t ReservedSectors = 0;
    std::uint32_t FatCount = 0;
    std::uint32_t RootEntryCount = 0;
    std::uint32_t SectorsPerFat = 0;
    std::uint32_t RootCluster = 0; // FAT32
    std::uint64_t TotalSectors = 0;
    int FatWidth = 32; // 12, 16 or 32 bits per allocation-table entry
    std::int64_t FatStart = 0;
    std::int64_t RootStart = 0; // FAT12/16: the fixed root region
    std::int64_t RootBytes = 0; // its length
    std::int64_t DataStartSector = 0;
    std::uint32_t ClusterBytes = 0;
    std::uint32_t DataClusters = 0; // clusters 2 .. DataClusters + 1
    std::uint32_t ClusterLimit = 0; // exclusive bound of cluster numbers

    std::int64_t ClusterOffset(std::uint32_t c) const {
        return (DataStartSector + (static_cast<std::int64_t>(c) - 2) * SectorsPerCluster) * BytesPerSector;
    }
    // The end-of-chain value for this table width.
    std::uint32_t EndOfChain() const {
        return Kind == 2 ? kEndFat32 : (FatWidth == 12 ? kEndFat12 : kEndFat16);
    }
    bool ChainEnded(std::uint32_t c) const { return c >= EndOfChain(); }
};

// Reads the geometry of a FAT volume of `kind` from its boot sector. Fails (with a reason) when
// the values cannot describe a FAT volume: zero or odd sector sizes, no clusters, tables past the end.
std::optional<FatGeometry> ReadGeometry(core::Bytes bootSector, std::uint8_t kind,
                                        std::string* why = nullptr);

// Date-time of a FAT date and time word as days since 1899-12-30; 0 for no or an impossible date.
double DecodeFatDateTime(std::uint16_t date, std::uint16_t time);
// The creation time of an entry: as DecodeFatDateTime, plus its 10 ms units (ignored above 199,
// or when the date or time is not valid).
double DecodeFatCreation(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs);

// A name the walk accepts: not empty, none of \ / : * ? " < > |, no 0x14 at either end.
bool IsValidFatName(std::string_view name);
// False for reserved bits 0x40/0x80 and for volume labels that are not long-name entries.
bool IsAcceptedAttribute(std::uint8_t a);

// An 8.3 name part (8 or 3 bytes, code page 850 on disk) cut at its first NUL, trimmed, as UTF-8;
// in lower case when the entry's case flag for that part says so (as Windows shows it).
std::string ShortNamePart(core::Bytes raw, bool lower = false);

// The name of a short entry as Windows shows it: base, "." and extension (base alone without
// one), each part lowered by its case flag. A deleted entry's lost first letter reads as "_".
std::string ShortEntryName(const std::uint8_t* entry);

} // namespace kv::fat
