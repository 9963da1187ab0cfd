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

// The assumed chain is kept as runs of clusters that follow each other: a file costs a node per run,
// not per cluster.
TEST(FatChain, IsKeptAsRunsOfClusters) {
    using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>; // first, count; last appended first
    FatImage probe(FatParams{});
    const std::uint32_t limit = probe.ClusterLimit();
    std::vector<std::uint32_t> tail; // every cluster from 15 to the end, and 12
    for (std::uint32_t c = 15; c < limit; ++c)
        tail.push_back(c);
    tail.push_back(12);
    struct {
        const char* what;
        std::uint32_t clusters;
        std::vector<std::uint32_t> inUse;
        Runs expected;
    } const cases[] = {
        {"free all the way", 50, {}, {{10, 50}}},
        {"clusters in use are passed over", 40, {20, 21, 40}, {{41, 12}, {22, 18}, {10, 10}}},
        {"a start in use, the free ones after it", 20, {10}, {{10, 20}}},
        {"nothing free after 14: the clusters after it in order", 10, tail, {{13, 8}, {10, 2}}},
        {"the end of the volume ends it", 1000, {}, {{10, limit - 10}}},
    };
    for (const auto& c : cases) {
        test::RecordingHost host;
        test::FatDrives drives;
        FatImage img(FatParams{});
        for (std::uint32_t u : c.inUse)
            img.SetFat(u, img.EndMark());
        img.Add(0, File("DATA.BIN", 10, c.clusters * 512 - 100));
        drives.Attach('c', img);
        ASSERT_TRUE(test::ScanFat()) << c.what;
        ASSERT_EQ(core::FileCount, 1) << c.what;
        Runs runs;
        std::size_t clusters = 0;
        core::ForEachRun(core::FileTable[0], [&](const core::TClusterNode& r) {
            runs.emplace_back(r.Cluster, r.Count);
            clusters += r.Count;
        });
        EXPECT_EQ(runs, c.expected) << c.what;
        EXPECT_EQ(core::ClusterRunCount(), c.expected.size()) << c.what;
        EXPECT_EQ(core::ClusterNodeCount(), clusters) << c.what;
    }
}

TEST(FatChain, AStartOutsideTheVolumeIsAChainOfOne) {
    for (const std::uint32_t start : {0x0FFFFFF0u, 0xFFFFFFFFu}) {
        test::RecordingHost host;
        test::FatDrives drives;
        FatImage img(FatParams{.Fat32 = true, .TotalSectors = 600});
        img.Add(2, File("DATA.BIN", start, 10 * 512));
        drives.Attach('c', img);
        ASSERT_TRUE(test::ScanFat());
        ASSERT_EQ(core::FileCount, 1);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        core::ForEachRun(core::FileTable[0],
                         [&](const core::TClusterNode& r) { runs.emplace_back(r.Cluster, r.Count); });
        EXPECT_EQ(runs, (decltype(runs){{start, 1}})) << std::hex << start;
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

// Claimed clusters are ranges: a file loses what overlaps the newer files' ranges in part, and a
// chain that holds a cluster twice (an exFAT chain can) loses it the second time.
TEST_F(FatConflictTest, ClaimsOverlapAsRanges) {
    std::vector<std::uint32_t> a, b, c;
    for (std::uint32_t n = 10; n < 20; ++n)
        a.push_back(n);
    for (std::uint32_t n = 15; n < 25; ++n)
        b.push_back(n);
    for (std::uint32_t n = 5; n < 35; ++n)
        c.push_back(n);
    Add(0, 0, kYesterday, a);
    Add(0, 0, kYesterday - 1, b);           // 15..19 taken by the first
    Add(0, 0, kLastYear, c);                // 10..24 taken: 15 of 30
    Add(0, 0, kLastYear - 1, {40, 41, 40}); // its own cluster twice
    ResolveClusterConflicts(0);
    EXPECT_EQ(QualityOf(0), 100);
    EXPECT_EQ(QualityOf(1), 50);
    EXPECT_EQ(QualityOf(2), 50);
    EXPECT_EQ(QualityOf(3), 67);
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
