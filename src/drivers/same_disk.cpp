/*
 * Decides whether an undelete target shares a physical disk with the volumes of the checked
 * records. TargetOnSourceDrive finds the device of the target's nearest existing folder. For each
 * drive letter among the checked records, it compares that device with the volume's own device,
 * then compares the whole disks under both. UnderlyingDisks finds those disks by walking the sysfs
 * slaves/ entries down from a device and mapping each device with no slaves to its whole disk
 * through WholeDisk.
 */
#include "drivers/same_disk.h"

#include "core/tables.h"
#include "core/text.h"
#include "volume/source.h"

#include <blkid/blkid.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace kv::drivers {

namespace fs = std::filesystem;

namespace {

// A "MAJOR:MINOR" file of sysfs; false when there is none.
bool ReadDevNumber(const fs::path& file, dev_t& dev) {
    std::ifstream in(file);
    unsigned ma = 0, mi = 0;
    char colon = 0;
    // Both numbers and a colon between them must parse, e.g. "8:1" gives makedev(8, 1).
    if (!(in >> ma >> colon >> mi) || colon != ':') return false;
    dev = makedev(ma, mi);
    return true;
}

} // namespace

dev_t WholeDisk(dev_t dev) {
    dev_t disk = 0;
    // When libblkid fails or yields 0, the device itself is taken as the whole disk.
    return blkid_devno_to_wholedisk(dev, nullptr, 0, &disk) == 0 && disk != 0 ? disk : dev;
}

std::set<dev_t> UnderlyingDisks(dev_t dev, const std::string& sysRoot, dev_t (*wholeDisk)(dev_t)) {
    std::set<dev_t> disks, seen;
    std::vector<dev_t> todo{dev};
    while (!todo.empty()) {
        const dev_t d = todo.back();
        todo.pop_back();
        // Each device is expanded once, even when two branches reach the same device below.
        if (!seen.insert(d).second) continue;
        const fs::path slaves = fs::path(sysRoot) / "dev/block" /
                                (std::to_string(major(d)) + ":" + std::to_string(minor(d))) / "slaves";
        std::error_code ec;
        bool stacked = false;
        // With an error code, a missing slaves directory, as for a plain partition, is an empty
        // loop instead of an exception.
        for (const auto& e : fs::directory_iterator(slaves, ec)) {
            dev_t below = 0;
            if (ReadDevNumber(e.path() / "dev", below)) {
                todo.push_back(below);
                stacked = true;
            }
        }
        // Only devices with no readable slaves count as leaves; a device-mapper device over sda1
        // yields the whole disk of sda1.
        if (!stacked) disks.insert(wholeDisk(d));
    }
    return disks;
}

bool TargetOnSourceDrive(std::int32_t count, const std::string& target) {
    // An empty target, or one beginning with "\", is never counted as on a source drive.
    if (target.empty() || target[0] == '\\') return false;
    // The nearest existing folder of the target tells which file system it is on.
    fs::path p = fs::absolute(target);
    struct stat st {};
    // If not even the root can be stat'ed, the answer is false.
    while (::stat(p.c_str(), &st) != 0) {
        if (!p.has_parent_path() || p.parent_path() == p) return false;
        p = p.parent_path();
    }
    const std::set<dev_t> targetDisks = UnderlyingDisks(st.st_dev);
    std::set<char> checkedLetters;
    // The loop is bounded by both `count` and FileCount.
    for (std::int32_t i = 0; i < count && i < core::FileCount; ++i)
        if (core::FileTable[i].Checked == 1) checkedLetters.insert(core::FileTable[i].DriveLetter);
    for (const char letter : checkedLetters) {
        // Letters that still match the old form: a target given as "D:\..." on drive d.
        if (core::UpperAscii(target[0]) == core::UpperAscii(letter) && target.size() > 1 && target[1] == ':')
            return true;
        auto v = volume::FindVolume(letter);
        struct stat vs {};
        // A letter whose volume is unknown, has no path or is not a block device is skipped.
        if (!v || v->Path.empty() || ::stat(v->Path.c_str(), &vs) != 0 || !S_ISBLK(vs.st_mode)) continue;
        // This is the direct case, where the target's file system is the volume itself.
        if (vs.st_rdev == st.st_dev) return true;
        for (const dev_t disk : UnderlyingDisks(vs.st_rdev))
            if (targetDisks.contains(disk)) return true;
    }
    return false;
}

} // namespace kv::drivers
