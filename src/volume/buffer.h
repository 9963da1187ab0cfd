// TBuffer: reads a volume as a flat array of 512-byte sectors through a window.
//
// Small reads (a directory entry, an allocation-table entry, a cluster) are copied out of the
// window; the volume is touched only when a request falls outside it. Requests as large as the
// window or larger go to the volume directly, in one read. Sector 0 is read at construction to
// learn the volume's sector count and cluster geometry. Nothing is ever written to the volume,
// and nothing is written to the status log: every read returns what happened.
#pragma once

#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kv::volume {

constexpr std::int64_t kSectorSize = 512;

// Sector count of a volume from its sector 0 (512 bytes), by the boot-sector rules.
// `ignoreNtfsTotal` treats bytes 40..47 as zero, as every FAT caller must.
std::int64_t VolumeSectorsFromBoot(const std::uint8_t* sector0, bool ignoreNtfsTotal);

// Reader states after construction.
constexpr std::int32_t kReaderReady = 0;
constexpr std::int32_t kReaderNoGeometry = 1; // sectors per cluster zero, or sector 0 not read
constexpr std::int32_t kReaderUnreadable = 2; // sector 0 could not be read

// The status line for a reader state other than ready: what the engine that opened it reports.
std::string_view ReaderStateText(std::int32_t state);

class TBuffer {
  public:
    // A reader with a window of `sectors` sectors that reads sector 0 and derives the geometry.
    static std::unique_ptr<TBuffer> OpenVolume(Volume& volume, bool ignoreNtfsTotal, int sectors);
    // A reader with a 1-sector window that only reads sector 0 into Data.
    static std::unique_ptr<TBuffer> OpenBootSector(Volume& volume);
    // A second reader on the same volume with its own window; reads nothing.
    static std::unique_ptr<TBuffer> CloneReader(const TBuffer& source, int sectors);

    ~TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Copies `count` bytes of the volume at `byteOffset` to `dest`; every byte of `dest` is written,
    // zeros where the volume gave nothing (unreadable sectors, past the end, past the volume's limit).
    ReadResult Read(std::uint32_t count, void* dest, std::int64_t byteOffset);

    // As Read, but straight from the volume in one read, leaving the window as it is: for data that
    // is read once (a file's clusters), where filling the window would only cost a copy.
    ReadResult ReadUnbuffered(std::uint32_t count, void* dest, std::int64_t byteOffset);

    // Reads `count` whole sectors from `firstSector` into Data.
    ReadResult ReadSectors(std::uint16_t count, std::int64_t firstSector);

    // Readable 512-byte sectors: the volume's own sectors may be larger (SectorScale of ours each).
    // Saturated: a boot sector can claim close to 2^63 sectors.
    std::int64_t VolumeLimit() const {
        const std::int64_t sectors = ClusterCount * SectorsPerCluster; // no more than the sectors claimed
        return sectors > INT64_MAX / SectorScale ? INT64_MAX : sectors * SectorScale;
    }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(Data.size()); }
    Volume& Source() const { return volume_; }

    std::int32_t State = kReaderNoGeometry;
    std::uint32_t ValidBytes = 0; // bytes of the window up to the end of the volume
    std::int64_t WindowFirstSector = 0;
    std::int64_t WindowEndSector = 0;
    std::int64_t ClusterCount = 0;
    std::int64_t SectorsPerCluster = 0;
    std::int64_t SectorScale = 1; // 512-byte sectors per sector of the volume (1, 2, 4 or 8)
    std::vector<std::uint8_t> Data;

  private:
    TBuffer(Volume& volume, int sectors);
    ReadResult ReadPiece(std::uint32_t count, std::uint8_t* dest, std::int64_t byteOffset);

    Volume& volume_;
    std::vector<std::uint64_t> windowBad_; // unreadable sectors inside the window
    int windowErrno_ = 0;
};

} // namespace kv::volume
