#include "core/datetime.h"
#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace kv::fat {
namespace {

using test::Dir;
using test::FatImage;
using test::FatParams;
using test::File;
using test::Found;
using test::FoundFiles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FatScanTest : public ::testing::Test {
  protected:
    bool Scan(const FatImage& img) {
        drives_.Attach('c', img);
        return test::ScanFat();
    }
    const core::TDriveInfo& Drive() const { return core::DriveTable.at(0); }

    test::RecordingHost host_;
    test::FatDrives drives_;
};

TEST_F(FatScanTest, RecordsDeletedFilesUnderTheNamesThatSurvive) {
    FatImage img(FatParams{});
    auto report = File("REPORT.DOC", 2, 100);
    report.ModDate = test::FatDate(2004, 2, 14), report.ModTime = test::FatTime(12, 51, 16);
    report.CreateDate = test::FatDate(2003, 1, 2), report.CreateTime = test::FatTime(8, 0, 0);
    img.Add(0, report);
    auto lfn = File("QUARTE~1.XLS", 3, 2000);
    lfn.LongName = u"Quarterly report.xlsx";
    img.Add(0, lfn);
    img.Add(0, File("EMPTY.TXT", 0, 0));
    img.Add(0, File("LIVE.TXT", 8, 50, false));
    auto label = File("OLDLABEL", 0, 5);
    label.Attr = 0x08;
    img.Add(0, label);
    // A unit that is no character stays inside a long name as U+FFFD; at its end it is dropped.
    auto inner = File("BADNAM~1.TXT", 9, 10);
    inner.LongName = u"bad\xD800name.txt";
    img.Add(0, inner);
    auto trailing = File("TAIL~1.TXT", 10, 10);
    trailing.LongName = u"tail.txt\xD800";
    img.Add(0, trailing);
    // Characters an 8.3 name may not hold do not drop a long name: only the output name replaces them.
    auto foreign = File("AB_C_D~1.TXT", 11, 10);
    foreign.LongName = u"a:b\\c/d*.txt";
    img.Add(0, foreign);

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(),
                ElementsAre(Found{"_EPORT.DOC", "C:\\", 100, 100},
                            Found{"Quarterly report.xlsx", "C:\\", 2000, 100},
                            Found{"bad\xEF\xBF\xBDname.txt", "C:\\", 10, 100},
                            Found{"tail.txt", "C:\\", 10, 100}, Found{"a:b\\c/d*.txt", "C:\\", 10, 100}));
    const core::TDeletedFile& first = core::FileTable[0];
    EXPECT_EQ(first.FirstCluster, 2u);
    EXPECT_EQ(first.ParentId, core::kRootFolderId);
    EXPECT_DOUBLE_EQ(first.Modified, core::DateTimeValue(2004, 2, 14, 12, 51, 16));
    EXPECT_DOUBLE_EQ(first.Created, core::DateTimeValue(2003, 1, 2, 8, 0, 0));
    // A long-named file is located by the first entry of its group: slot 1 of the root region.
    EXPECT_EQ(core::FileTable[1].EntryCluster, 0);
    EXPECT_EQ(core::FileTable[1].EntryOffset, 32);
    EXPECT_THAT(host_.Lines, IsEmpty());
}

TEST_F(FatScanTest, WalksDeletedFoldersOnlyWhenTheyStillStartWithDot) {
    FatImage img(FatParams{});
    img.Add(0, Dir("DIR1", 10, true));
    img.AddDots(10, 0);
    img.Add(10, File("MULT2.DAT", 20, 700, false));
    img.Add(10, File("GONE.TXT", 22, 300));
    img.Add(10, Dir("DIR2", 11));
    img.AddDots(11, 10);
    img.Add(11, File("FRAG3.DAT", 24, 900, false));
    // A deleted folder whose cluster now holds something else.
    img.Add(0, Dir("OLD", 12, true));
    img.Add(12, File("JUNK.BIN", 30, 100, false));
    // A long name keeps its first letter: only the short name lost it.
    auto photos = Dir("PHOTOS~1", 13, true);
    photos.LongName = u"Été 2004";
    img.Add(0, photos);
    img.AddDots(13, 0);
    img.Add(13, File("BEACH.JPG", 32, 800, false));
    // A one-letter folder name is nothing but its lost letter.
    img.Add(0, Dir("X", 14, true));
    img.AddDots(14, 0);
    img.Add(14, File("IN.TXT", 34, 10, false));

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(), ElementsAre(Found{"MULT2.DAT", "C:\\_IR1\\", 700, 100},
                                          Found{"_ONE.TXT", "C:\\_IR1\\", 300, 100},
                                          Found{"FRAG3.DAT", "C:\\_IR1\\DIR2\\", 900, 100},
                                          Found{"BEACH.JPG", "C:\\Été 2004\\", 800, 100},
                                          Found{"IN.TXT", "C:\\_\\", 10, 100}));
    ASSERT_EQ(Drive().FolderCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Drive().Folders[i].Deleted);
}

// A moved folder leaves its old entry deleted, pointing at the cluster the live folder still uses.
// Walking it would list the live folder's files as deleted under the old name, and then skip the
// live folder itself. Either order of the two entries must give the same answer.
TEST_F(FatScanTest, DeletedFolderWhoseClusterIsInUseIsListedEmpty) {
    for (const bool oldEntryFirst : {true, false}) {
        SCOPED_TRACE(oldEntryFirst ? "old entry first" : "live entry first");
        FatImage img(FatParams{});
        if (oldEntryFirst) img.Add(0, Dir("OLDNAME", 10, true));
        img.Add(0, Dir("NEWNAME", 10));
        if (!oldEntryFirst) img.Add(0, Dir("OLDNAME", 10, true));
        img.SetFat(10, img.EndMark());
        img.AddDots(10, 0);
        img.Add(10, File("SIX.TXT", 20, 6, false));
        img.SetFat(20, img.EndMark());
        img.Add(10, File("GONE.TXT", 22, 300));
        // A deleted folder inside a deleted one, on a cluster a live file now uses.
        img.Add(0, Dir("TREE", 11, true));
        img.AddDots(11, 0);
        img.Add(11, Dir("INNER", 20));
        img.Add(11, File("KEPT.TXT", 24, 50));

        ASSERT_TRUE(Scan(img));
        EXPECT_THAT(FoundFiles(),
                    ::testing::UnorderedElementsAre(Found{"_ONE.TXT", "C:\\NEWNAME\\", 300, 100},
                                                    Found{"_EPT.TXT", "C:\\_REE\\", 50, 100}))
            << "the live SIX.TXT must not be listed";
        // The old folder is in the tree, deleted, with nothing below it; so is the overwritten INNER.
        std::vector<std::string> deleted;
        for (int i = 0; i < Drive().FolderCount; ++i)
            if (Drive().Folders[i].Deleted) deleted.emplace_back(core::Text(Drive().Folders[i].Name));
        EXPECT_THAT(deleted, ::testing::UnorderedElementsAre("_LDNAME", "_REE", "INNER"));
        test::ResetRecoveryState();
    }
}

// A deleted short name loses its first letter to "_", also when that is its only letter.
// Windows keeps all-lower-case parts of an 8.3 name as flags (byte 12) and shows them in lower case;
// the creation time has a 10 ms part (byte 13, up to 199).
TEST_F(FatScanTest, ShortNamesAsWindowsShowsThem) {
    FatImage img(FatParams{});
    img.Add(0, File("A", 2, 10));
    img.Add(0, File("B.TXT", 3, 10));
    auto both = File("SING.DAT", 4, 10);
    both.CaseFlags = 0x18;
    both.CreateTenMs = 184; // 1.84 s
    img.Add(0, both);
    auto base = File("README.TXT", 5, 10);
    base.CaseFlags = 0x08;
    base.CreateTenMs = 200; // out of range: ignored
    img.Add(0, base);
    auto ext = File("MIXED.TXT", 6, 10);
    ext.CaseFlags = 0x10;
    img.Add(0, ext);
    auto docs = Dir("DOCS", 7);
    docs.CaseFlags = 0x08;
    img.Add(0, docs);
    img.SetFat(7, img.EndMark());
    img.AddDots(7, 0);
    auto latin = File("B\x8E"
                      "R.TXT",
                      8, 10); // code page 850: Ä
    latin.CaseFlags = 0x18;
    img.Add(7, latin);

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(),
                ElementsAre(Found{"_", "C:\\", 10, 100}, Found{"_.TXT", "C:\\", 10, 100},
                            Found{"_ing.dat", "C:\\", 10, 100}, Found{"_eadme.TXT", "C:\\", 10, 100},
                            Found{"_IXED.txt", "C:\\", 10, 100}, Found{"_är.txt", "C:\\docs\\", 10, 100}));
    EXPECT_EQ(core::FormatDateTime(core::FileTable[2].Created), "2004-02-14 11:00:01");
    EXPECT_DOUBLE_EQ(core::FileTable[2].Created, core::DateTimeValue(2004, 2, 14, 11, 0, 0) + 1.84 / 86400);
    EXPECT_DOUBLE_EQ(core::FileTable[3].Created, core::DateTimeValue(2004, 2, 14, 11, 0, 0));
}

TEST_F(FatScanTest, FullFixedRootEndsAfterItsLastEntry) {
    FatParams p;
    p.TotalSectors = 4300; // enough clusters for FAT16
    p.RootEntries = 16;
    FatImage img(p);
    ASSERT_EQ(img.FatWidth(), 16);
    for (int i = 0; i < 16; ++i)
        img.Add(0, File("F" + std::to_string(10 + i) + ".TXT", 100 + i, 10));
    // The first data cluster follows the root region directly: reading on would find this.
    img.Add(2, File("AFTER.TXT", 50, 10));

    ASSERT_TRUE(Scan(img));
    const auto found = FoundFiles();
    ASSERT_EQ(found.size(), 16u);
    EXPECT_EQ(found.front().Name, "_10.TXT");
    EXPECT_EQ(found.back().Name, "_25.TXT");
    EXPECT_THAT(host_.Lines, IsEmpty());
}

TEST_F(FatScanTest, Fat12DirectoryEndsAtTheFat12EndOfChain) {
    FatImage img(FatParams{});
    ASSERT_EQ(img.FatWidth(), 12);
    img.Add(0, Dir("SUB", 5));
    img.Chain({5, 6});
    img.SetFat(6, 0xFF8); // the lowest end-of-chain value
    img.AddDots(5, 0);
    for (int i = 0; i < 30; ++i)
        img.Add(5, File("F" + std::to_string(10 + i) + ".TXT", 100 + i, 10));
    img.Add(7, File("NEXT.TXT", 60, 10));

    ASSERT_TRUE(Scan(img));
    const auto found = FoundFiles();
    ASSERT_EQ(found.size(), 30u);
    EXPECT_EQ(found.back().Name, "_39.TXT");
    EXPECT_EQ(found.back().Path, "C:\\SUB\\");
    EXPECT_THAT(host_.Lines, IsEmpty()) << "nothing may be read past the end of the chain";
}

TEST_F(FatScanTest, DeepFileKeepsTheTwentyInnermostFoldersAndListsThemAll) {
    FatImage img(FatParams{});
    std::uint32_t parent = 0;
    std::string expected = "C:\\";
    for (std::uint32_t i = 1; i <= 25; ++i) {
        const std::uint32_t c = 10 + i;
        const std::string name = (i < 10 ? "D0" : "D") + std::to_string(i);
        img.Add(parent, Dir(name, c));
        img.SetFat(c, img.EndMark());
        img.AddDots(c, parent);
        if (i > 5) expected += name + "\\";
        parent = c;
    }
    img.Add(parent, File("DEEP.TXT", 60, 10));

    ASSERT_TRUE(Scan(img));
    ASSERT_EQ(core::FileCount, 1);
    EXPECT_EQ(core::Text(core::FileTable[0].Path), expected);
    // Every folder up to the root is listed, and each one's parent is the root or a listed folder.
    ASSERT_EQ(Drive().FolderCount, 25);
    std::set<std::int32_t> ids{core::kRootFolderId};
    for (int i = 0; i < 25; ++i)
        ids.insert(Drive().Folders[i].Id);
    EXPECT_EQ(ids.size(), 26u);
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(ids.contains(Drive().Folders[i].ParentId));
}

TEST_F(FatScanTest, Fat32SizeAboveTwoGigabytesStaysPositive) {
    FatParams p;
    p.Fat32 = true;
    p.TotalSectors = 600;
    FatImage img(p);
    img.Add(img.Root(), File("HUGE.BIN", 3, 3'000'000'000u));

    ASSERT_TRUE(Scan(img));
    ASSERT_EQ(core::FileCount, 1);
    EXPECT_EQ(core::FileTable[0].Size, 3'000'000'000);
    EXPECT_EQ(core::FileTable[0].FsKind, core::kFsFat32);
}

// Presses Stop as soon as the engine has recorded `after` files.
class StopAfterRecords final : public core::Host {
  public:
    explicit StopAfterRecords(int after) : after_(after) { core::SetHost(this); }
    ~StopAfterRecords() override { core::SetHost(nullptr); }
    void PumpEvents() override {
        if (core::FileCount >= after_) core::StopRequested = true;
    }

  private:
    int after_;
};

TEST_F(FatScanTest, StopKeepsWhatWasFound) {
    FatImage img(FatParams{});
    img.Add(0, File("XA.TXT", 40, 10));
    img.Add(0, Dir("SUB", 5));
    img.SetFat(5, img.EndMark());
    img.AddDots(5, 0);
    img.Add(5, File("XB.TXT", 41, 10));
    img.Add(5, File("XC.TXT", 42, 10));
    img.Add(5, File("XD.TXT", 43, 10));
    img.Add(0, File("XE.TXT", 44, 10));

    StopAfterRecords stop(2);
    ASSERT_TRUE(Scan(img));
    // Stop arrives while XC.TXT is read; its walk and the root's end after it.
    std::vector<std::string> names;
    for (const auto& f : FoundFiles())
        names.push_back(f.Name);
    EXPECT_THAT(names, ElementsAre("_A.TXT", "_B.TXT", "_C.TXT"));
}

} // namespace
} // namespace kv::fat
