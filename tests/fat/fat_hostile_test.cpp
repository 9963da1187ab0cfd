// Volumes that lie: looping chains, cycles, cluster numbers past the end, short images and
// boot sectors that describe no volume. The engine must end, report, and never crash.
#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kv::fat {
namespace {

using test::Dir;
using test::FatImage;
using test::FatParams;
using test::File;
using test::Found;
using test::FoundFiles;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class FatHostileTest : public ::testing::Test {
  protected:
    bool Scan(const FatImage& img) {
        drives_.Attach('c', img);
        return test::ScanFat();
    }

    test::RecordingHost host_;
    test::FatDrives drives_;
};

TEST_F(FatHostileTest, DirectoryChainLoopingOnItselfEnds) {
    FatImage img(FatParams{});
    img.Add(0, Dir("SUB", 5));
    img.Add(0, File("AFTER.TXT", 40, 10));
    img.AddDots(5, 0);
    img.Add(5, File("LOOPED.TXT", 30, 10));
    for (int i = 0; i < 13; ++i)
        img.Add(5, File("LIVE" + std::to_string(i) + ".TXT", 50, 10, false));
    img.SetFat(5, 5);

    ASSERT_TRUE(Scan(img));
    // The walk ends where the chain comes back to itself: the entry is found once, and the root goes on.
    ASSERT_EQ(core::FileCount, 2);
    EXPECT_EQ(FoundFiles().front().Name, "_OOPED.TXT");
    EXPECT_EQ(FoundFiles().back(), (Found{"_FTER.TXT", "C:\\", 10, 100}));
}

TEST_F(FatHostileTest, FoldersPointingBackUpTheTreeAreNotWalkedAgain) {
    FatParams p;
    p.Fat32 = true;
    p.TotalSectors = 600;
    FatImage img(p);
    img.Add(2, Dir("SUB", 3));
    img.Add(2, File("ROOT.TXT", 11, 10));
    img.SetFat(3, img.EndMark());
    img.AddDots(3, 2);
    img.Add(3, File("INSIDE.TXT", 10, 10));
    img.Add(3, Dir("UP", 2));
    img.Add(3, Dir("SELF", 3));
    img.Add(3, Dir("NOWHERE", 1));

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(),
                ElementsAre(Found{"_NSIDE.TXT", "C:\\SUB\\", 10, 100}, Found{"_OOT.TXT", "C:\\", 10, 100}));
}

TEST_F(FatHostileTest, ClustersPastTheVolumeAreReportedNotFollowed) {
    FatImage img(FatParams{});
    img.Add(0, File("FAR.TXT", 60000, 1000));
    img.Add(0, Dir("FARDIR", 3000));
    img.Add(0, File("NEAR.TXT", 20, 10));

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(),
                ElementsAre(Found{"_AR.TXT", "C:\\", 1000, 0}, Found{"_EAR.TXT", "C:\\", 10, 100}));
    EXPECT_THAT(host_.Texts(),
                ElementsAre("The folder C:\\FARDIR\\ cannot be read: it lies past the end of the volume"));
}

TEST_F(FatHostileTest, ImageShorterThanItsBootSectorClaims) {
    FatImage img(FatParams{});
    img.Add(0, File("ROOT.TXT", 160, 3000));
    img.Add(0, Dir("SUB", 150));
    img.SetFat(150, img.EndMark());
    img.AddDots(150, 0);
    img.Add(150, File("INSUB.TXT", 170, 10));
    img.Bytes.resize(40 * 512);

    ASSERT_TRUE(Scan(img));
    // Its clusters lie past the end of the image: none of them can come back.
    EXPECT_THAT(FoundFiles(), ElementsAre(Found{"_OOT.TXT", "C:\\", 3000, 0}));
    // What lies past the end of the image is missing from the file, not recovered as zeros.
    std::ostringstream out;
    core::EngineResult r;
    EXPECT_EQ(test::ExtractFat(core::FileTable[0], out, &r), 6);
    EXPECT_EQ(r.Missing, 3000);
}

// A FAT32 boot sector claiming 2^28 clusters on a 300 KiB image, and a deleted 4 GiB file: its
// assumed chain, its rating and its copy end with the clusters the image holds (589 after the
// tables), not with the 2^28 claimed nor the 640 the table has entries for.
TEST_F(FatHostileTest, ClaimsBeyondTheImageAreHeldToIt) {
    FatParams p;
    p.Fat32 = true;
    p.TotalSectors = 600;
    FatImage img(p);
    img.Add(2, File("BIG.BIN", 100, 0xFFFFFFFF));
    const std::uint32_t claimed = (1u << 28) + 10000; // total sectors, one cluster each
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&claimed), 4, img.Bytes.data() + 32);

    ASSERT_TRUE(Scan(img));
    EXPECT_THAT(FoundFiles(), ElementsAre(Found{"_IG.BIN", "C:\\", 0xFFFFFFFF, 0}));
    EXPECT_EQ(core::ClusterNodeCount(), 591u - 100u) << "clusters 100 up to the image's last";
    std::ostringstream out;
    core::EngineResult r;
    EXPECT_EQ(test::ExtractFat(core::FileTable[0], out, &r), 6);
    EXPECT_EQ(out.str().size(), (591u - 100u) * 512u);
    EXPECT_EQ(r.Missing, 0xFFFFFFFF - (591 - 100) * 512);
}

// The same volume as a partition of a disk image: the claims are held to what the partition holds,
// whether its entry says where it ends (with more of the disk after it) or the image ends first.
TEST_F(FatHostileTest, ClaimsBeyondAPartitionAreHeldToIt) {
    FatParams p;
    p.Fat32 = true;
    p.TotalSectors = 600;
    FatImage img(p);
    img.Add(2, File("BIG.BIN", 100, 0xFFFFFFFF));
    auto put = [](std::uint8_t* at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(img.Bytes.data() + 32, (1u << 28) + 10000); // total sectors claimed
    constexpr std::uint64_t kStart = 64;            // sectors before the partition
    struct {
        const char* what;
        std::uint64_t entrySectors, diskSectors;
    } const cases[] = {
        {"the entry ends it, the disk goes on", 600, kStart + 600 + 1000},
        {"the entry claims more, the image ends", 5000, kStart + 600},
    };
    const std::string path =
        ::testing::TempDir() + "/kv-fat-partition-" + std::to_string(::getpid()) + ".img";
    for (const auto& c : cases) {
        std::vector<std::uint8_t> disk(c.diskSectors * 512, 0);
        disk[446 + 4] = 0x0C; // FAT32 (LBA)
        put(disk.data() + 446 + 8, kStart);
        put(disk.data() + 446 + 12, c.entrySectors);
        disk[510] = 0x55, disk[511] = 0xAA;
        std::copy(img.Bytes.begin(), img.Bytes.end(), disk.begin() + kStart * 512);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
        test::RecordingHost host;
        test::FatDrives drives;
        drives.Attach('c', img);
        volume::AttachPartition('c', path, kStart * 512, c.entrySectors * 512, 1, kStart * 512);

        ASSERT_TRUE(test::ScanFat()) << c.what;
        EXPECT_THAT(FoundFiles(), ElementsAre(Found{"_IG.BIN", "C:\\", 0xFFFFFFFF, 0})) << c.what;
        EXPECT_EQ(core::ClusterNodeCount(), 591u - 100u) << c.what;
        std::ostringstream out;
        core::EngineResult r;
        EXPECT_EQ(test::ExtractFat(core::FileTable[0], out, &r), 6) << c.what;
        EXPECT_EQ(out.str().size(), (591u - 100u) * 512u) << c.what;
        EXPECT_EQ(r.Missing, 0xFFFFFFFF - (591 - 100) * 512) << c.what;
    }
    std::remove(path.c_str());
}

TEST(FatBootSector, ThatDescribesNoVolumeIsRejected) {
    struct {
        std::size_t offset;
        std::uint16_t value;
        const char* message;
    } const cases[] = {
        {11, 0, "bytes per sector 0"},
        {11, 1000, "bytes per sector 1000"},
        {13, 0, "Sector Per Cluster - Zero"},
    };
    for (const auto& c : cases) {
        test::RecordingHost host;
        test::FatDrives drives;
        FatImage img(FatParams{});
        img.Add(0, File("LOST.TXT", 10, 10));
        img.Bytes[c.offset] = static_cast<std::uint8_t>(c.value);
        if (c.offset == 11) img.Bytes[12] = static_cast<std::uint8_t>(c.value >> 8);
        drives.Attach('c', img);

        EXPECT_FALSE(test::ScanFat()) << c.message;
        EXPECT_EQ(core::FileCount, 0) << c.message;
        EXPECT_THAT(host.Texts(), Contains(HasSubstr(c.message)));
        core::TDeletedFile rec{};
        rec.FirstCluster = 10;
        rec.Size = 10;
        std::ostringstream out;
        EXPECT_EQ(test::ExtractFat(rec, out), 6) << c.message;
    }
}

} // namespace
} // namespace kv::fat
