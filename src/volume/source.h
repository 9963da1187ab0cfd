// Where a drive letter's bytes come from: an image file or block device opened
// read-only, or bytes in memory (tests and fuzzers). Letters are the keys the
// whole program uses for volumes; a volume keeps its letter for the process's life.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv::volume {

// An open volume: positional reads only, no seek state.
class VolumeHandle {
  public:
    virtual ~VolumeHandle() = default;
    // Reads up to `len` bytes at `off`; returns the bytes read (short at the end), or -1 on an I/O error.
    virtual ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) = 0;
    // Bytes the image or device holds, when it can tell: what bounds every count a hostile boot
    // sector or record claims. None when unknown.
    virtual std::optional<std::uint64_t> Length() const { return std::nullopt; }
};

// A descriptor handed to us already open (the system's disk service opens devices the user may
// not); closed when the last entry holding it goes.
class SharedFd {
  public:
    explicit SharedFd(int fd) : fd_(fd) {}
    ~SharedFd();
    SharedFd(const SharedFd&) = delete;
    SharedFd& operator=(const SharedFd&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

struct VolumeEntry {
    char Letter = 0;
    std::string Path; // file or block device; empty for a memory volume
    std::shared_ptr<const std::vector<std::uint8_t>> Memory;
    std::shared_ptr<const SharedFd> Fd; // when set, opens read through a duplicate of it
    // A partition of an image or disk: reads start at Offset and stop after Length bytes (0: the end).
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    // Partition number as Linux gives it (0 for a bare file system) and where the volume starts on its
    // disk, for display: a kernel partition node (/dev/sdb1) is read from 0 but starts further in.
    std::int32_t Partition = 0;
    std::uint64_t DiskOffset = 0;
};

// Attaches an image file or block device under `letter` (lower case).
void AttachVolume(char letter, std::string path);
// Attaches `path` under `letter` with a descriptor already open on it, taking ownership of `fd`.
// Refused (false, `fd` closed) unless the descriptor is open read-only: nothing in Kelvaro may
// hold a volume open for writing.
bool AttachVolumeFd(char letter, std::string path, int fd);
// Attaches a partition: `length` bytes (0: to the end) from `offset` of an image file or block device;
// every read of the volume is relative to `offset` and stops at its end. `diskOffset` is where it
// starts on its disk, shown to the user.
void AttachPartition(char letter, std::string path, std::uint64_t offset, std::uint64_t length,
                     std::int32_t partition, std::uint64_t diskOffset);
// Attaches bytes in memory under `letter`.
void AttachMemoryVolume(char letter, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
void DetachVolume(char letter);
void DetachAllVolumes();
std::optional<VolumeEntry> FindVolume(char letter);
std::vector<VolumeEntry> AttachedVolumes(); // in letter order
// The lowest letter from c upward that is not attached; 0 when none is left.
char NextFreeLetter();

// Opens the volume of `letter` read-only. On failure returns null and sets `error`
// to the errno value (ENOENT when no volume has that letter).
std::unique_ptr<VolumeHandle> OpenVolumeHandle(char letter, int& error);

} // namespace kv::volume
