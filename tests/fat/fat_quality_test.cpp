#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv::fat {
namespace {

using test::FatImage;
using test::FatParams;
using test::File;

TEST(FatQuality, RatesTheFreeRunAtTheStartCluster) {
    struct {
        const char* what;
        std::uint32_t size;
        std::vector<std::uint32_t> inUse;
        int expected;
    } const cases[] = {
        {"one byte, start free", 1, {}, 100},
        {"one byte, start in use", 1, {10}, 0},
        {"exactly one cluster, next in use", 512, {11}, 50},
        {"2.5 clusters, third in use", 1280, {12}, 67},
        {"run broken although later clusters are free", 2048, {11}, 20},
    };
    for (const auto& c : cases) {
        test::RecordingHost host;
        test::FatDrives drives;
        FatImage img(FatParams{});
        for (std::uint32_t u : c.inUse)
            img.SetFat(u, img.EndMark());
        img.Add(0, File("DATA.BIN", 10, c.size));
        drives.Attach('c', img);
        ASSERT_TRUE(test::ScanFat()) << c.what;
        ASSERT_EQ(core::FileCount, 1) << c.what;
        EXPECT_EQ(core::FileTable[0].Quality, c.expected) << c.what;
    }
}

// Records made by hand: the conflict pass reads only the records, their chains and the drive's cluster size.
class FatConflictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (char letter : {'c', 'd'}) {
            core::TDriveInfo d;
            d.Letter = letter;
            d.FsKind = core::kFsFat;
            d.ClusterSize = 512;
            core::DriveTable.push_back(std::move(d));
        }
    }
    static core::TDeletedFile& Add(std::int32_t drive, double created, double modified,
                                   const std::vector<std::uint32_t>& clusters) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        r.DriveIndex = drive;
        r.EntryId = core::FileCount++;
        r.Size = static_cast<std::int64_t>(clusters.size()) * 512 - 100;
        r.Quality = 100;
        r.Created = created;
        r.Modified = modified;
        for (std::uint32_t c : clusters)
            core::PrependClusterNode(r, c);
        return r;
    }
    static int QualityOf(std::int32_t entry) { return core::FileTable[entry].Quality; }

    test::FatDrives drives_;
};

constexpr double kLastYear = 44900, kYesterday = 45300;

TEST_F(FatConflictTest, OlderFilesLoseTheClustersNewerOnesClaim) {
    struct {
        const char* what;
        std::vector<std::uint32_t> newer, older;
        double newerCreated;
        int olderExpected;
    } const cases[] = {
        {"same four clusters", {10, 11, 12, 13}, {10, 11, 12, 13}, 0, 0},
        {"one of three shared", {20, 21}, {21, 30, 31}, 0, 67},
        {"nothing shared", {20, 21}, {30, 31, 32}, 0, 100},
        {"newer by its creation date", {10, 11}, {10, 11}, kYesterday + 1, 0},
    };
    for (const auto& c : cases) {
        core::ClearFileTable();
        // The older file stands first in the table, so the order comes from the dates alone.
        Add(0, 0, kLastYear, c.older);
        Add(0, c.newerCreated, c.newerCreated ? kLastYear - 1 : kYesterday, c.newer);
        ResolveClusterConflicts(0);
        EXPECT_EQ(QualityOf(1), 100) << c.what;
        EXPECT_EQ(QualityOf(0), c.olderExpected) << c.what;
    }
}

TEST_F(FatConflictTest, EqualDatesKeepTableOrder) {
    Add(0, 0, kYesterday, {10, 11});
    Add(0, 0, kYesterday, {10, 11});
    ResolveClusterConflicts(0);
    EXPECT_EQ(QualityOf(0), 100);
    EXPECT_EQ(QualityOf(1), 0);
}

TEST_F(FatConflictTest, LeavesOtherDrivesAndChainlessRecordsAlone) {
    Add(0, 0, kYesterday, {10, 11, 12});
    core::TDeletedFile& other = Add(1, 0, kLastYear, {10, 11, 12});
    other.Quality = 80;
    core::TDeletedFile& ntfs = Add(0, 0, kLastYear, {});
    ntfs.Quality = 40;
    ResolveClusterConflicts(0);
    EXPECT_EQ(QualityOf(0), 100);
    EXPECT_EQ(QualityOf(1), 80);
    EXPECT_EQ(QualityOf(2), 40);
}

} // namespace
} // namespace kv::fat
