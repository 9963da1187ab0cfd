// The partition reader over arbitrary disks: MBR, extended chains and GPT entries are all hostile
// here. Every partition kept must lie inside the disk and overlap no other.
#include "volume/partitions.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input is an MBR (its signature set here: the prober reads nothing without it), so the
    // entries, the extended chain and a protective entry's GPT behind it are what varies.
    std::vector<std::uint8_t> disk(data, data + size);
    if (disk.size() >= 512) disk[510] = 0x55, disk[511] = 0xAA;
    const int fd = memfd_create("disk", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, disk.data(), size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const kv::volume::PartitionTable t = kv::volume::ReadPartitionTable(fd, size);
    ::close(fd);
    for (std::size_t i = 0; i < t.Partitions.size(); ++i) {
        const auto& p = t.Partitions[i];
        if (p.Length == 0 || p.Offset >= size || p.Length > size - p.Offset) __builtin_trap();
        for (std::size_t k = 0; k < i; ++k) {
            const auto& q = t.Partitions[k];
            if (p.Offset < q.Offset + q.Length && q.Offset < p.Offset + p.Length) __builtin_trap();
        }
    }
    return 0;
}
