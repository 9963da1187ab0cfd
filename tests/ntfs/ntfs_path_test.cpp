// Folder paths rebuilt from parent references: the folder list they fill, deleted and reused
// folders, unreadable ones, depth, loops and the recycle bin.
#include "ntfs/ntfs_engine.h"
#include "recycler/recycler.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace kv::ntfs {
namespace {

using test::kDirectory;
using test::kInUse;
using test::Listed;
using test::ListedFiles;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Id, parent, name, deleted, recycler.
using Item = std::tuple<std::int32_t, std::int32_t, std::string, bool, bool>;

std::vector<Item> Folders() {
    std::vector<Item> r;
    const core::TDriveInfo& d = core::DriveTable.at(0);
    for (std::int32_t i = 0; i < d.FolderCount; ++i) {
        const core::TFolderItem& f = d.Folders[i];
        r.emplace_back(f.Id, f.ParentId, std::string(core::Text(f.Name)), f.Deleted, f.IsRecycler);
    }
    return r;
}

std::vector<std::string> Paths() {
    std::vector<std::string> r;
    for (const Listed& f : ListedFiles())
        r.push_back(f.Path + f.Name);
    return r;
}

class NtfsPathTest : public ::testing::Test {
  protected:
    NtfsPathTest() : img_(NtfsParams{}) {}

    void Folder(std::uint32_t record, std::uint32_t parent, std::u16string_view name,
                std::uint16_t flags = kInUse | kDirectory) {
        img_.Put(record, NtfsRecord(flags).Name(parent, name));
    }
    void File(std::uint32_t record, std::uint32_t parent, std::u16string_view name) {
        img_.Put(record, NtfsRecord().Name(parent, name).Data("x"));
    }
    void Scan() {
        drives_.Attach('c', img_.Build());
        ASSERT_EQ(test::ScanNtfs(), 1);
    }

    NtfsImage img_;
    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(NtfsPathTest, FollowsParentsToTheRootAndListsEachFolderOnce) {
    Folder(30, 5, u"Users");
    Folder(40, 30, u"Zid");
    File(50, 40, u"a.txt");
    File(51, 40, u"b.txt");
    File(52, 5, u"in root.txt");
    File(53, 3, u"under a system record.txt");
    Scan();
    EXPECT_THAT(Paths(), ElementsAre("C:\\Users\\Zid\\a.txt", "C:\\Users\\Zid\\b.txt", "C:\\in root.txt",
                                     "C:\\under a system record.txt"));
    EXPECT_THAT(Folders(),
                ElementsAre(Item{40, 30, "Zid", false, false}, Item{30, 5, "Users", false, false}));
}

TEST_F(NtfsPathTest, FoldersThatAreGoneOrReused) {
    Folder(77, 5, u"was a folder", 0); // free, and no longer a directory
    File(60, 77, u"under a reused record.txt");
    Folder(88, 5, u"Old", kDirectory); // deleted, still a directory with its name
    File(61, 88, u"in a deleted folder.txt");
    img_.Put(89, NtfsRecord(kInUse | kDirectory)); // a directory without a name
    File(62, 89, u"under a nameless folder.txt");
    Folder(90, 500, u"Far"); // parent past the end of the MFT
    File(63, 90, u"beyond.txt");
    Folder(91, 20, u"Lost"); // record 20 holds nothing
    File(64, 91, u"unreadable.txt");
    Scan();
    EXPECT_THAT(ListedFiles(),
                ElementsAre(Listed{"C:\\Deleted 77\\", "under a reused record.txt", 1, 100},
                            Listed{"C:\\Old\\", "in a deleted folder.txt", 1, 100},
                            Listed{"C:\\Deleted 89\\", "under a nameless folder.txt", 1, 100},
                            Listed{"C:\\Far\\", "beyond.txt", 1, 100},
                            Listed{"Error", "unreadable.txt", 1, 100}, Listed{"C:\\", "was a folder", 0, 0}));
    // The folder met before the unreadable one stays listed.
    EXPECT_THAT(Folders(),
                ElementsAre(Item{77, 5, "Deleted 77", true, false}, Item{88, 5, "Old", true, false},
                            Item{89, 5, "Deleted 89", true, false}, Item{90, 500, "Far", false, false},
                            Item{91, 20, "Lost", false, false}));
}

TEST_F(NtfsPathTest, DeepChainsShowTheInnermostTwentyAndListEveryFolder) {
    std::string want = "C:\\";
    for (std::uint32_t i = 0; i < 25; ++i) {
        const std::string name = "L" + std::to_string(i);
        Folder(30 + i, i == 0 ? 5 : 30 + i - 1, std::u16string(name.begin(), name.end()));
        if (i >= 5) want += name + "\\";
    }
    File(60, 54, u"deep.txt");
    File(61, 32, u"shallow.txt");
    Scan();
    EXPECT_THAT(Paths(), ElementsAre(want + "deep.txt", "C:\\L0\\L1\\L2\\shallow.txt"));
    EXPECT_EQ(Folders().size(), 25u);
    EXPECT_EQ(std::get<0>(Folders().back()), 30) << "the outermost folder, listed last";
}

// A loop of parents is cut where it closes: each folder shows once, and the folder list hangs the
// folder that closed it under the root, so nothing walking the list goes round either.
TEST_F(NtfsPathTest, AParentLoopIsCutWhereItCloses) {
    Folder(30, 31, u"Ping");
    Folder(31, 30, u"Pong");
    Folder(32, 32, u"Self");
    Folder(33, 35, u"A");
    Folder(34, 33, u"B");
    Folder(35, 34, u"C");
    File(40, 30, u"looped.txt");
    File(41, 5, u"after.txt");
    File(42, 32, u"own parent.txt");
    File(43, 33, u"three.txt");
    File(44, 35, u"three again.txt");
    Scan();
    EXPECT_THAT(Paths(),
                ElementsAre("C:\\Pong\\Ping\\looped.txt", "C:\\after.txt", "C:\\Self\\own parent.txt",
                            "C:\\B\\C\\A\\three.txt", "C:\\B\\C\\three again.txt"));
    EXPECT_THAT(Folders(), ElementsAre(Item{30, 31, "Ping", false, false}, Item{31, 5, "Pong", false, false},
                                       Item{32, 5, "Self", false, false}, Item{33, 35, "A", false, false},
                                       Item{35, 34, "C", false, false}, Item{34, 5, "B", false, false}));
}

// Folders the pass reached before their files come from what it kept of them, folders after their
// files are read alone: both give the same paths and the same folder list.
TEST(NtfsPathOrderTest, FoldersBeforeOrAfterTheirFilesGiveTheSamePaths) {
    struct Result {
        std::vector<std::string> Paths;
        std::vector<Item> Folders;
    };
    auto scan = [](std::uint32_t folders, std::uint32_t files) {
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsImage img(NtfsParams{});
        img.Put(folders, NtfsRecord(kInUse | kDirectory).Name(5, u"Live"));
        img.Put(folders + 1, NtfsRecord(kDirectory).Name(folders, u"Old")); // deleted, still a folder
        img.Put(folders + 2, NtfsRecord(0).Name(5, u"was a folder"));       // reused by a deleted file
        img.Put(folders + 3, NtfsRecord(kInUse | kDirectory));              // a folder without a name
        for (std::uint32_t i = 0; i < 4; ++i)
            img.Put(files + i, NtfsRecord().Name(folders + i, u"f" + std::u16string(1, u'0' + i)).Data("x"));
        drives.Attach('c', img.Build());
        EXPECT_EQ(test::ScanNtfs(), 1);
        Result r{Paths(), Folders()};
        std::sort(r.Paths.begin(), r.Paths.end());
        // Folder numbers relative to the first folder, so that both layouts compare.
        for (Item& f : r.Folders) {
            for (std::int32_t* id : {&std::get<0>(f), &std::get<1>(f)})
                if (*id >= static_cast<std::int32_t>(folders)) *id -= static_cast<std::int32_t>(folders);
            if (std::get<2>(f) == "Deleted " + std::to_string(folders + 2)) std::get<2>(f) = "Deleted +2";
            if (std::get<2>(f) == "Deleted " + std::to_string(folders + 3)) std::get<2>(f) = "Deleted +3";
        }
        return r;
    };
    const Result before = scan(30, 60), after = scan(60, 30);
    EXPECT_THAT(before.Paths, ElementsAre("C:\\Deleted 32\\f2", "C:\\Deleted 33\\f3", "C:\\Live\\Old\\f1",
                                          "C:\\Live\\f0", "C:\\was a folder"));
    EXPECT_THAT(before.Folders,
                ElementsAre(Item{0, 5, "Live", false, false}, Item{1, 0, "Old", true, false},
                            Item{2, 5, "Deleted +2", true, false}, Item{3, 5, "Deleted +3", true, false}));
    EXPECT_EQ(after.Folders, before.Folders);
    EXPECT_THAT(after.Paths, ElementsAre("C:\\Deleted 62\\f2", "C:\\Deleted 63\\f3", "C:\\Live\\Old\\f1",
                                         "C:\\Live\\f0", "C:\\was a folder"));
}

// The recycle bin's own folder directly under the root, with its live INFO2 found through the
// folder's index: a storage file in it gets back its former name and folder.
TEST_F(NtfsPathTest, TheRecycleBinFolderGivesFilesBackTheirFormerNames) {
    const std::string savedName = recycler::RecycleFolderName;
    recycler::RecycleFolderName = "RECYCLER";

    test::ByteVec info2(20 + 800, 0);
    test::PutLe(info2, 0x00, 5, 4);
    test::PutLe(info2, 0x0C, 800, 4);
    test::PutLe(info2, 20 + 0x104, 1, 4);
    test::PutLe(info2, 20 + 0x114, 4096, 4);
    const std::u16string former = u"C:\\Docs\\Budget 2009.xls";
    for (std::size_t i = 0; i < former.size(); ++i)
        test::PutLe(info2, 20 + 0x118 + 2 * i, former[i], 2);
    img_.Put(30, NtfsRecord(kInUse | kDirectory).Name(5, u"RECYCLER").IndexRoot({{31, u"INFO2"}}));
    img_.Put(31, NtfsRecord(kInUse).Name(30, u"INFO2").Resident(0x80, info2));
    File(40, 30, u"Dc1.xls");
    Folder(32, 5, u"recycler");
    File(41, 32, u"Dc1.xls");
    Folder(33, 30, u"S-1-5-21");
    File(42, 33, u"Dc2.xls");
    Scan();
    EXPECT_THAT(Paths(), ElementsAre("C:\\Docs\\Budget 2009.xls", "C:\\recycler\\Dc1.xls",
                                     "C:\\RECYCLER\\S-1-5-21\\Dc2.xls"));
    EXPECT_THAT(Folders(),
                ElementsAre(Item{30, 5, "RECYCLER", false, true}, Item{32, 5, "recycler", false, false},
                            Item{33, 30, "S-1-5-21", false, false}));
    EXPECT_THAT(host_.Lines, IsEmpty());
    recycler::RecycleFolderName = savedName;
}

} // namespace
} // namespace kv::ntfs
