// Drives that come and go, and the window staying usable with bad input: a volume vanishing
// during a scan or a batch, a damaged volume, a damaged picture, a target that cannot be written.
#include "ui_fixture.h"

#include "ui/skin.h"

#include "support/fat_builder.h"

#include "core/catalog.h"
#include "ui/file_list_model.h"
#include "ui/tree_model.h"
#include "volume/source.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <fstream>

namespace {

using namespace kv;
using kv::test::UiTest;

constexpr std::uint32_t kBigFileBytes = 6 * 1024 * 1024;

// A FAT16 volume with a deleted 6 MiB file, a deleted damaged PNG and a deleted text file.
std::shared_ptr<std::vector<std::uint8_t>> MixedVolume() {
    kv::test::FatParams p;
    p.SectorsPerCluster = 8;
    p.RootEntries = 64;
    p.TotalSectors = 20000;
    kv::test::FatImage img(p);
    const std::uint32_t clusterBytes = img.ClusterBytes();
    const std::uint32_t bigClusters = kBigFileBytes / clusterBytes;
    for (std::uint32_t c = 2; c < 2 + bigClusters; ++c)
        img.Stamp(c);
    img.Add(img.Root(), kv::test::File("BIG.BIN", 2, kBigFileBytes));
    // A PNG signature and a header chunk of nonsense.
    const std::uint32_t png = 2 + bigClusters;
    const std::uint8_t head[] = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                 13,   'I',  'H', 'D', 'R',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 9,   9,   9,    9,    9,    1,    2,    3};
    std::copy(std::begin(head), std::end(head), img.ClusterData(png));
    img.Add(img.Root(), kv::test::File("BROKEN.PNG", png, 600));
    const std::uint32_t text = png + 1;
    const char words[] = "hello from the mixed volume\n";
    std::copy(std::begin(words), std::end(words) - 1, img.ClusterData(text));
    img.Add(img.Root(), kv::test::File("NOTE.TXT", text, sizeof words - 1));
    return std::make_shared<std::vector<std::uint8_t>>(img.Bytes);
}

class DevicesTest : public UiTest {
  protected:
    static void Scan(ui::Ttool& tool) { QTest::mouseClick(Find(&tool, "tbScan"), Qt::LeftButton); }
    // The row of a file by its name without the first letter, which a deleted FAT entry loses.
    static int RowOf(ui::Ttool& tool, const char* tail) {
        auto& m = tool.ListModel();
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.data(m.index(r, 0), Qt::DisplayRole).toString().endsWith(QLatin1String(tail))) return r;
        return -1;
    }
    static browse::TDeviceEvent Event(const std::string& letters) {
        return {letters, browse::DriveNamesOf(letters)};
    }
};

TEST_F(DevicesTest, ADriveArrivingBeforeAnyScanIsTickedAtOnce) {
    ui::Ttool tool;
    tool.show();
    EXPECT_TRUE(core::DriveTable.empty());
    volume::AttachMemoryVolume('e', MixedVolume());
    tool.OnDeviceArrival(Event("E"));
    EXPECT_TRUE(Logged(tool, "Drive connected: E:"));
    ASSERT_EQ(core::DriveTable.size(), 1u);
    EXPECT_TRUE(core::DriveTable[0].Ticked);
    ASSERT_EQ(tool.DriveTree().Children.size(), 1u);
    EXPECT_EQ(tool.DriveTree().Children[0].StatePicture, browse::kStateTicked);
    EXPECT_TRUE(prompts.Questions.empty());
}

TEST_F(DevicesTest, ADriveArrivingAfterAScanIsOfferedForARescan) {
    volume::AttachMemoryVolume('c', MixedVolume());
    ui::Ttool tool;
    tool.show();
    Scan(tool);
    ASSERT_EQ(core::FileCount, 3);
    volume::AttachMemoryVolume('e', MixedVolume());
    tool.OnDeviceArrival(Event("E"));
    EXPECT_EQ(tool.Arrival().ArrivalCountdown(), 15);
    for (int i = 0; i < 15; ++i)
        tool.Timer1Timer();
    prompts.Answers = {true};
    QCoreApplication::processEvents(); // the posted question
    ASSERT_EQ(prompts.Questions.size(), 1u);
    EXPECT_EQ(prompts.Questions[0].Caption, "New Storage Device");
    EXPECT_EQ(prompts.Questions[0].Text,
              "A new mass storage device has been detected. Do you wish to rescan?");
    EXPECT_EQ(core::FileCount, 6); // both drives scanned again
    EXPECT_TRUE(Logged(tool, "End scan E:\\"));
}

TEST_F(DevicesTest, ARemovedDriveLeavesTheTreeAndTheList) {
    volume::AttachMemoryVolume('c', MixedVolume());
    volume::AttachMemoryVolume('d', MixedVolume());
    ui::Ttool tool;
    tool.show();
    core::DriveTable[1].Ticked = true;
    Scan(tool);
    ASSERT_EQ(tool.ListModel().rowCount(), 6);
    tool.OnDeviceRemoval(Event("D"));
    EXPECT_TRUE(Logged(tool, "Drive removed: D:"));
    EXPECT_EQ(tool.DriveTree().Children.size(), 1u);
    EXPECT_EQ(tool.ListModel().rowCount(), 3);
}

TEST_F(DevicesTest, AVolumeVanishingDuringAScanIsLoggedAtOnceAndAppliedAfter) {
    volume::AttachMemoryVolume('c', MixedVolume());
    volume::AttachMemoryVolume('d', MixedVolume());
    ui::Ttool tool;
    tool.show();
    core::DriveTable[1].Ticked = true;
    tool.DriveTree() = browse::BuildDriveTree(false);
    bool removedWhileBusy = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tool.ScanBusy() || !Logged(tool, "Scan D:\\")) return;
        volume::DetachVolume('d');
        tool.OnDeviceRemoval(Event("D"));
        removedWhileBusy = Logged(tool, "Drive removed: D:") && core::DriveTable.size() == 2;
        poll.stop();
    });
    poll.start(0);
    Scan(tool);
    EXPECT_TRUE(removedWhileBusy);
    EXPECT_FALSE(tool.ScanBusy());
    EXPECT_EQ(core::DriveTable.size(), 1u);
    EXPECT_EQ(tool.DriveTree().Children.size(), 1u);
    // Only C's files are listed; the window is idle and usable.
    for (int r = 0; r < tool.ListModel().rowCount(); ++r)
        EXPECT_EQ(core::FileTable[tool.ListModel().RecordAt(r)].DriveLetter, 'c');
    EXPECT_TRUE(Find(&tool, "tbScan")->isEnabled());
}

TEST_F(DevicesTest, AVolumeVanishingDuringAnUndeleteEndsTheBatchCleanly) {
    volume::AttachMemoryVolume('c', MixedVolume());
    ui::Ttool tool;
    tool.show();
    Scan(tool);
    const std::string target = kv::test::TempDir() + "/vanish";
    std::filesystem::remove_all(target);
    core::Settings().TargetFolder = target;
    Action(&tool, "SelectAllFiles")->trigger();
    bool removedWhileBusy = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tool.UndeleteBusy()) return;
        volume::DetachVolume('c');
        tool.OnDeviceRemoval(Event("C"));
        removedWhileBusy = core::DriveTable.size() == 1;
        poll.stop();
    });
    poll.start(0);
    QTest::mouseClick(Find(&tool, "tbUndelete"), Qt::LeftButton);
    EXPECT_TRUE(removedWhileBusy);
    EXPECT_FALSE(tool.UndeleteBusy());
    EXPECT_TRUE(Logged(tool, "Drive removed: C:"));
    EXPECT_TRUE(core::DriveTable.empty());
    EXPECT_EQ(tool.ListModel().rowCount(), 0);
    EXPECT_EQ(core::CheckedTotal, 0);
    EXPECT_TRUE(Find(&tool, "tbScan")->isEnabled());
}

TEST_F(DevicesTest, ADamagedVolumeIsReportedAndTheWindowStaysIdle) {
    const std::string zeros = kv::test::TempDir() + "/zeros.img";
    std::ofstream(zeros, std::ios::binary) << std::string(2 << 20, '\0');
    // The FAT demo cut to 2 MB: its boot sector claims far more than there is.
    const std::string cut = kv::test::TempDir() + "/cut.img";
    std::filesystem::copy_file(kv::test::DemoImage("fat32"), cut,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, 2 << 20);
    ui::Ttool tool;
    tool.show();
    tool.AttachStartupVolumes({zeros, cut});
    ASSERT_EQ(core::DriveTable.size(), 2u);
    Scan(tool);
    EXPECT_FALSE(tool.ScanBusy());
    EXPECT_TRUE(Logged(tool, "ERROR: Drive Error"));
    EXPECT_TRUE(Find(&tool, "tbScan")->isEnabled());
    EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption(), "Start Scan");
    // Scanning again works the same way.
    Scan(tool);
    EXPECT_FALSE(tool.ScanBusy());
}

TEST_F(DevicesTest, ADamagedPictureSaysSoAndTheNextPreviewWorks) {
    volume::AttachMemoryVolume('c', MixedVolume());
    ui::Ttool tool;
    tool.show();
    Scan(tool);
    const int broken = RowOf(tool, "ROKEN.PNG");
    ASSERT_GE(broken, 0);
    tool.PreviewRow(broken);
    auto* status = Find<QLabel>(&tool, "PreviewStatus");
    auto* image = Find<QLabel>(&tool, "Image1");
    // Either the previewer drew its "corrupted" line or the preview failed with its text.
    EXPECT_TRUE((!status->isVisible() && !image->pixmap().isNull()) ||
                status->text() == "Invalid or corrupt data")
        << status->text().toStdString();
    EXPECT_FALSE(preview::PreviewBusy);
    tool.PreviewRow(RowOf(tool, "OTE.TXT"));
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(image->pixmap().isNull());
    tool.PreviewRow(RowOf(tool, "IG.BIN"));
    EXPECT_EQ(status->text(), "File too large to be previewed");
}

TEST_F(DevicesTest, ATargetThatCannotBeWrittenIsReportedForEachFile) {
    volume::AttachMemoryVolume('c', MixedVolume());
    ui::Ttool tool;
    tool.show();
    Scan(tool);
    const std::string file = kv::test::TempDir() + "/plain-file";
    std::ofstream(file) << "x";
    core::Settings().TargetFolder = file + "/out";
    const int note = RowOf(tool, "OTE.TXT");
    tool.List().ClickCell(note, 0, false);
    QTest::mouseClick(Find(&tool, "tbUndelete"), Qt::LeftButton);
    EXPECT_FALSE(tool.UndeleteBusy());
    EXPECT_TRUE(Logged(tool, "Error: "));
    EXPECT_TRUE(Logged(tool, "End undelete"));
    EXPECT_TRUE(Find(&tool, "tbUndelete")->isEnabled());
    EXPECT_TRUE(Find(&tool, "AdvListView")->isEnabled());
}

} // namespace
