#include "browse/trees.h"
#include "browse/type_catalog.h"
#include "core/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kv::browse {
namespace {

struct Folder {
    std::int32_t Id;
    std::int32_t ParentId;
    const char* Name;
    bool Deleted = false;
};

class TreesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (T_app& g : TypeCatalog())
            g.DisplayText.clear();
        core::ClearFileTable();
        core::ClearFolders();
        core::DriveTable.clear();
        core::ResetPools();
    }

    static std::int32_t AddDrive(char letter, const std::vector<Folder>& folders) {
        core::DriveTable.emplace_back().Letter = letter;
        const auto d = static_cast<std::int32_t>(core::DriveTable.size() - 1);
        for (const Folder& f : folders) {
            core::AppendFolderItem(d) = core::TFolderItem{
                f.Id, f.ParentId, core::StoreText(f.Name), core::kFsNtfs, letter, f.Deleted, false};
            ++core::DriveTable[d].FolderCount;
        }
        return d;
    }

    // Sorts the drive's folders and builds its subtree the way a scan does.
    static TreeNode FolderTree(std::int32_t drive) {
        TreeNode root = MakeRoot();
        SortFoldersByParent(drive);
        BuildFolderSubtree(AddDriveNode(root, drive), drive, 0, core::kRootFolderId, core::kRootFolderId);
        SortTreeByText(root);
        return root;
    }

    // "Name(child child)" for a node's children.
    static std::string Shape(const TreeNode& n) {
        std::string s = n.Text;
        if (n.Children.empty()) return s;
        s += "(";
        for (std::size_t i = 0; i < n.Children.size(); ++i)
            s += (i ? " " : "") + Shape(n.Children[i]);
        return s + ")";
    }

    // Every folder node shows its own item and hangs under the node of its ParentId.
    static void ExpectRightParents(const TreeNode& n, std::int32_t id) {
        for (const TreeNode& c : n.Children) {
            ASSERT_EQ(c.Kind, NodeKind::Folder);
            const core::TFolderItem& item = core::DriveTable[c.DriveIndex].Folders[c.FolderIndex];
            EXPECT_EQ(item.ParentId, id) << c.Text;
            EXPECT_EQ(core::Text(item.Name), c.Text);
            EXPECT_EQ(c.Picture, item.Deleted ? 3 : 2) << c.Text;
            ExpectRightParents(c, item.Id);
        }
    }

    static std::size_t Count(const TreeNode& n) {
        std::size_t k = n.Children.size();
        for (const TreeNode& c : n.Children)
            k += Count(c);
        return k;
    }

    static void AddFile(const char* name) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        r.Name = core::StoreText(name);
        ++core::FileCount;
    }
};

TEST_F(TreesTest, RootAndDriveNodes) {
    const std::int32_t d = AddDrive('c', {});
    TreeNode root = MakeRoot();
    EXPECT_EQ(root.Text, "My Computer");
    EXPECT_EQ(root.Picture, 0);
    const TreeNode& drive = AddDriveNode(root, d);
    EXPECT_EQ(drive.Text, "C:\\");
    EXPECT_EQ(drive.Picture, 1);
    EXPECT_EQ(drive.Kind, NodeKind::Drive);
    ASSERT_EQ(root.Children.size(), 1u);
    EXPECT_EQ(&root.Children[0], &drive);
}

TEST_F(TreesTest, FoldersUnderTheRootBecomeChildrenOfTheDrive) {
    const std::int32_t d =
        AddDrive('c', {{30, 5, "beta"}, {12, 5, "Zeta", true}, {900, 5, "alpha"}, {7, 5, "Beta"}});
    const TreeNode root = FolderTree(d);
    // Byte order: capitals first.
    EXPECT_EQ(Shape(root.Children[0]), "C:\\(Beta Zeta alpha beta)");
    ExpectRightParents(root.Children[0], 5);
}

TEST_F(TreesTest, NestedFoldersLandUnderTheirParentsWhateverTheIdOrder) {
    // NTFS record numbers: children both above and below their parents.
    std::vector<Folder> folders = {{40, 5, "Users"},     {12, 40, "Zid"},  {90, 12, "Pictures"},
                                   {7, 90, "Old", true}, {300, 7, "Deep"}, {8, 5, "Windows"},
                                   {600, 8, "System32"}, {2, 600, "Temp"}, {41, 40, "Docs"},
                                   {13, 40, "Ann"},      {6, 13, "Music"}};
    const std::string expected =
        "C:\\(Users(Ann(Music) Docs Zid(Pictures(Old(Deep)))) Windows(System32(Temp)))";
    for (int order = 0; order < 3; ++order) {
        if (order == 1) std::reverse(folders.begin(), folders.end());
        if (order == 2) std::rotate(folders.begin(), folders.begin() + 4, folders.end());
        const std::int32_t d = AddDrive('c', folders);
        const TreeNode root = FolderTree(d);
        const TreeNode& drive = root.Children.back();
        EXPECT_EQ(Shape(drive), expected) << order;
        EXPECT_EQ(Count(drive), folders.size());
        ExpectRightParents(drive, 5);
    }
}

TEST_F(TreesTest, LoopsInParentLinksEnd) {
    const struct {
        std::vector<Folder> Folders;
        const char* Shape;
    } cases[] = {
        // A folder claiming to be the root: shown, not opened (it would take its siblings along).
        {{{5, 5, "Twin"}, {9, 5, "Nine"}, {11, 9, "Eleven"}}, "C:\\(Nine(Eleven) Twin)"},
        // Self-parented, and a two-folder loop, neither reachable from the root.
        {{{7, 7, "Self"}, {10, 20, "A"}, {20, 10, "B"}, {30, 5, "C"}}, "C:\\(C)"},
        // The same loops reached through a second item with the same id.
        {{{7, 5, "A"}, {7, 7, "Self"}}, "C:\\(A(Self))"},
        {{{10, 5, "A"}, {20, 10, "B"}, {10, 20, "A again"}}, "C:\\(A(B(A again)))"},
        // Two items for one folder: both shown, its subfolder once.
        {{{10, 5, "A"}, {10, 5, "A"}, {11, 10, "Sub"}}, "C:\\(A(Sub) A)"},
    };
    for (const auto& c : cases) {
        const std::int32_t d = AddDrive('c', c.Folders);
        EXPECT_EQ(Shape(FolderTree(d).Children[0]), c.Shape);
        core::DriveTable.clear();
    }

    // A parent chain deeper than the limit stops there.
    std::vector<Folder> chain;
    for (std::int32_t i = 0; i < kMaxFolderDepth + 500; ++i)
        chain.push_back({6 + i, i == 0 ? 5 : 5 + i, "d"});
    const TreeNode root = FolderTree(AddDrive('d', chain));
    std::size_t depth = 0;
    for (const TreeNode* n = &root.Children[0]; !n->Children.empty(); n = &n->Children[0])
        ++depth;
    EXPECT_EQ(depth, static_cast<std::size_t>(kMaxFolderDepth));
}

TEST_F(TreesTest, AssignTypesCountsAndMarksEveryRecord) {
    const char* names[] = {"a.JPG", "b.jpeg", "c.txt", "README", "d.wks", "e.xyz", "f.jpg"};
    for (const char* n : names)
        AddFile(n);

    TreeNode tree = AssignTypes();
    const std::uint16_t expected[] = {9, 9, 42, 65, 21, 65, 9};
    for (std::int32_t i = 0; i < core::FileCount; ++i)
        EXPECT_EQ(core::FileTable[i].TypeIndex, expected[i]) << i;
    EXPECT_EQ(Shape(tree),
              "My Computer(JPEG Standard Graphics (3) Lotus 123 (1) Other Files (2) Text Documents (1))");
    EXPECT_EQ(tree.Children[0].Picture, 10);
    EXPECT_EQ(tree.Children[0].Group, 9);
    EXPECT_EQ(TypeCatalog()[65].GroupFileCount, 2);

    // A second classification starts from zero; a display text replaces the description.
    TypeCatalog()[42].DisplayText = "Notes";
    tree = AssignTypes();
    EXPECT_EQ(Shape(tree), "My Computer(JPEG Standard Graphics (3) Lotus 123 (1) Notes (1) Other Files (2))");
}

TEST_F(TreesTest, SelectionAsksForTheMatchingView) {
    const std::int32_t d = AddDrive('e', {{40, 5, "Users"}});
    const TreeNode folders = FolderTree(d);
    AddFile("a.png");
    const TreeNode types = AssignTypes();

    EXPECT_EQ(ForNode(folders), (ViewRequest{0, 0, 0}));
    EXPECT_EQ(ForNode(folders.Children[0]), (ViewRequest{5, 'e', 0}));
    EXPECT_EQ(ForNode(folders.Children[0].Children[0]), (ViewRequest{40, 'e', 0}));
    EXPECT_EQ(ForNode(types), (ViewRequest{0, 0, 0}));
    EXPECT_EQ(ForNode(types.Children[0]), (ViewRequest{0, 0, 11}));

    // Nodes whose drive has gone ask for a view no record matches.
    core::DriveTable.clear();
    EXPECT_EQ(ForNode(folders.Children[0]).DriveLetter, 0);
    EXPECT_EQ(ForNode(folders.Children[0].Children[0]).DriveLetter, 0);
}

} // namespace
} // namespace kv::browse
