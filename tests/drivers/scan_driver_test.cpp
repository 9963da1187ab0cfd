#include "drivers/scan_driver.h"

#include "browse/trees.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "support/recording_host.h"
#include "support/recovery_state.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv::drivers {
namespace {

using namespace core;

constexpr const char* kFat12 = KV_TEST_DATA "/fat12.img";

class ScanDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedLanguage_ = Settings().Language;
        Settings().Language = kEnglishBase;
        InstallEngines();
        volume::DetachAllVolumes();
        DriveTable.clear();
        StopRequested = false;
    }
    void TearDown() override {
        SetHost(&host_);
        test::ResetRecoveryState();
        Settings().Language = savedLanguage_;
    }

    // Rebuilds the drive table from the attached volumes and ticks every drive.
    static void DiscoverAndTickAll() {
        volume::DiscoverDrives(false);
        for (auto& d : DriveTable)
            d.Ticked = true;
    }
    // Name and quality of every record of one drive, in table order.
    static std::vector<std::pair<std::string, int>> RecordsOf(char letter) {
        std::vector<std::pair<std::string, int>> out;
        for (std::int32_t i = 0; i < FileCount; ++i)
            if (FileTable[i].DriveLetter == letter)
                out.emplace_back(Text(FileTable[i].Name), FileTable[i].Quality);
        return out;
    }

    test::RecordingHost host_;
    std::int32_t savedLanguage_ = 0;
};

class StopOnPump final : public Host {
  public:
    void PumpEvents() override { StopRequested = true; }
};

TEST_F(ScanDriverTest, RescanWithNothingTickedLeavesNothingOfTheLastScan) {
    volume::AttachVolume('c', kFat12);
    DiscoverAndTickAll();
    browse::TreeNode first = browse::MakeRoot();
    ASSERT_TRUE(ScanAll(first));
    ASSERT_GT(FileCount, 0);
    ASSERT_GT(DriveTable[0].FolderCount, 0);
    ASSERT_GT(ClusterNodeCount(), 0u);

    DriveTable[0].Ticked = false;
    host_.Lines.clear();
    browse::TreeNode again = browse::MakeRoot();
    EXPECT_FALSE(ScanAll(again));
    EXPECT_TRUE(host_.Lines.empty());
    EXPECT_TRUE(again.Children.empty());
    EXPECT_EQ(FileCount, 0);
    EXPECT_EQ(DriveTable[0].FolderCount, 0);
    EXPECT_FALSE(DriveTable[0].Folders.Exists());
    EXPECT_EQ(ClusterNodeCount(), 0u);
}

// Drive c is unscannable (kind 0) or NTFS, drive d FAT: each gets its start and end lines, the
// conflict pass runs after the FAT drive only, and an unscannable drive does not stop the next.
TEST_F(ScanDriverTest, EachDriveGetsItsLinesAndOnlyFatDrivesTheConflictPass) {
    const std::string ntfs = KV_PUBLIC_DATA "/dftt-07-ntfs-undel/7-ntfs-undel.dd";
    struct Case {
        bool ntfs;
        std::vector<std::string> lines;
        std::vector<std::int32_t> unreadable;
    };
    const Case cases[] = {
        {false,
         {"Scan C:\\ ...", "ERROR: Drive Error", "C:\\: not a FAT or NTFS volume: empty", "Scan D:\\ ...",
          "End scan D:\\", "Optimizing..."},
         {0}},
        {true, {"Scan C:\\ ...", "End scan C:\\", "Scan D:\\ ...", "End scan D:\\", "Optimizing..."}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ntfs ? "NTFS" : "kind 0");
        volume::DetachAllVolumes();
        if (c.ntfs)
            volume::AttachVolume('c', ntfs);
        else
            volume::AttachMemoryVolume('c', std::make_shared<const std::vector<std::uint8_t>>(2u << 20, 0));
        volume::AttachVolume('d', kFat12);
        DiscoverAndTickAll();
        ASSERT_EQ(DriveTable.size(), 2u);
        ASSERT_EQ(DriveTable[0].FsKind, c.ntfs ? kFsNtfs : kFsOther);
        host_.Lines.clear();
        browse::TreeNode root = browse::MakeRoot();
        std::vector<std::int32_t> unreadable;

        EXPECT_TRUE(ScanAll(root, &unreadable));
        EXPECT_EQ(host_.Texts(), c.lines);
        EXPECT_EQ(unreadable, c.unreadable);
        ASSERT_EQ(root.Children.size(), 2u); // an unscannable drive keeps its node, without folders
        EXPECT_EQ(root.Children[0].Children.empty(), !c.ntfs);
        EXPECT_FALSE(root.Children[1].Children.empty());
        EXPECT_EQ(RecordsOf('d').size(), 6u);
        EXPECT_EQ(RecordsOf('c').empty(), !c.ntfs);
    }
}

// The conflict pass after each FAT drive looks only at that drive's records: the same image on
// two letters gives each letter exactly the qualities it gets when scanned alone.
TEST_F(ScanDriverTest, TwoFatDrivesKeepTheirOwnConflictPass) {
    volume::AttachVolume('c', kFat12);
    DiscoverAndTickAll();
    browse::TreeNode alone = browse::MakeRoot();
    ASSERT_TRUE(ScanAll(alone));
    const auto expected = RecordsOf('c');
    ASSERT_EQ(expected.size(), 6u);

    volume::AttachVolume('d', kFat12);
    DiscoverAndTickAll();
    browse::TreeNode both = browse::MakeRoot();
    ASSERT_TRUE(ScanAll(both));
    EXPECT_EQ(FileCount, 12); // nothing of the first scan is left over
    EXPECT_EQ(RecordsOf('c'), expected);
    EXPECT_EQ(RecordsOf('d'), expected);
}

TEST_F(ScanDriverTest, StopDuringTheFirstDriveSkipsTheSecond) {
    volume::AttachVolume('c', kFat12);
    volume::AttachVolume('d', kFat12);
    DiscoverAndTickAll();
    StopOnPump stopper;
    SetHost(&stopper);
    browse::TreeNode root = browse::MakeRoot();

    EXPECT_TRUE(ScanAll(root));
    EXPECT_EQ(host_.Texts(),
              (std::vector<std::string>{"Scan C:\\ ...", "Process interrupted", "Optimizing..."}));
    EXPECT_EQ(root.Children.size(), 1u);
    EXPECT_TRUE(RecordsOf('d').empty());
}

} // namespace
} // namespace kv::drivers
