#include "browse/trees.h"

#include "browse_fixture.h"
#include "core/text.h"

namespace kv::browse::test {
namespace {

class DriveTreeTest : public BrowseTest {
  protected:
    void TearDown() override {
        SetDriveDiscovery(nullptr);
        BrowseTest::TearDown();
    }
    static std::string Ticks() {
        std::string s;
        for (const auto& d : core::DriveTable)
            s += d.Ticked ? '+' : '-';
        return s;
    }
    static std::string States(const TreeNode& tree) {
        std::string s;
        for (const TreeNode& n : tree.Children)
            s += n.StatePicture == kStateTicked ? '+' : n.StatePicture == kStateUnticked ? '-' : '?';
        return s;
    }
};

TEST_F(DriveTreeTest, DriveNodesShowLetterAndSize) {
    const struct {
        double SizeMb;
        const char* Text;
        std::int32_t Partition = 0;
    } cases[] = {
        {0, "C:\\  (0.00 MB)"},          {999, "C:\\  (999.00 MB)"},
        {1000, "C:\\  (0.98 GB)"},       {76317, "C:\\  (74.53 GB)"},
        {4194304, "C:\\  (4096.00 GB)"}, {30436, "C:\\  (29.72 GB, partition 2)", 2},
    };
    for (const auto& c : cases) {
        core::TDriveInfo d;
        d.Letter = 'c';
        d.SizeMB = c.SizeMb;
        d.Partition = c.Partition;
        EXPECT_EQ(DriveNodeText(d), c.Text);
    }

    AddDrive('c', 76317, true);
    AddDrive('e', 999, false);
    const TreeNode tree = BuildDriveTree(false);
    EXPECT_EQ(tree.Text, "My Computer");
    EXPECT_EQ(tree.StatePicture, kStateNone);
    ASSERT_EQ(tree.Children.size(), 2u);
    EXPECT_EQ(tree.Children[1].Text, "E:\\  (999.00 MB)");
    EXPECT_EQ(tree.Children[1].Picture, kPictureDrive);
    EXPECT_EQ(tree.Children[1].DriveIndex, 1);
    EXPECT_EQ(States(tree), "+-");
}

TEST_F(DriveTreeTest, ClicksAndTheMenuTickDrives) {
    AddDrive('c', 100, true);
    AddDrive('d');
    AddDrive('e');
    int discoveries = 0;
    SetDriveDiscovery([&] { ++discoveries; });
    TreeNode tree = BuildDriveTree(true);
    EXPECT_EQ(discoveries, 1);
    BuildDriveTree(false);
    EXPECT_EQ(discoveries, 1);

    EXPECT_FALSE(ToggleDrive(tree)); // the root changes no tick
    EXPECT_EQ(Ticks(), "+--");
    EXPECT_TRUE(ToggleDrive(tree.Children[1]));
    EXPECT_EQ(Ticks(), "++-");
    EXPECT_EQ(States(tree), "++-");
    ReverseDrives(tree);
    EXPECT_EQ(Ticks(), "--+");
    EXPECT_EQ(States(tree), "--+");
    TickAllDrives(tree, true);
    EXPECT_EQ(Ticks(), "+++");
    TickAllDrives(tree, false);
    EXPECT_EQ(Ticks(), "---");
    EXPECT_EQ(States(tree), "---");

    // A node left from before a drive went acts on its own drive or on none.
    core::RemoveDrive('D');
    EXPECT_TRUE(ToggleDrive(tree.Children[2]));
    EXPECT_FALSE(ToggleDrive(tree.Children[1]));
    EXPECT_EQ(Ticks(), "-+");
}

TEST_F(DriveTreeTest, TreesSortInTheCallersOrder) {
    TreeNode root = MakeRoot();
    for (const char* t : {"beta", "Alpha", "alpha2", "Zeta"}) {
        root.Children.emplace_back().Text = t;
        for (const char* c : {"b", "A", "a"})
            root.Children.back().Children.emplace_back().Text = c;
    }
    SortTreeByText(root, LocaleTextLess); // the C locale: byte order
    EXPECT_EQ(root.Children[0].Text, "Alpha");
    EXPECT_EQ(root.Children[1].Text, "Zeta");
    SortTreeByText(root, [](std::string_view a, std::string_view b) {
        return core::UpperAscii(a) < core::UpperAscii(b);
    });
    std::string order;
    for (const TreeNode& n : root.Children)
        order += n.Text + " ";
    EXPECT_EQ(order, "Alpha alpha2 beta Zeta ");
    EXPECT_EQ(root.Children[3].Children[2].Text, "b");
}

} // namespace
} // namespace kv::browse::test
