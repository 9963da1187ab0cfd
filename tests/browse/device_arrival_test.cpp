#include "browse/device_arrival.h"

#include "browse/file_list.h"
#include "browse/trees.h"
#include "browse_fixture.h"
#include "support/recording_host.h"

#include <map>

namespace kv::browse::test {
namespace {

// The window's side: the drive tree it would show, its file list and the questions it posted.
class FakeWindow final : public DeviceWindow {
  public:
    void DriveTableChanged() override { Tree = BuildDriveTree(false); }
    void RefreshView() override {
        ++Refreshes;
        List.RefreshView();
    }
    void PostRescanPrompt() override { ++Prompts; }

    TreeNode Tree;
    FileList List;
    int Refreshes = 0;
    int Prompts = 0;
};

class DeviceArrivalTest : public BrowseTest {
  protected:
    void SetUp() override {
        BrowseTest::SetUp();
        // The fake notifier's world: letters with media, which discovery turns into drives
        // (keeping ticks, c always ticked), as drive discovery does.
        SetDriveDiscovery([this] {
            std::map<char, bool> ticks;
            for (const auto& d : core::DriveTable)
                ticks[d.Letter] = d.Ticked;
            core::DriveTable.clear();
            for (const auto& [letter, mb] : Media)
                AddDrive(letter, mb, letter == 'c' || ticks[letter]);
            ++Discoveries;
        });
        Media = {{'c', 50000}};
        DiscoverDrivesNow();
        Discoveries = 0;
        Window.DriveTableChanged();
    }
    void TearDown() override {
        SetDriveDiscovery(nullptr);
        BrowseTest::TearDown();
    }

    static TDeviceEvent Event(const char* letters) { return {letters, DriveNamesOf(letters)}; }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            Machine.OnTimer();
    }
    std::string TreeText() const {
        std::string s;
        for (const TreeNode& n : Window.Tree.Children)
            s += n.Text.substr(0, 2) + (n.StatePicture == kStateTicked ? "+ " : "- ");
        return s;
    }

    kv::test::RecordingHost Host;
    std::map<char, double> Media;
    int Discoveries = 0;
    FakeWindow Window;
    TDeviceArrival Machine{Window};
};

TEST_F(DeviceArrivalTest, BeforeAnyScanNewDrivesAreTickedAtOnce) {
    Media['e'] = 4000;
    Media['f'] = 8000;
    Machine.OnDeviceArrival(Event("EF"));
    EXPECT_EQ(Host.Texts(), std::vector<std::string>{"Drive connected: E:, F:"});
    EXPECT_EQ(Host.Lines[0].Level, core::kPlain);
    EXPECT_EQ(TreeText(), "C:+ E:+ F:+ ");
    EXPECT_EQ(Machine.PendingDrives(), "");
    EXPECT_EQ(Machine.ArrivalCountdown(), 0);
    Ticks(100);
    EXPECT_EQ(Window.Prompts, 0);

    // A letter that did not become a drive (no medium) stays pending.
    Machine.OnDeviceArrival(Event("G"));
    EXPECT_EQ(Machine.PendingDrives(), "G");
    EXPECT_EQ(TreeText(), "C:+ E:+ F:+ ");
}

TEST_F(DeviceArrivalTest, AfterAScanTheQuestionComesWhenTheCountdownEnds) {
    AddFile({"found.txt"});
    Media['e'] = 4000;
    Machine.OnDeviceArrival(Event("E"));
    EXPECT_EQ(Machine.ArrivalCountdown(), kArrivalTicks);
    EXPECT_EQ(Discoveries, 0);
    Ticks(10);
    // A second stick within the countdown arms it again: one question for both.
    Media['f'] = 4000;
    Machine.OnDeviceArrival(Event("F"));
    Ticks(kArrivalTicks - 1);
    EXPECT_EQ(Window.Prompts, 0);
    Ticks(1);
    EXPECT_EQ(Window.Prompts, 1);
    Ticks(100);
    EXPECT_EQ(Window.Prompts, 1);

    // No: nothing happens, the letters wait for the next question.
    EXPECT_FALSE(Machine.OnRescanPrompt(false));
    EXPECT_EQ(Machine.PendingDrives(), "EF");
    EXPECT_EQ(TreeText(), "C:+ ");
    // Yes: the drives are taken in and ticked, and every ticked drive is to be scanned.
    EXPECT_TRUE(Machine.OnRescanPrompt(true));
    EXPECT_EQ(Machine.PendingDrives(), "");
    EXPECT_EQ(TreeText(), "C:+ E:+ F:+ ");
}

TEST_F(DeviceArrivalTest, WhileBusyArrivalsWaitForTheEndOfTheLoop) {
    Machine.SetBusy(true);
    Media['e'] = 4000;
    Machine.OnDeviceArrival(Event("E")); // no results yet, but a scan runs: no discovery now
    EXPECT_EQ(Discoveries, 0);
    EXPECT_EQ(Machine.ArrivalCountdown(), kArrivalTicks);
    Ticks(100);
    EXPECT_EQ(Machine.ArrivalCountdown(), kArrivalTicks);
    EXPECT_FALSE(Machine.TakeInNewDrives());
    EXPECT_FALSE(Machine.OnRescanPrompt(true)); // a Yes must not stop the running scan

    Machine.SetBusy(false);
    Ticks(kArrivalTicks);
    EXPECT_EQ(Window.Prompts, 1);
    EXPECT_TRUE(Machine.OnRescanPrompt(true));
    EXPECT_EQ(TreeText(), "C:+ E:+ ");
}

TEST_F(DeviceArrivalTest, ARemovedDriveLeavesTheTablesAndItsChecksGo) {
    Media['e'] = 4000;
    Media['f'] = 4000;
    DiscoverDrivesNow();
    AddFile({"c.txt", "C:\\", 10});
    AddFile({"e.txt", "E:\\", 20, 1, 0, 0, 'e'});
    AddFile({"f.txt", "F:\\", 40, 1, 0, 0, 'f'});
    Window.List.BuildView(0, 0, 0);
    Window.List.CheckAllVisible(true);
    ASSERT_EQ(core::CheckedTotal, 70);

    for (const bool busy : {false, true}) {
        if (busy) {
            // Removed while a scan or batch runs: nothing moves until the loop has ended.
            Media = {{'c', 50000}, {'e', 4000}, {'f', 4000}};
            core::ClearFileTable();
            core::CheckedTotal = 0;
            DiscoverDrivesNow();
            AddFile({"c.txt", "C:\\", 10});
            AddFile({"e.txt", "E:\\", 20, 1, 0, 0, 'e'});
            AddFile({"f.txt", "F:\\", 40, 1, 0, 0, 'f'});
            Window.List.RefreshView();
            Window.List.CheckAllVisible(true);
            Window.DriveTableChanged();
            Machine.SetBusy(true);
        }
        Host.Lines.clear();
        Window.Refreshes = 0;
        Media.erase('e');
        Machine.OnDeviceRemoval(Event("E"));
        EXPECT_EQ(Host.Texts(), std::vector<std::string>{"Drive removed: E:"});
        if (busy) {
            EXPECT_EQ(core::DriveTable.size(), 3u);
            EXPECT_EQ(Rec(1).DriveIndex, 1);
            EXPECT_EQ(Machine.PendingRemovals(), "E");
            EXPECT_EQ(Window.Refreshes, 0);
            Machine.SetBusy(false);
        }
        EXPECT_EQ(Machine.PendingRemovals(), "");
        EXPECT_EQ(TreeText(), "C:+ F:- ");
        EXPECT_EQ(Window.Refreshes, 1);
        // Records keep naming their own drive; those of the removed one name none, are
        // unchecked and out of the total, and leave the list.
        EXPECT_EQ(Rec(0).DriveIndex, 0);
        EXPECT_EQ(Rec(1).DriveIndex, -1);
        EXPECT_EQ(Rec(2).DriveIndex, 1);
        EXPECT_EQ(Rec(1).Checked, 0);
        EXPECT_EQ(core::CheckedTotal, 50);
        EXPECT_EQ(core::CheckedTotal, SumChecked());
        ASSERT_EQ(Window.List.RowCount(), 2);
        EXPECT_EQ(Window.List.VisibleIndex()[1], 2);
        // Nothing can check it again.
        Window.List.ReverseVisible();
        Window.List.ReverseVisible();
        Window.List.CheckAllVisible(true);
        EXPECT_EQ(Rec(1).Checked, 0);
        EXPECT_EQ(core::CheckedTotal, 50);
    }
}

TEST_F(DeviceArrivalTest, FolderNodesFollowTheirDriveWhenAnEarlierOneGoes) {
    Media['e'] = 4000;
    Media['f'] = 4000;
    DiscoverDrivesNow();
    for (const char letter : {'e', 'f'}) {
        const std::int32_t d = DriveIndexOf(letter);
        core::AppendFolderItem(d) = {40, 5, core::StoreText("Docs"), core::kFsFat32, letter, false, false};
        ++core::DriveTable[d].FolderCount;
    }
    TreeNode folders = MakeRoot();
    for (const char letter : {'e', 'f'}) {
        const std::int32_t d = DriveIndexOf(letter);
        BuildFolderSubtree(AddDriveNode(folders, d), d, 0, 5, 5);
    }
    const TreeNode& eDrive = folders.Children[0];
    const TreeNode& fDrive = folders.Children[1];
    EXPECT_EQ(ForNode(fDrive.Children[0]), (ViewRequest{40, 'f', 0}));

    Machine.OnDeviceRemoval(Event("E"));
    // The folder tree keeps E's nodes until the next scan; they show nothing, and F's nodes
    // still show F's folders although F moved down in DriveTable.
    EXPECT_EQ(ForNode(eDrive).DriveLetter, 0);
    EXPECT_EQ(ForNode(eDrive.Children[0]).DriveLetter, 0);
    EXPECT_EQ(ForNode(fDrive), (ViewRequest{5, 'f', 0}));
    EXPECT_EQ(ForNode(fDrive.Children[0]), (ViewRequest{40, 'f', 0}));
}

} // namespace
} // namespace kv::browse::test
