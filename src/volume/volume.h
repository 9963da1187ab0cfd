// An open volume as the engines read it: positional reads that say what happened, a sector at a
// time where the device fails, and the figures of what was read.
//
// A volume is opened once per scan and once per undelete batch, and handed to the engine that
// reads it. Nothing here writes to the status log: the caller knows what it was reading and says so.
#pragma once

#include "volume/source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kv::volume {

enum class ReadStatus : std::uint8_t {
    Ok,      // every byte asked for was read
    PastEnd, // the request runs past the end of the image or device; the rest is zeros
    IoError, // sectors could not be read; they are zeros
};

struct ReadResult {
    std::int64_t Got = 0;     // bytes of the request that hold the volume's data
    std::int64_t Missing = 0; // bytes zero-filled: unreadable sectors, or past the end
    ReadStatus Status = ReadStatus::Ok;
    int Errno = 0; // with IoError: the first error the device gave

    bool Whole() const { return Missing == 0; }
    // Adds the figures of a later piece of the same request.
    void Add(const ReadResult& r) {
        Got += r.Got;
        Missing += r.Missing;
        if (r.Status == ReadStatus::IoError ||
            (r.Status == ReadStatus::PastEnd && Status == ReadStatus::Ok)) {
            if (Status != ReadStatus::IoError) Errno = r.Errno;
            Status = r.Status;
        }
    }
};

// What was taken from a volume.
struct VolumeStats {
    std::uint64_t BytesRead = 0;
    std::uint64_t Reads = 0;      // read calls that reached the device
    std::uint64_t BadSectors = 0; // distinct 512-byte sectors that could not be read
};

class Volume {
  public:
    static constexpr std::uint64_t kSector = 512;

    Volume(char letter, std::unique_ptr<VolumeHandle> handle) : letter_(letter), handle_(std::move(handle)) {}
    // Opens the volume attached as `letter`, read-only. Null when it cannot be opened; `error`
    // then holds the errno value (ENOENT when no volume has that letter).
    static std::unique_ptr<Volume> Open(char letter, int& error);

    // Reads `len` bytes at `off` into `buf`; every byte of `buf` is written (zeros where nothing
    // could be read). A read the device fails is tried again sector by sector, so that a bad
    // sector costs only itself; `badSectors`, when given, receives the numbers of those that failed.
    ReadResult Read(void* buf, std::size_t len, std::uint64_t off,
                    std::vector<std::uint64_t>* badSectors = nullptr);

    char Letter() const { return letter_; }
    // Bytes the image or device holds, as it said when asked first; none when it cannot tell.
    std::optional<std::uint64_t> Length();
    // Clusters of `clusterBytes` that the image holds (a last partial one counts), capped at `claimed`:
    // a boot sector's claim is believed only as far as the image bears it out.
    std::int64_t ClustersHeld(std::int64_t claimed, std::uint64_t clusterBytes, std::uint64_t startByte = 0);
    const VolumeStats& Stats() const { return stats_; }

  private:
    // One call of the handle; -1 with `err` set on a failure, else the bytes read (0 at the end).
    std::int64_t ReadOnce(std::uint8_t* p, std::size_t len, std::uint64_t off, int& err);
    void SectorBySector(std::uint8_t* p, std::size_t len, std::uint64_t off, int err, ReadResult& r,
                        std::vector<std::uint64_t>* badSectors);

    char letter_;
    std::unique_ptr<VolumeHandle> handle_;
    VolumeStats stats_;
    std::unordered_set<std::uint64_t> bad_; // sectors that failed, each counted once
    std::optional<std::optional<std::uint64_t>> length_;
};

} // namespace kv::volume
