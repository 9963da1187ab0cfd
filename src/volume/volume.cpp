#include "volume/volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kv::volume {

namespace {
// Errors after which no further sector of the device can be read: trying each one would only
// multiply the failures.
bool DeviceGone(int err) {
    return err == ENODEV || err == ENXIO || err == EBADF || err == ESHUTDOWN || err == ENOMEDIUM;
}
} // namespace

std::unique_ptr<Volume> Volume::Open(char letter, int& error) {
    auto h = OpenVolumeHandle(letter, error);
    if (!h) return nullptr;
    return std::make_unique<Volume>(letter, std::move(h));
}

std::optional<std::uint64_t> Volume::Length() {
    if (!length_) length_ = handle_->Length();
    return *length_;
}

std::int64_t Volume::ClustersHeld(std::int64_t claimed, std::uint64_t clusterBytes, std::uint64_t startByte) {
    const std::optional<std::uint64_t> bytes = Length();
    if (!bytes || clusterBytes == 0) return claimed;
    const std::uint64_t held =
        *bytes > startByte ? (*bytes - startByte + clusterBytes - 1) / clusterBytes : 0;
    return std::min<std::int64_t>(claimed,
                                  static_cast<std::int64_t>(std::min<std::uint64_t>(held, INT64_MAX)));
}

std::int64_t Volume::ReadOnce(std::uint8_t* p, std::size_t len, std::uint64_t off, int& err) {
    errno = 0;
    const ssize_t n = handle_->ReadAt(p, len, off);
    ++stats_.Reads;
    if (n < 0) {
        err = errno != 0 ? errno : EIO;
        return -1;
    }
    stats_.BytesRead += static_cast<std::uint64_t>(n);
    return static_cast<std::int64_t>(std::min<std::size_t>(static_cast<std::size_t>(n), len));
}

ReadResult Volume::Read(void* buf, std::size_t len, std::uint64_t off,
                        std::vector<std::uint64_t>* badSectors) {
    auto* p = static_cast<std::uint8_t*>(buf);
    ReadResult r;
    std::size_t done = 0;
    while (done < len) {
        int err = 0;
        const std::int64_t n = ReadOnce(p + done, len - done, off + done, err);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            r.Got += n;
            continue;
        }
        if (n == 0) { // the end of the image or device
            std::memset(p + done, 0, len - done);
            r.Add({0, static_cast<std::int64_t>(len - done), ReadStatus::PastEnd, 0});
            break;
        }
        SectorBySector(p + done, len - done, off + done, err, r, badSectors);
        break;
    }
    return r;
}

void Volume::SectorBySector(std::uint8_t* p, std::size_t len, std::uint64_t off, int err, ReadResult& r,
                            std::vector<std::uint64_t>* badSectors) {
    auto lost = [&](std::size_t from, std::size_t to, int e) {
        std::memset(p + from, 0, to - from);
        r.Add({0, static_cast<std::int64_t>(to - from), ReadStatus::IoError, e});
        const std::uint64_t first = (off + from) / kSector, last = (off + to - 1) / kSector;
        for (std::uint64_t s = first; s <= last; ++s) {
            if (badSectors) badSectors->push_back(s);
            if (bad_.insert(s).second) ++stats_.BadSectors;
        }
    };
    if (DeviceGone(err)) {
        lost(0, len, err);
        return;
    }
    std::size_t at = 0;
    while (at < len) {
        // Pieces end on sector boundaries of the volume, so each failure is one sector.
        const std::size_t piece = std::min<std::size_t>(len - at, kSector - (off + at) % kSector);
        int e = 0;
        const std::int64_t n = ReadOnce(p + at, piece, off + at, e);
        if (n < 0) {
            if (DeviceGone(e)) {
                lost(at, len, e);
                return;
            }
            lost(at, at + piece, e);
        } else if (static_cast<std::size_t>(n) < piece) { // the end: nothing after it either
            r.Got += n;
            std::memset(p + at + n, 0, len - at - static_cast<std::size_t>(n));
            r.Add({0, static_cast<std::int64_t>(len - at - static_cast<std::size_t>(n)), ReadStatus::PastEnd,
                   0});
            return;
        } else {
            r.Got += n;
        }
        at += piece;
    }
}

} // namespace kv::volume
