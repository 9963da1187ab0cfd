#include "drivers/same_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kv::drivers {
namespace {

namespace fs = std::filesystem;

// Whole disks of the stand-in sysfs below: partitions 8:1, 8:2 of sda (8:0), 8:17 of sdb (8:16).
dev_t FakeWholeDisk(dev_t d) {
    return makedev(major(d), minor(d) & ~0xFu);
}

// A stand-in /sys: dev/block/MAJ:MIN/slaves/NAME/dev holds the number of each device below.
class SameDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kv-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void Slave(const char* dev, const char* name, const char* below) {
        const fs::path p = root_ / "dev/block" / dev / "slaves" / name;
        fs::create_directories(p);
        std::ofstream(p / "dev") << below << "\n";
    }
    std::set<dev_t> Disks(unsigned ma, unsigned mi) {
        return UnderlyingDisks(makedev(ma, mi), root_.string(), FakeWholeDisk);
    }
    fs::path root_;
};

TEST_F(SameDiskTest, PartitionsAndStacksLeadToTheirDisks) {
    // LUKS (253:1) on LVM (253:0) spanning sda2 and sdb1; an MD array (9:0) on sda1.
    Slave("253:1", "dm-0", "253:0");
    Slave("253:0", "sda2", "8:2");
    Slave("253:0", "sdb1", "8:17");
    Slave("9:0", "sda1", "8:1");
    EXPECT_EQ(Disks(8, 2), (std::set<dev_t>{makedev(8, 0)})) << "a partition: its disk";
    EXPECT_EQ(Disks(8, 0), (std::set<dev_t>{makedev(8, 0)})) << "a whole disk: itself";
    EXPECT_EQ(Disks(253, 1), (std::set<dev_t>{makedev(8, 0), makedev(8, 16)})) << "LUKS on LVM on two disks";
    EXPECT_EQ(Disks(9, 0), (std::set<dev_t>{makedev(8, 0)})) << "MD on a partition";
}

TEST_F(SameDiskTest, ALoopInTheStackEnds) {
    Slave("253:0", "dm-1", "253:1");
    Slave("253:1", "dm-0", "253:0");
    EXPECT_TRUE(Disks(253, 0).empty());
}

} // namespace
} // namespace kv::drivers
