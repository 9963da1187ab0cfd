#include "volume/buffer.h"

#include "core/bytes.h"
#include "core/host.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace kv::volume {

using core::ShowStatus;

namespace {
std::string Join(std::string_view head, std::initializer_list<std::int64_t> nums) {
    std::string s(head);
    bool first = true;
    for (auto n : nums) {
        if (!first) s += "||";
        s += std::to_string(n);
        first = false;
    }
    return s;
}
} // namespace

std::int64_t VolumeSectorsFromBoot(const std::uint8_t* sector0, bool ignoreNtfsTotal) {
    core::Bytes b(sector0, static_cast<std::size_t>(kSectorSize));
    const std::uint64_t ntfsTotal = ignoreNtfsTotal ? 0 : core::ReadLeOr<std::uint64_t>(b, 40, 0);
    if (ntfsTotal != 0) return static_cast<std::int64_t>(ntfsTotal);
    const std::uint16_t small = core::ReadLeOr<std::uint16_t>(b, 19, 0);
    std::string_view label(reinterpret_cast<const char*>(sector0) + 54, 8);
    if (core::TrimText(label) == "FAT12") return small;
    if (b[38] == 0x28 || b[38] == 0x29 || b[66] == 0x28 || b[66] == 0x29) {
        const std::uint32_t large = core::ReadLeOr<std::uint32_t>(b, 32, 0);
        return large != 0 ? large : small;
    }
    if (b[21] == 0xF0) // an 80-track floppy without an extended boot record
        return static_cast<std::int64_t>(core::ReadLeOr<std::uint16_t>(b, 24, 0)) *
               core::ReadLeOr<std::uint16_t>(b, 26, 0) * 80;
    return 0;
}

TBuffer::TBuffer(std::string_view driveText, int sectors)
    : DriveText(driveText), Data(static_cast<std::size_t>(std::max(sectors, 1)) * kSectorSize) {
    ValidBytes = Capacity();
}

std::unique_ptr<TBuffer> TBuffer::OpenVolume(std::string_view driveText, bool ignoreNtfsTotal, int sectors) {
    std::unique_ptr<TBuffer> r(new TBuffer(driveText, sectors));
    // Anything short of a whole sector 0 cannot describe a volume.
    if (r->ReadSectors(1, 0) < kSectorSize) {
        r->State = 2;
        ShowStatus(" Unable to read drive. Administrator rights may be required.", core::kError, true);
        return r;
    }
    r->SectorsPerCluster = r->Data[13];
    if (r->SectorsPerCluster == 0) {
        r->State = 1;
        ShowStatus(" Sector Per Cluster - Zero", core::kError, true);
        return r;
    }
    r->ClusterCount = VolumeSectorsFromBoot(r->Data.data(), ignoreNtfsTotal) / r->SectorsPerCluster;
    const std::uint16_t bps = core::ReadLeOr<std::uint16_t>(core::Bytes(r->Data.data(), kSectorSize), 11, 0);
    if (bps == 1024 || bps == 2048 || bps == 4096) r->SectorScale = bps / kSectorSize;
    r->State = 0;
    return r;
}

std::unique_ptr<TBuffer> TBuffer::OpenBootSector(std::string_view driveText) {
    std::unique_ptr<TBuffer> r(new TBuffer(driveText, 1));
    r->State = r->ReadSectors(1, 0) > 0 ? 0 : 1;
    return r;
}

std::unique_ptr<TBuffer> TBuffer::CloneReader(const TBuffer& source, int sectors) {
    std::unique_ptr<TBuffer> r(new TBuffer(source.DriveText, sectors));
    r->ClusterCount = source.ClusterCount;
    r->SectorsPerCluster = source.SectorsPerCluster;
    r->SectorScale = source.SectorScale;
    r->State = 0;
    return r;
}

std::int64_t TBuffer::ReadSectors(std::uint16_t count, std::int64_t firstSector) {
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(count) * kSectorSize, Data.size());
    if (len == 0 || firstSector < 0) return 0;
    if (!Handle) {
        int error = 0;
        Handle = OpenVolumeHandle(DriveText.empty() ? '\0' : DriveText[0], error);
        if (!Handle) {
            ShowStatus("Open disk error - " + std::to_string(error), core::kError, true);
            return 0;
        }
    }
    const ssize_t n = Handle->ReadAt(Data.data(), len, static_cast<std::uint64_t>(firstSector) * kSectorSize);
    return n;
}

std::int64_t TBuffer::Read(std::uint32_t count, void* dest, std::int64_t byteOffset) {
    auto* out = static_cast<std::uint8_t*>(dest);
    if (byteOffset < 0) {
        std::memset(out, 0, count);
        return 0;
    }
    // A request the window cannot hold is served piece by piece, each piece within one window.
    std::int64_t total = 0;
    while (count > 0) {
        const auto pos = static_cast<std::uint32_t>(byteOffset % kSectorSize);
        const std::uint32_t piece = std::min(count, Capacity() - pos);
        const std::int64_t got = ReadPiece(piece, out, byteOffset);
        total += got;
        if (got < piece) {
            std::memset(out + piece, 0, count - piece);
            break;
        }
        out += piece;
        byteOffset += piece;
        count -= piece;
    }
    return total;
}

std::int64_t TBuffer::ReadPiece(std::uint32_t count, std::uint8_t* dest, std::int64_t byteOffset) {
    std::int64_t position;
    if (ValidBytes != 0 && WindowEndSector >= (byteOffset + count) / kSectorSize + 1 &&
        byteOffset / kSectorSize >= WindowFirstSector) {
        position = (byteOffset / kSectorSize - WindowFirstSector) * kSectorSize + byteOffset % kSectorSize;
    } else {
        const std::int64_t limit = VolumeLimit();
        WindowFirstSector = byteOffset / kSectorSize;
        WindowEndSector = WindowFirstSector + Capacity() / kSectorSize;
        if (WindowEndSector > limit) WindowEndSector = limit;
        std::int64_t n = WindowEndSector - WindowFirstSector;
        if (n < 0) {
            ShowStatus(Join("Sector count invalid: ", {n, byteOffset, ClusterCount, SectorsPerCluster}),
                       core::kError, false);
            n = 0;
        }
        if (WindowFirstSector > limit) {
            ShowStatus(Join("Start Sector invalid: ",
                            {WindowFirstSector, byteOffset, ClusterCount, SectorsPerCluster}),
                       core::kError, false);
            WindowFirstSector = 0;
        }
        const std::int64_t got = ReadSectors(static_cast<std::uint16_t>(n), WindowFirstSector);
        ValidBytes = got > 0 ? static_cast<std::uint32_t>(got) : 0;
        if (ValidBytes == 0) {
            std::memset(dest, 0, count);
            return 0;
        }
        position = byteOffset % kSectorSize;
    }
    if (position > ValidBytes) {
        ShowStatus("Start Offset Error" + Join("", {position, byteOffset, kSectorSize}), core::kError, true);
        std::memset(dest, 0, count);
        return 0;
    }
    // Bytes past what the volume returned are not data: zero them and say how much was real.
    const auto valid = static_cast<std::uint32_t>(std::min<std::int64_t>(count, ValidBytes - position));
    std::memcpy(dest, Data.data() + position, valid);
    std::memset(dest + valid, 0, count - valid);
    return valid;
}

} // namespace kv::volume
