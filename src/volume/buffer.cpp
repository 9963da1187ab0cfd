/*
 * Implements the windowed sector reader over a Volume and the boot-sector arithmetic that sizes
 * it. The Data vector is the window. OpenVolume reads sector 0 into it and derives
 * SectorsPerCluster, ClusterCount and SectorScale, which VolumeLimit turns into the readable
 * extent. Read splits a request into pieces that ReadPiece serves from the window, refilling it
 * through ReadSectors when a piece falls outside. Requests at least a window long go straight to
 * the volume through ReadUnbuffered. ReadSectors records unreadable sectors in windowBad_, so
 * later pieces served from the same window still count them as missing.
 */
#include "volume/buffer.h"

#include "core/bytes.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace kv::volume {

namespace {
// Zero-fills the whole destination and reports every requested byte as missing past the end.
ReadResult NothingRead(std::uint8_t* dest, std::uint32_t count) {
    std::memset(dest, 0, count);
    return {0, count, ReadStatus::PastEnd, 0};
}
} // namespace

// Both texts begin with a space; the ready state and any unknown value give an empty view.
std::string_view ReaderStateText(std::int32_t state) {
    switch (state) {
    case kReaderUnreadable:
        return " Unable to read drive. Administrator rights may be required.";
    case kReaderNoGeometry:
        return " Sector Per Cluster - Zero";
    default:
        return {};
    }
}

std::int64_t VolumeSectorsFromBoot(const std::uint8_t* sector0, bool ignoreNtfsTotal) {
    core::Bytes b(sector0, static_cast<std::size_t>(kSectorSize));
    // Bytes 40..47 hold the NTFS 64-bit total; when nonzero, it wins over every FAT field.
    const std::uint64_t ntfsTotal = ignoreNtfsTotal ? 0 : core::ReadLeOr<std::uint64_t>(b, 40, 0);
    // A claim of 2^63 sectors or more saturates rather than turning negative.
    if (ntfsTotal != 0) return static_cast<std::int64_t>(std::min<std::uint64_t>(ntfsTotal, INT64_MAX));
    // The 16-bit total at offset 19, the only count a FAT12 volume uses.
    const std::uint16_t small = core::ReadLeOr<std::uint16_t>(b, 19, 0);
    std::string_view label(reinterpret_cast<const char*>(sector0) + 54, 8);
    if (core::TrimText(label) == "FAT12") return small;
    // An extended boot signature of 0x28 or 0x29 at offset 38 or 66 makes the 32-bit total at
    // offset 32 valid; a zero there falls back to the 16-bit one.
    if (b[38] == 0x28 || b[38] == 0x29 || b[66] == 0x28 || b[66] == 0x29) {
        const std::uint32_t large = core::ReadLeOr<std::uint32_t>(b, 32, 0);
        return large != 0 ? large : small;
    }
    // Sectors per track times heads times 80; for example, 18 × 2 × 80 = 2880 sectors.
    if (b[21] == 0xF0) // an 80-track floppy without an extended boot record
        return static_cast<std::int64_t>(core::ReadLeOr<std::uint16_t>(b, 24, 0)) *
               core::ReadLeOr<std::uint16_t>(b, 26, 0) * 80;
    // No recognised layout: ClusterCount and VolumeLimit become zero, so every buffered or
    // unbuffered read returns zeros.
    return 0;
}

// A window has at least one sector, so Capacity is never zero.
TBuffer::TBuffer(Volume& volume, int sectors)
    : Data(static_cast<std::size_t>(std::max(sectors, 1)) * kSectorSize), volume_(volume) {
    // WindowEndSector stays 0 here, so the first ReadPiece still refills the window despite
    // ValidBytes being full.
    ValidBytes = Capacity();
}

std::unique_ptr<TBuffer> TBuffer::OpenVolume(Volume& volume, bool ignoreNtfsTotal, int sectors) {
    // No window larger than the image: a 64 KiB image needs no 1 MiB of zeroed memory per reader.
    if (const std::optional<std::uint64_t> length = volume.Length())
        sectors = static_cast<int>(std::clamp<std::uint64_t>(
            (*length + kSectorSize - 1) / kSectorSize, 1, static_cast<std::uint64_t>(std::max(sectors, 1))));
    std::unique_ptr<TBuffer> r(new TBuffer(volume, sectors));
    // Anything short of a whole sector 0 cannot describe a volume.
    if (!r->ReadSectors(1, 0).Whole()) {
        r->State = kReaderUnreadable;
        return r;
    }
    // Byte 13 of the boot sector gives the number of sectors per cluster.
    r->SectorsPerCluster = r->Data[13];
    if (r->SectorsPerCluster == 0) {
        r->State = kReaderNoGeometry;
        return r;
    }
    // Integer division drops a partial last cluster, which VolumeLimit then excludes.
    r->ClusterCount = VolumeSectorsFromBoot(r->Data.data(), ignoreNtfsTotal) / r->SectorsPerCluster;
    const std::uint16_t bps = core::ReadLeOr<std::uint16_t>(core::Bytes(r->Data.data(), kSectorSize), 11, 0);
    // Bytes per sector at offset 11; 4096 gives a scale of 4096 / 512 = 8, and 512 or any other
    // value keeps 1.
    if (bps == 1024 || bps == 2048 || bps == 4096) r->SectorScale = bps / kSectorSize;
    r->State = kReaderReady;
    return r;
}

std::unique_ptr<TBuffer> TBuffer::OpenBootSector(Volume& volume) {
    std::unique_ptr<TBuffer> r(new TBuffer(volume, 1));
    // Any bytes of sector 0 make the reader ready; no geometry is derived, so VolumeLimit stays
    // zero.
    r->State = r->ReadSectors(1, 0).Got > 0 ? kReaderReady : kReaderNoGeometry;
    return r;
}

std::unique_ptr<TBuffer> TBuffer::CloneReader(const TBuffer& source, int sectors) {
    // Holds the same Volume by reference, so that volume must outlive the clone; the copied
    // geometry needs no read of sector 0.
    std::unique_ptr<TBuffer> r(new TBuffer(source.volume_, sectors));
    r->ClusterCount = source.ClusterCount;
    r->SectorsPerCluster = source.SectorsPerCluster;
    r->SectorScale = source.SectorScale;
    r->State = kReaderReady;
    return r;
}

ReadResult TBuffer::ReadSectors(std::uint16_t count, std::int64_t firstSector) {
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(count) * kSectorSize, Data.size());
    // Cleared first, so bad sectors from the previous window never count against the new one.
    windowBad_.clear();
    if (len == 0 || firstSector < 0) return {0, static_cast<std::int64_t>(len), ReadStatus::PastEnd, 0};
    const ReadResult r =
        volume_.Read(Data.data(), len, static_cast<std::uint64_t>(firstSector) * kSectorSize, &windowBad_);
    windowErrno_ = r.Errno;
    return r;
}

ReadResult TBuffer::Read(std::uint32_t count, void* dest, std::int64_t byteOffset) {
    auto* out = static_cast<std::uint8_t*>(dest);
    if (byteOffset < 0) return NothingRead(out, count);
    // With a 2048-sector window, a 1 MiB request is one volume read and leaves the window
    // untouched.
    if (count >= Capacity()) return ReadUnbuffered(count, out, byteOffset);
    // A request that crosses the window's capacity is served piece by piece, each within one window.
    ReadResult total;
    while (count > 0) {
        const auto pos = static_cast<std::uint32_t>(byteOffset % kSectorSize);
        // The piece ends where a window starting at its sector ends: capacity 4096 and offset 1000
        // give pos 488 and at most 3608 bytes.
        const std::uint32_t piece = std::min(count, Capacity() - pos);
        total.Add(ReadPiece(piece, out, byteOffset));
        out += piece;
        byteOffset += piece;
        count -= piece;
    }
    return total;
}

ReadResult TBuffer::ReadUnbuffered(std::uint32_t count, void* out, std::int64_t byteOffset) {
    auto* dest = static_cast<std::uint8_t*>(out);
    if (byteOffset < 0) return NothingRead(dest, count);
    // Bytes at or past the volume's limit are not the volume's: they read as zeros, unasked.
    const std::int64_t sectors = VolumeLimit();
    const std::int64_t limit = sectors > INT64_MAX / kSectorSize ? INT64_MAX : sectors * kSectorSize;
    if (byteOffset >= limit) return NothingRead(dest, count);
    // For a 1000-byte request 200 bytes below the limit, 200 bytes are read and 800 are zeroed.
    const auto inside = static_cast<std::uint32_t>(std::min<std::int64_t>(count, limit - byteOffset));
    ReadResult r = volume_.Read(dest, inside, static_cast<std::uint64_t>(byteOffset));
    if (inside < count) r.Add(NothingRead(dest + inside, count - inside));
    return r;
}

ReadResult TBuffer::ReadPiece(std::uint32_t count, std::uint8_t* dest, std::int64_t byteOffset) {
    std::int64_t position;
    // A hit needs the piece's first sector at or after the window start and the window end past
    // the sector holding offset + count.
    if (ValidBytes != 0 && WindowEndSector >= (byteOffset + count) / kSectorSize + 1 &&
        byteOffset / kSectorSize >= WindowFirstSector) {
        // A window from sector 10 and byteOffset 5700 (sector 11, byte 68) give 512 + 68 = 580.
        position = (byteOffset / kSectorSize - WindowFirstSector) * kSectorSize + byteOffset % kSectorSize;
    } else {
        const std::int64_t limit = VolumeLimit();
        WindowFirstSector = byteOffset / kSectorSize;
        // The refill starts at the piece's sector and never reaches past the volume's limit.
        WindowEndSector = std::min(WindowFirstSector + Capacity() / kSectorSize, limit);
        const std::int64_t n = WindowEndSector - WindowFirstSector;
        ValidBytes = 0;
        if (n <= 0) return NothingRead(dest, count); // at or past the volume's limit
        const ReadResult r = ReadSectors(static_cast<std::uint16_t>(n), WindowFirstSector);
        // What the image holds of the window: all but its missing tail (bad sectors hold zeros).
        const std::int64_t tail = r.Missing - static_cast<std::int64_t>(windowBad_.size()) * kSectorSize;
        // For an 8-sector window with Missing 1024, of which one bad sector covers 512, the tail
        // is 512 and ValidBytes is 3584.
        ValidBytes = static_cast<std::uint32_t>(n * kSectorSize - std::max<std::int64_t>(tail, 0));
        if (ValidBytes == 0) return NothingRead(dest, count);
        // A fresh window starts at the piece's sector, so the position is the offset within that
        // sector.
        position = byteOffset % kSectorSize;
    }
    if (position >= ValidBytes) return NothingRead(dest, count);
    // Bytes past what the volume returned are not data: zero them and say how much was real.
    const auto valid = static_cast<std::uint32_t>(std::min<std::int64_t>(count, ValidBytes - position));
    std::memcpy(dest, Data.data() + position, valid);
    std::memset(dest + valid, 0, count - valid);
    ReadResult r{valid, count - valid, valid < count ? ReadStatus::PastEnd : ReadStatus::Ok, 0};
    if (!windowBad_.empty()) {
        // Unreadable sectors inside the request are missing too.
        const std::uint64_t from = static_cast<std::uint64_t>(byteOffset), to = from + valid;
        std::int64_t bad = 0;
        // For bytes 1000..1600 and bad sector 2 (bytes 1024..1536), 512 bytes move from Got to
        // Missing.
        for (const std::uint64_t s : windowBad_) {
            const std::uint64_t a = std::max(from, s * kSectorSize), b = std::min(to, (s + 1) * kSectorSize);
            if (a < b) bad += static_cast<std::int64_t>(b - a);
        }
        if (bad > 0) {
            r.Got -= bad;
            r.Missing += bad;
            r.Status = ReadStatus::IoError;
            r.Errno = windowErrno_;
        }
    }
    return r;
}

} // namespace kv::volume
