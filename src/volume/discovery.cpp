#include "volume/discovery.h"

#include "core/bytes.h"
#include "core/tables.h"
#include "core/text.h"
#include "volume/partitions.h"
#include "volume/source.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <filesystem>
#include <libudev.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kv::volume {

namespace {

// One udev context for the process; discovery runs on one thread.
udev* Udev() {
    static udev* u = udev_new();
    return u;
}

std::string Attr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? std::string(core::TrimText(v)) : std::string();
}

std::string Property(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_property_value(dev, name) : nullptr;
    return v ? std::string(v) : std::string();
}

// The disk a block device belongs to: itself, or the disk of a partition (not referenced).
udev_device* DiskOf(udev_device* dev) {
    const char* type = udev_device_get_devtype(dev);
    if (type && std::string_view(type) == "partition")
        return udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
    return dev;
}

bool Offered(udev_device* dev) {
    const std::string name = udev_device_get_sysname(dev);
    for (const char* skip : {"ram", "zram", "sr", "fd", "nbd"})
        if (name.starts_with(skip)) return false;
    // A loop device counts only while it holds an image.
    if (name.starts_with("loop")) return !Attr(DiskOf(dev), "loop/backing_file").empty();
    return true;
}

// The udev device of a block device node; null for anything else.
udev_device* DeviceOfNode(const std::string& devPath) {
    struct stat st {};
    if (!Udev() || ::stat(devPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return nullptr;
    return udev_device_new_from_devnum(Udev(), 'b', st.st_rdev);
}

// What udev knows of a block device: its file-system type and version, readable without root
// (empty where udev has no database, e.g. in a container).
std::pair<std::string, std::string> UdevFsType(const std::string& devPath) {
    udev_device* dev = DeviceOfNode(devPath);
    if (!dev) return {};
    std::pair<std::string, std::string> r{Property(dev, "ID_FS_TYPE"), Property(dev, "ID_FS_VERSION")};
    udev_device_unref(dev);
    return r;
}

std::string BlkidValue(const std::string& path, const char* name) {
    blkid_probe pr = blkid_new_probe_from_filename(path.c_str());
    if (!pr) return {};
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_LABEL);
    std::string value;
    const char* v = nullptr;
    if (blkid_do_safeprobe(pr) == 0 && blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 && v) value = v;
    blkid_free_probe(pr);
    return value;
}

std::pair<std::string, std::string> BlkidFsType(const std::string& path) {
    return {BlkidValue(path, "TYPE"), BlkidValue(path, "VERSION")};
}

// Vendor and model of a disk as its driver reports them (SCSI, USB, ATA), else udev's model.
std::string ModelOf(udev_device* disk) {
    const std::string model = Attr(disk, "device/model");
    if (model.empty()) {
        std::string m = Property(disk, "ID_MODEL");
        std::replace(m.begin(), m.end(), '_', ' ');
        return m;
    }
    const std::string vendor = Attr(disk, "device/vendor");
    return vendor.empty() || vendor == "ATA" ? model : vendor + " " + model;
}

BlockDevice Describe(udev_device* dev) {
    udev_device* disk = DiskOf(dev);
    BlockDevice d;
    d.Path = udev_device_get_devnode(dev) ? udev_device_get_devnode(dev) : "";
    d.Removable = Attr(disk, "removable") == "1";
    d.Bytes = std::atoll(Attr(dev, "size").c_str()) * 512;
    d.Model = ModelOf(disk);
    d.Label = Property(dev, "ID_FS_LABEL");
    if (disk != dev) {
        d.Partition = std::atoi(Attr(dev, "partition").c_str());
        d.Start = std::atoll(Attr(dev, "start").c_str()) * 512;
    }
    return d;
}

// A whole disk the kernel has split into partitions (sdb with sdb1, sdb2): its partitions are
// offered in its place.
bool HasKernelPartitions(udev_device* dev) {
    const char* type = udev_device_get_devtype(dev);
    const char* sys = udev_device_get_syspath(dev);
    if (!type || std::string_view(type) != "disk" || !sys) return false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sys, ec))
        if (std::filesystem::exists(e.path() / "partition", ec)) return true;
    return false;
}

// The file-system name of a kind, in the Windows form.
std::string KindFsName(std::uint8_t kind) {
    switch (kind) {
    case core::kFsFat:
        return "FAT";
    case core::kFsFat32:
        return "FAT32";
    case core::kFsNtfs:
        return "NTFS";
    case core::kFsExfat:
        return "exFAT";
    default:
        return {};
    }
}

// Letters that drive discovery gave to block devices it found; letters named by the user
// (images, devices on the command line or opened in the window) are not among them.
std::map<char, std::string>& Discovered() {
    static std::map<char, std::string> s;
    return s;
}

std::string WindowsFsName(const std::string& type, const std::string& version) {
    if (type == "vfat" || type == "msdos") return version == "FAT32" ? "FAT32" : "FAT";
    if (type == "ntfs" || type == "ntfs3") return "NTFS";
    if (type == "exfat") return "exFAT";
    return type;
}

} // namespace

std::vector<BlockDevice> ListBlockDevices() {
    std::vector<BlockDevice> out;
    if (!Udev()) return out;
    udev_enumerate* en = udev_enumerate_new(Udev());
    if (!en) return out;
    udev_enumerate_add_match_subsystem(en, "block");
    udev_enumerate_scan_devices(en);
    udev_list_entry* e = nullptr;
    udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(Udev(), udev_list_entry_get_name(e));
        if (!dev) continue;
        if (Offered(dev) && !HasKernelPartitions(dev)) {
            BlockDevice d = Describe(dev);
            if (!d.Path.empty() && d.Bytes / 1048576 > 0) out.push_back(std::move(d));
        }
        udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    return out;
}

BlockDevice DescribeVolume(char letter) {
    BlockDevice d;
    const auto v = FindVolume(letter);
    if (!v || v->Path.empty()) return d;
    if (udev_device* dev = DeviceOfNode(v->Path)) {
        d = Describe(dev);
        udev_device_unref(dev);
    }
    d.Path = v->Path;
    if (d.Label.empty()) d.Label = BlkidValue(v->Path, "LABEL");
    return d;
}

std::uint8_t FsKindFromName(std::string_view name) {
    const std::string up = core::UpperAscii(name);
    // Checked first: "exFAT" contains "FAT", but an exFAT volume is no FAT12/16 volume.
    if (up.find("EXFAT") != std::string::npos) return core::kFsExfat;
    if (up.find("FAT32") != std::string::npos) return core::kFsFat32;
    if (up.find("FAT") != std::string::npos) return core::kFsFat;
    if (up.find("NTFS") != std::string::npos) return core::kFsNtfs;
    return core::kFsOther;
}

std::string FileSystemName(char letter) {
    auto v = FindVolume(letter);
    if (!v) return {};
    if (v->Memory) {
        // Memory volumes are test fixtures: tell FAT and NTFS apart from the boot sector alone.
        if (v->Memory->size() < 512) return {};
        std::string_view b(reinterpret_cast<const char*>(v->Memory->data()), 512);
        if (b.substr(3, 4) == "NTFS") return "NTFS";
        if (b.substr(3, 8) == "EXFAT   ") return "exFAT";
        if (b.substr(82, 5) == "FAT32") return "FAT32";
        if (b.substr(54, 3) == "FAT") return "FAT";
        return {};
    }
    if (v->Offset != 0 || v->Length != 0) {
        // A partition of an image or disk: what its own boot sector says.
        int error = 0;
        auto h = OpenVolumeHandle(letter, error);
        std::uint8_t sector[512];
        if (!h || h->ReadAt(sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) return {};
        return KindFsName(BootSectorKind(core::Bytes(sector, sizeof sector)));
    }
    auto [type, version] = UdevFsType(v->Path);
    if (type.empty()) std::tie(type, version) = BlkidFsType(v->Path);
    return WindowsFsName(type, version);
}

std::int64_t DriveClusterBytes(char letter) {
    // Read directly, not through a reader: discovery shows no messages.
    int error = 0;
    auto h = OpenVolumeHandle(letter, error);
    std::uint8_t sector[512];
    if (!h || h->ReadAt(sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) return 0;
    core::Bytes b(sector, sizeof sector);
    return static_cast<std::int64_t>(core::ReadLeOr<std::uint16_t>(b, 11, 0)) * b[13];
}

void DiscoverDrives(bool includeBlockDevices) {
    std::set<char> ticked;
    for (const auto& d : core::DriveTable)
        if (d.Ticked) ticked.insert(d.Letter);

    if (includeBlockDevices) {
        std::set<std::string> known;
        for (const auto& v : AttachedVolumes())
            known.insert(v.Path);
        for (const auto& d : ListBlockDevices()) {
            if (known.contains(d.Path)) continue;
            const char l = NextFreeLetter();
            if (!l) break;
            if (d.Partition != 0)
                AttachPartition(l, d.Path, 0, 0, d.Partition, static_cast<std::uint64_t>(d.Start));
            else
                AttachVolumeArgument(l, d.Path, nullptr); // a disk with a table the kernel has not split
            for (const auto& v : AttachedVolumes())
                if (v.Path == d.Path) Discovered()[v.Letter] = d.Path;
        }
    }

    core::DriveTable.clear();
    for (const auto& v : AttachedVolumes()) {
        core::TDriveInfo d;
        d.Letter = v.Letter;
        std::int64_t bytes = 0;
        if (v.Length != 0) {
            bytes = static_cast<std::int64_t>(v.Length);
        } else if (v.Memory) {
            bytes = static_cast<std::int64_t>(v.Memory->size());
        } else {
            struct stat st {};
            if (::stat(v.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                bytes = st.st_size;
            } else {
                for (const auto& b : ListBlockDevices())
                    if (b.Path == v.Path) bytes = b.Bytes;
            }
        }
        // Devices found here are offered from 1 MB (no medium, or too small to matter); what the
        // user named is scanned whatever its size (floppy images), and a failure is explained.
        const auto found = Discovered().find(v.Letter);
        const bool named = found == Discovered().end() || found->second != v.Path;
        if (bytes / 1048576 <= 0 && !named) continue;
        // Whole megabytes, as the drive list has always shown them.
        d.SizeMB = static_cast<double>(bytes / 1048576); // NOLINT(bugprone-integer-division)
        d.Ticked = v.Letter == 'c' || ticked.contains(v.Letter);
        d.TotalBytes = bytes;
        d.Partition = v.Partition;
        d.Offset = static_cast<std::int64_t>(v.DiskOffset);
        d.ClusterSize = static_cast<std::int32_t>(DriveClusterBytes(v.Letter));
        d.FsKind = FsKindFromName(FileSystemName(v.Letter));
        // Read directly, never through a sink: discovery shows no messages.
        int error = 0;
        if (auto vol = Volume::Open(v.Letter, error)) {
            std::uint8_t sector[512];
            const FsEngine* engine = nullptr;
            if (vol->Read(sector, sizeof sector, 0).Whole()) engine = EngineForBootSector(sector);
            if (engine) d.FsKind = engine->Kind();
            if (!engine) engine = EngineFor(d.FsKind);
            if (engine && d.FsKind != core::kFsOther)
                if (auto space = engine->ReadSpace(*vol)) {
                    d.TotalBytes = space->TotalBytes;
                    d.FreeBytes = space->FreeBytes;
                    d.ClusterSize = space->ClusterSize;
                }
        }
        core::DriveTable.push_back(std::move(d));
    }
}

} // namespace kv::volume
