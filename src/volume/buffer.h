// TBuffer: reads a volume as a flat array of 512-byte sectors through a window.
//
// Small reads (a directory entry, an allocation-table entry, a cluster) are
// copied out of the window; the volume is touched only when a request falls
// outside it. Sector 0 is read at construction to learn the volume's sector
// count and cluster geometry. Nothing is ever written to the volume.
#pragma once

#include "volume/source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::volume {

constexpr std::int64_t kSectorSize = 512;

// Sector count of a volume from its sector 0 (512 bytes), by the boot-sector rules.
// `ignoreNtfsTotal` treats bytes 40..47 as zero, as every FAT caller must.
std::int64_t VolumeSectorsFromBoot(const std::uint8_t* sector0, bool ignoreNtfsTotal);

class TBuffer {
  public:
    // A reader with a window of `sectors` sectors that reads sector 0 and derives the geometry.
    static std::unique_ptr<TBuffer> OpenVolume(std::string_view driveText, bool ignoreNtfsTotal, int sectors);
    // A reader with a 1-sector window that only reads sector 0 into Data.
    static std::unique_ptr<TBuffer> OpenBootSector(std::string_view driveText);
    // A second reader on the same drive with its own window and handle; reads nothing.
    static std::unique_ptr<TBuffer> CloneReader(const TBuffer& source, int sectors);

    ~TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Copies `count` bytes of the volume at `byteOffset` to `dest`. Returns the number of bytes
    // that came from the volume: `count` normally, fewer when the volume ends inside the request
    // (the rest of `dest` is zero-filled), 0 when nothing could be read.
    // Requests larger than the window are served in window-sized pieces.
    std::int64_t Read(std::uint32_t count, void* dest, std::int64_t byteOffset);

    // Reads `count` whole sectors from `firstSector` into Data; returns the bytes read (0 or -1 on failure).
    std::int64_t ReadSectors(std::uint16_t count, std::int64_t firstSector);

    // Readable 512-byte sectors: the volume's own sectors may be larger (SectorScale of ours each).
    std::int64_t VolumeLimit() const { return ClusterCount * SectorsPerCluster * SectorScale; }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(Data.size()); }

    std::int32_t State = 1;
    std::string DriveText;
    std::uint32_t ValidBytes = 0;
    std::int64_t WindowFirstSector = 0;
    std::int64_t WindowEndSector = 0;
    std::int64_t ClusterCount = 0;
    std::int64_t SectorsPerCluster = 0;
    std::int64_t SectorScale = 1; // 512-byte sectors per sector of the volume (1, 2, 4 or 8)
    std::vector<std::uint8_t> Data;
    std::unique_ptr<VolumeHandle> Handle;

  private:
    TBuffer(std::string_view driveText, int sectors);
    std::int64_t ReadPiece(std::uint32_t count, std::uint8_t* dest, std::int64_t byteOffset);
};

} // namespace kv::volume
