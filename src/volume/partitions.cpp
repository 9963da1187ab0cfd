#include "volume/partitions.h"

#include "core/tables.h"
#include "volume/source.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kv::volume {

namespace {

bool Has(core::Bytes b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    auto s = core::SubSpan(b, at, n);
    return s && std::memcmp(s->data(), text, n) == 0;
}

std::string Num(std::int32_t n) {
    return "partition " + std::to_string(n);
}

bool ReadFully(int fd, void* buf, std::size_t len, std::uint64_t off) {
    auto* p = static_cast<std::uint8_t*>(buf);
    for (std::size_t done = 0; done < len;) {
        const ssize_t n = ::pread(fd, p + done, len - done, static_cast<off_t>(off + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A GPT header at `lba` whose own CRC holds.
bool GptHeaderSound(int fd, std::uint64_t lba, std::uint32_t sectorSize) {
    std::vector<std::uint8_t> h(sectorSize);
    if (!ReadFully(fd, h.data(), h.size(), lba * sectorSize)) return false;
    const core::Bytes b(h);
    if (!Has(b, 0, "EFI PART")) return false;
    const std::uint32_t size = core::ReadLeOr<std::uint32_t>(b, 12, 0);
    if (size < 92 || size > sectorSize) return false;
    const std::uint32_t stored = core::ReadLeOr<std::uint32_t>(b, 16, 0);
    std::memset(h.data() + 16, 0, 4);
    return crc32(0, h.data(), size) == stored;
}

PartitionTable Probe(int fd, std::uint64_t size, std::uint32_t sectorSize) {
    PartitionTable t;
    t.SectorSize = sectorSize;
    blkid_probe pr = blkid_new_probe();
    if (!pr) return t;
    if (blkid_probe_set_device(pr, fd, 0, static_cast<blkid_loff_t>(size)) != 0) {
        blkid_free_probe(pr);
        return t;
    }
    if (sectorSize != 0) blkid_probe_set_sectorsize(pr, sectorSize);
    t.SectorSize = blkid_probe_get_sectorsize(pr);
    blkid_probe_enable_superblocks(pr, 0);
    blkid_probe_enable_partitions(pr, 1);
    blkid_probe_set_partitions_flags(pr, BLKID_PARTS_ENTRY_DETAILS);
    blkid_partlist ls = blkid_probe_get_partitions(pr);
    blkid_parttable root = ls ? blkid_partlist_get_table(ls) : nullptr;
    if (!root) {
        blkid_free_probe(pr);
        return t;
    }
    t.Scheme = blkid_parttable_get_type(root) ? blkid_parttable_get_type(root) : "";
    const int n = blkid_partlist_numof_partitions(ls);
    for (int i = 0; i < n; ++i) {
        blkid_partition p = blkid_partlist_get_partition(ls, i);
        if (!p || blkid_partition_is_extended(p)) continue; // a container: its logical partitions follow
        Partition part;
        part.Number = blkid_partition_get_partno(p);
        // libblkid counts in 512-byte units whatever the disk's sector size; every value is a claim.
        const auto start =
            static_cast<std::uint64_t>(std::max<blkid_loff_t>(0, blkid_partition_get_start(p)));
        const auto length =
            static_cast<std::uint64_t>(std::max<blkid_loff_t>(0, blkid_partition_get_size(p)));
        if (start > (UINT64_MAX >> 10) || length > (UINT64_MAX >> 10)) {
            t.Problems.push_back(Num(part.Number) + " has an impossible start or length; left out");
            continue;
        }
        part.Offset = start * 512;
        part.Length = length * 512;
        if (part.Length == 0) {
            t.Problems.push_back(Num(part.Number) + " is empty; left out");
            continue;
        }
        if (part.Offset >= size) {
            t.Problems.push_back(Num(part.Number) + " starts past the end of the disk; left out");
            continue;
        }
        if (part.Length > size - part.Offset) {
            t.Problems.push_back(Num(part.Number) + " runs " +
                                 std::to_string(part.Length - (size - part.Offset)) +
                                 " bytes past the end of the disk; what is there is read");
            part.Length = size - part.Offset;
        }
        // Overlapping entries (or an extended chain that comes back) cannot all be right: the
        // first one in table order is kept.
        auto clash = std::find_if(t.Partitions.begin(), t.Partitions.end(), [&](const Partition& q) {
            return part.Offset < q.Offset + q.Length && q.Offset < part.Offset + part.Length;
        });
        if (clash != t.Partitions.end()) {
            t.Problems.push_back(Num(part.Number) + " overlaps " + Num(clash->Number) + "; left out");
            continue;
        }
        std::uint8_t sector[512];
        if (ReadFully(fd, sector, sizeof sector, part.Offset))
            part.Kind = BootSectorKind(core::Bytes(sector, 512));
        t.Partitions.push_back(part);
    }
    blkid_free_probe(pr);
    if (t.Scheme == "gpt" && !GptHeaderSound(fd, 1, t.SectorSize))
        t.Problems.emplace_back(
            "the primary GPT header is damaged; the backup header at the end of the disk is used");
    return t;
}

std::size_t Recognised(const PartitionTable& t) {
    return static_cast<std::size_t>(std::count_if(t.Partitions.begin(), t.Partitions.end(),
                                                  [](const Partition& p) { return p.Kind != 0; }));
}

} // namespace

std::uint8_t BootSectorKind(core::Bytes b) {
    if (b.size() < 512) return core::kFsOther;
    if (Has(b, 3, "NTFS    ")) return core::kFsNtfs;
    if (Has(b, 3, "EXFAT   ")) return core::kFsExfat;
    // FAT: a parameter block that holds together, and the type text where FAT puts it.
    const std::uint16_t bps = core::ReadLeOr<std::uint16_t>(b, 11, 0);
    const std::uint8_t spc = b[13];
    const bool bpb = (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && spc != 0 &&
                     (spc & (spc - 1)) == 0 && core::ReadLeOr<std::uint16_t>(b, 14, 0) != 0 && b[16] != 0;
    if (!bpb) return core::kFsOther;
    if (Has(b, 82, "FAT32")) return core::kFsFat32;
    if (Has(b, 54, "FAT")) return core::kFsFat;
    return core::kFsOther;
}

PartitionTable ReadPartitionTable(int fd, std::uint64_t size) {
    PartitionTable t = Probe(fd, size, 0);
    struct stat st {};
    // An image file does not say its sector size: when 512-byte sectors give no file system, try
    // 4096-byte ones (a device knows its own, and libblkid asks it).
    if (Recognised(t) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        PartitionTable big = Probe(fd, size, 4096);
        if (Recognised(big) > 0) return big;
    }
    return t;
}

std::vector<VolumeSlice> SplitVolume(const std::string& path, std::vector<std::string>* problems,
                                     int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Kept whole: the scan says why it cannot be read, and what to do, as for any volume.
        if (error) *error = errno;
        return {VolumeSlice{}};
    }
    std::uint64_t size = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    std::vector<VolumeSlice> out;
    std::uint8_t sector[512];
    // A file system at the very start (a "superfloppy") is the whole volume, whatever follows.
    if (size < 512 || !ReadFully(fd, sector, sizeof sector, 0) ||
        BootSectorKind(core::Bytes(sector, 512)) != 0) {
        ::close(fd);
        return {VolumeSlice{}};
    }
    const PartitionTable t = ReadPartitionTable(fd, size);
    ::close(fd);
    if (problems) problems->insert(problems->end(), t.Problems.begin(), t.Problems.end());
    for (const Partition& p : t.Partitions)
        if (p.Kind != 0) out.push_back(VolumeSlice{p.Offset, p.Length, p.Number});
    if (out.empty()) {
        if (problems && !t.Scheme.empty()) problems->push_back("no partition holds FAT, exFAT or NTFS");
        out.push_back(VolumeSlice{});
    }
    return out;
}

std::vector<char> AttachVolumeArgument(char letter, const std::string& path,
                                       std::vector<std::string>* problems, int* error) {
    std::vector<char> letters;
    for (const VolumeSlice& s : SplitVolume(path, problems, error)) {
        const char l = letters.empty() && letter ? letter : NextFreeLetter();
        if (!l) break;
        if (s.Partition == 0 && s.Offset == 0 && s.Length == 0)
            AttachVolume(l, path);
        else
            AttachPartition(l, path, s.Offset, s.Length, s.Partition, s.Offset);
        letters.push_back(l);
    }
    return letters;
}

} // namespace kv::volume
