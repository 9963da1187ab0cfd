#include "core/settings.h"
#include "core/tables.h"

#include <gtest/gtest.h>

namespace kv::core {
namespace {

class TablesTest : public ::testing::Test {
  protected:
    void SetUp() override { Settings().Language = kEnglishBaseForTest; }
    void TearDown() override {
        ClearFileTable();
        ClearFolders();
        DriveTable.clear();
        ResetPools();
    }
    static constexpr std::int32_t kEnglishBaseForTest = 10000;

    static TDeletedFile& Add(std::int32_t drive, std::string_view name) {
        TDeletedFile& r = AppendFileRecord();
        r = TDeletedFile{};
        r.DriveIndex = drive;
        r.EntryId = FileCount;
        r.Name = StoreText(name);
        ++FileCount;
        return r;
    }
};

TEST_F(TablesTest, QualityWords) {
    const std::pair<int, const char*> cases[] = {{-1, "Error"},      {-2, "Compressed"}, {-3, "Encrypted"},
                                                 {0, "Overwritten"}, {1, "Fair"},        {50, "Fair"},
                                                 {51, "Good"},       {100, "Good"},      {-4, ""}};
    for (auto [q, word] : cases)
        EXPECT_EQ(QualityText(q), word) << q;
    EXPECT_EQ(QualityText(0, 30000), "Überschrieben"); // in a language named for the call
    EXPECT_EQ(QualityText(100, 5000), "טוב");
}

TEST_F(TablesTest, FormatSize) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0 b"},
                                                          {1023, "1023 b"},
                                                          {1024, "1 Kb"},
                                                          {999999, "977 Kb"},
                                                          {1000000, "1.00 Mb"},
                                                          {1048576, "1.05 Mb"},
                                                          {4294967295LL, "4294.97 Mb"},
                                                          {-5, "-5 b"}};
    for (auto [n, text] : cases)
        EXPECT_EQ(FormatSize(n), text) << n;
}

TEST_F(TablesTest, FileTableGrowsInStepsAndKeepsRecords) {
    for (int i = 0; i < 5000; ++i)
        Add(0, "f" + std::to_string(i));
    EXPECT_EQ(FileTable.Capacity(), 5000);
    Add(0, "last");
    EXPECT_EQ(FileTable.Capacity(), 10000);
    EXPECT_EQ(FileCount, 5001);
    EXPECT_EQ(Text(FileTable[0].Name), "f0");
    EXPECT_EQ(Text(FileTable[4999].Name), "f4999");
    EXPECT_EQ(Text(FileTable[5000].Name), "last");
}

TEST_F(TablesTest, FolderArrayGrowsInStepsOfAThousand) {
    DriveTable.emplace_back();
    for (int i = 0; i < 1001; ++i) {
        TFolderItem& f = AppendFolderItem(0);
        f = TFolderItem{i + 6, kRootFolderId, StoreText("d"), kFsFat32, 'c', false, false};
        ++DriveTable[0].FolderCount;
    }
    EXPECT_EQ(DriveTable[0].Folders.Capacity(), 2000);
    EXPECT_EQ(DriveTable[0].Folders[1000].Id, 1006);
}

TEST_F(TablesTest, RemovingTheMiddleDriveRenumbersRecords) {
    for (char l : {'c', 'd', 'e'}) {
        TDriveInfo d;
        d.Letter = l;
        DriveTable.push_back(std::move(d));
    }
    Add(0, "on-c");
    Add(1, "on-d");
    Add(2, "on-e").DriveLetter = 'e';
    RemoveDrive('D');
    ASSERT_EQ(DriveTable.size(), 2u);
    EXPECT_EQ(FileTable[0].DriveIndex, 0);
    EXPECT_EQ(FileTable[1].DriveIndex, -1);
    EXPECT_EQ(FileTable[2].DriveIndex, 1);
    EXPECT_EQ(DriveTable[1].Letter, 'e');
    RemoveDrive('X'); // unknown letter: nothing happens
    EXPECT_EQ(DriveTable.size(), 2u);
}

TEST_F(TablesTest, TextsAreCutOnCharacterBoundariesAndPathsShared) {
    std::string longName(254, 'a');
    longName += "é"; // two bytes: would end at 256
    EXPECT_EQ(Text(StoreText(longName)), std::string(254, 'a'));
    EXPECT_EQ(Text(StoreText(std::string(300, 'n') + ".pdf")), std::string(251, 'n') + ".pdf");
    EXPECT_EQ(Text(StoreText("")), "");
    EXPECT_EQ(Text(PStr{}), "");
    const PStr p1 = StorePath("C:\\Docs\\"), p2 = StorePath("C:\\Docs\\");
    EXPECT_EQ(p1, p2);
    EXPECT_NE(StoreText("C:\\Docs\\"), p1);
    // Views stay valid while the pool grows across chunks.
    std::string_view first = Text(p1);
    for (int i = 0; i < 20000; ++i)
        StoreText(std::string(200, 'x'));
    EXPECT_EQ(first, "C:\\Docs\\");
}

TEST_F(TablesTest, ClusterChainsArePrependedAndClearedWithTheTable) {
    TDeletedFile& r = Add(0, "chain");
    for (std::uint32_t c : {7u, 8u, 10u})
        PrependClusterNode(r, c);
    std::vector<std::uint32_t> seen;
    ForEachNode(FileTable[0], [&](TClusterNode& n) { seen.push_back(n.Cluster); });
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{10, 8, 7}));
    ClearFileTable();
    EXPECT_EQ(FileCount, 0);
    EXPECT_FALSE(FileTable.Exists());
}

} // namespace
} // namespace kv::core
