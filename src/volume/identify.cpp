#include "volume/identify.h"

#include "core/tables.h"
#include "volume/source.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::volume {

namespace {

bool IsBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// True when the first MiB of `path` (or all of it, when shorter) holds only zero bytes.
bool StartsWithZerosOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> buf(1 << 20);
    ssize_t n;
    do
        n = ::pread(fd, buf.data(), buf.size(), 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n >= 0 && std::all_of(buf.begin(), buf.begin() + n, [](char c) { return c == 0; });
}

// What to do about a volume that could not be opened or read, by the system's error number.
std::string Remedy(int error, bool blockDevice) {
    switch (error) {
    case EACCES:
    case EPERM:
        if (::geteuid() == 0)
            return "Root may not read it either here: a sandbox or security module refuses.";
        return blockDevice ? "Reading a disk needs root (sudo), membership of the disk group, or the "
                             "window's request for access through the system."
                           : "Reading this file needs read permission on it (see ls -l), or root.";
    case EBUSY:
        return "Another program holds the device: close it, or unmount the device, and try again.";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return blockDevice ? "The device is gone: plug it in again and look up its name with lsblk."
                           : "Check the path.";
    case ENOMEDIUM:
        return "Insert the card or disk.";
    case EIO:
        return "The medium cannot be read there: image it with ddrescue and scan the image.";
    default:
        return {};
    }
}

// A hint for contents that hold a file system one layer down.
std::string ContentHint(const std::string& what, const std::string& path) {
    if (what.ends_with("partition table")) {
        const std::string part = FirstPartitionName(path);
        if (!part.empty()) return what + ": give a partition, e.g. " + part;
        return what +
               ": attach the image with losetup -r -P -f --show and give a partition, e.g. /dev/loop0p1";
    }
    if (what == "crypto_LUKS") return what + ": unlock it with cryptsetup open and give /dev/mapper/NAME";
    if (what == "LVM2_member") return what + ": activate it (vgchange -ay) and give a logical volume";
    if (what == "linux_raid_member") return what + ": give the assembled array, e.g. /dev/md0";
    if (what == "ambiguous") return "several file-system signatures that disagree";
    if (what.empty()) return "no file system or partition table that libblkid knows";
    return what;
}

} // namespace

std::string IdentifyContent(const std::string& path) {
    if (path.empty()) return {};
    blkid_probe pr = blkid_new_probe_from_filename(path.c_str());
    if (!pr) return {};
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(pr, 1);
    const int rc = blkid_do_safeprobe(pr);
    std::string what;
    const char* v = nullptr;
    if (rc == 0) {
        // A partition table describes a whole disk better than a signature inside it.
        if (blkid_probe_lookup_value(pr, "PTTYPE", &v, nullptr) == 0 && v)
            what = std::string(v) + " partition table";
        else if (blkid_probe_lookup_value(pr, "TYPE", &v, nullptr) == 0 && v)
            what = v;
    } else if (rc == -2) {
        what = "ambiguous";
    }
    blkid_free_probe(pr);
    if (what.empty() && rc == 1 && StartsWithZerosOnly(path)) what = "empty";
    return what;
}

std::string FirstPartitionName(const std::string& diskPath) {
    if (diskPath.empty() || !IsBlockDevice(diskPath)) return {};
    // Names that end in a digit put "p" before the partition number (nvme0n1p1, mmcblk0p1, loop0p1).
    return diskPath + (std::isdigit(static_cast<unsigned char>(diskPath.back())) ? "p1" : "1");
}

std::vector<std::string> ExplainUnreadable(char letter, int fsKind) {
    const auto entry = FindVolume(letter);
    const std::string path = entry ? entry->Path : std::string();
    const std::string head = core::DriveRoot(letter) + (path.empty() ? "" : " " + path) + ": ";
    const bool blockDevice = IsBlockDevice(path);

    auto failed = [&](int error) {
        std::string line = head + std::strerror(error) + ".";
        if (const std::string r = Remedy(error, blockDevice); !r.empty()) line += " " + r;
        return std::vector<std::string>{line};
    };
    int error = 0;
    const auto handle = OpenVolumeHandle(letter, error);
    if (!handle) return failed(error);
    std::vector<char> start(1 << 20);
    errno = 0;
    const ssize_t n = handle->ReadAt(start.data(), start.size(), 0);
    if (n < 0) return failed(errno ? errno : EIO);
    if (n == 0) return {head + "empty (0 bytes)" + (blockDevice ? "; is the card or disk inserted?" : "")};

    if (fsKind == core::kFsOther) {
        std::string what = IdentifyContent(path);
        if (what.empty() && std::all_of(start.begin(), start.begin() + n, [](char c) { return c == 0; }))
            what = "empty";
        return {head + "not a FAT or NTFS volume: " + ContentHint(what, path)};
    }
    const char* kind = fsKind == core::kFsNtfs ? "NTFS" : fsKind == core::kFsExfat ? "exFAT" : "FAT";
    return {head + kind + " was recognised, but its structures could not be read (damaged?)"};
}

} // namespace kv::volume
