#include "volume/discovery.h"

#include "core/bytes.h"
#include "core/tables.h"
#include "core/text.h"
#include "volume/source.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kv::volume {

namespace fs = std::filesystem;

namespace {

std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return std::string(core::TrimText(s));
}

bool Offered(const std::string& name, const fs::path& sys) {
    for (const char* skip : {"ram", "zram", "sr", "fd", "nbd"})
        if (name.starts_with(skip)) return false;
    if (name.starts_with("loop")) {
        // A loop device counts only while it holds an image.
        fs::path disk = fs::exists(sys / "partition") ? sys.parent_path() : sys;
        return !ReadLine(disk / "loop" / "backing_file").empty();
    }
    return true;
}

// The file-system type udev recorded for a device (readable without root).
std::pair<std::string, std::string> UdevFsType(const std::string& devPath) {
    struct stat st {};
    if (::stat(devPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    std::ifstream in("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)));
    std::string line, type, version;
    while (std::getline(in, line)) {
        if (line.starts_with("E:ID_FS_TYPE=")) type = line.substr(13);
        if (line.starts_with("E:ID_FS_VERSION=")) version = line.substr(16);
    }
    return {type, version};
}

std::pair<std::string, std::string> BlkidFsType(const std::string& path) {
    std::string type, version;
    blkid_probe pr = blkid_new_probe_from_filename(path.c_str());
    if (!pr) return {};
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    if (blkid_do_safeprobe(pr) == 0) {
        const char* v = nullptr;
        if (blkid_probe_lookup_value(pr, "TYPE", &v, nullptr) == 0 && v) type = v;
        if (blkid_probe_lookup_value(pr, "VERSION", &v, nullptr) == 0 && v) version = v;
    }
    blkid_free_probe(pr);
    return {type, version};
}

std::string WindowsFsName(const std::string& type, const std::string& version) {
    if (type == "vfat" || type == "msdos") return version == "FAT32" ? "FAT32" : "FAT";
    if (type == "ntfs" || type == "ntfs3") return "NTFS";
    return type;
}

} // namespace

std::vector<BlockDevice> ListBlockDevices() {
    std::vector<BlockDevice> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/block", ec)) {
        const std::string name = e.path().filename().string();
        const fs::path sys = fs::canonical(e.path(), ec);
        if (ec || !Offered(name, sys)) continue;
        const fs::path disk = fs::exists(sys / "partition") ? sys.parent_path() : sys;
        BlockDevice d;
        d.Path = "/dev/" + name;
        d.Removable = ReadLine(disk / "removable") == "1";
        d.Bytes = std::atoll(ReadLine(sys / "size").c_str()) * 512;
        if (d.Bytes / 1048576 > 0) out.push_back(d);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    return out;
}

std::uint8_t FsKindFromName(std::string_view name) {
    const std::string up = core::UpperAscii(name);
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
        if (b.substr(82, 5) == "FAT32") return "FAT32";
        if (b.substr(54, 3) == "FAT") return "FAT";
        return {};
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
            AttachVolume(l, d.Path);
        }
    }

    core::DriveTable.clear();
    for (const auto& v : AttachedVolumes()) {
        core::TDriveInfo d;
        d.Letter = v.Letter;
        std::int64_t bytes = 0;
        if (v.Memory) {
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
        if (bytes / 1048576 <= 0) continue; // no medium, or smaller than 1 MB
        d.SizeMB = static_cast<double>(bytes / 1048576);
        d.Ticked = v.Letter == 'c' || ticked.contains(v.Letter);
        d.TotalBytes = bytes;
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
