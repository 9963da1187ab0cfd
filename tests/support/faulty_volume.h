// A volume handle over bytes in memory that fails on demand: EIO on chosen sectors, reads cut
// short, a device that vanishes after so many reads, an image that shrinks. It counts every read.
#pragma once

#include "volume/source.h"
#include "volume/volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv::test {

class FaultyHandle final : public volume::VolumeHandle {
  public:
    explicit FaultyHandle(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : bytes_(std::move(bytes)), Size(bytes_->size()) {}

    ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) override {
        Reads.push_back({off / 512, len / 512});
        if (VanishAfter >= 0 && static_cast<std::int64_t>(Reads.size()) > VanishAfter) {
            errno = ENODEV;
            return -1;
        }
        if (FailNext) {
            FailNext = false;
            errno = EIO;
            return -1;
        }
        if (off >= Size) return 0;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, Size - off));
        if (ShortReads > 0) n = std::min<std::size_t>(n, ShortReads);
        // A device gives the sectors before a bad one, and EIO when the first one asked for is bad.
        for (std::uint64_t s = off / 512; s * 512 < off + n; ++s)
            if (BadSectors.contains(s)) {
                if (s * 512 <= off) {
                    errno = EIO;
                    return -1;
                }
                n = static_cast<std::size_t>(s * 512 - off);
                break;
            }
        std::memcpy(buf, bytes_->data() + off, n);
        return static_cast<ssize_t>(n);
    }
    std::optional<std::uint64_t> Length() const override { return Size; }

    std::set<std::uint64_t> BadSectors; // sectors that give EIO
    std::size_t ShortReads = 0;         // when not 0, no read returns more than this
    std::int64_t VanishAfter = -1;      // when not -1, reads after this many fail with ENODEV
    bool FailNext = false;              // the next read fails with EIO, whatever it asks for
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Reads; // first sector, sector count

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;

  public:
    std::uint64_t Size; // bytes the image holds now: lower it to shrink the image
};

// A volume over such a handle; the handle stays reachable to change its faults mid-run.
struct FaultyVolume {
    FaultyVolume(char letter, std::vector<std::uint8_t> bytes) {
        auto h = std::make_unique<FaultyHandle>(
            std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
        Handle = h.get();
        Volume = std::make_unique<volume::Volume>(letter, std::move(h));
    }
    FaultyHandle* Handle;
    std::unique_ptr<volume::Volume> Volume;
};

} // namespace kv::test
