// The published FAT undelete test image (DFTT #6): six deleted files, two of them in deleted
// folders. Every one of them lies on clusters that are still free, so the engine's chain is the
// run of clusters from the start, the same bytes `icat -r` gives (expected/*.tsk-icat-md5.txt).
#include "core/datetime.h"
#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

namespace kv::fat {
namespace {

const std::string kImage = std::string(KV_PUBLIC_DATA) + "/dftt-06-fat-undel/6-fat-undel.dd";

TEST(FatDftt, FindsAndRecoversTheSixDeletedFiles) {
    if (!std::filesystem::exists(kImage)) GTEST_SKIP() << kImage << " is not there";
    std::ifstream in(kImage, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), {}};

    test::RecordingHost host;
    test::FatDrives drives;
    volume::AttachVolume('c', kImage);
    const auto space = test::FatSpace('c', core::kFsFat);
    ASSERT_TRUE(space);
    core::TDriveInfo d;
    d.Letter = 'c';
    d.FsKind = core::kFsFat;
    d.ClusterSize = space->ClusterSize;
    d.TotalBytes = space->TotalBytes;
    d.FreeBytes = space->FreeBytes;
    d.Ticked = true;
    core::DriveTable.push_back(std::move(d));

    ASSERT_TRUE(test::ScanFat());
    // Path, size and start cluster as the image's answer key and istat give them; names in the case
    // their entries' case flags give, and creation times with their 10 ms part, as fls lists them.
    // FRAG3.DAT can also be reached through a deleted restore folder that shares DIR2's cluster; a
    // cluster is walked once.
    using File = std::tuple<std::string, std::int64_t, std::uint32_t, std::string>;
    std::vector<File> found;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& r = core::FileTable[i];
        found.emplace_back(std::string(core::Text(r.Path)) + std::string(core::Text(r.Name)), r.Size,
                           r.FirstCluster, core::FormatDateTime(r.Created));
    }
    EXPECT_THAT(found, ::testing::UnorderedElementsAre(
                           File{"C:\\_rag1.dat", 1584, 2, "2004-02-14 12:50:48"},
                           File{"C:\\_rag2.dat", 3873, 3, "2004-02-14 12:51:01"},
                           File{"C:\\_ing.dat", 780, 7, "2004-02-14 12:52:04"},
                           File{"C:\\_ult1.dat", 3801, 8, "2004-02-14 12:52:25"},
                           File{"C:\\_ir1\\mult2.dat", 1715, 18, "2004-02-14 12:54:20"},
                           File{"C:\\_ir1\\dir2\\frag3.dat", 2027, 17, "2004-02-14 12:54:06"}));

    const auto u16 = [&image](std::size_t at) {
        return static_cast<std::size_t>(image[at] | image[at + 1] << 8);
    };
    const std::size_t bps = u16(11), clusterBytes = bps * image[13];
    const std::size_t dataStart = (u16(14) + image[16] * u16(22)) * bps + u16(17) * 32;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& rec = core::FileTable[i];
        std::ostringstream out;
        EXPECT_EQ(test::ExtractFat(rec, out), 0);
        const auto from =
            image.begin() + static_cast<std::ptrdiff_t>(dataStart + (rec.FirstCluster - 2) * clusterBytes);
        EXPECT_EQ(out.str(), std::string(from, from + rec.Size)) << core::Text(rec.Name);
    }
}

} // namespace
} // namespace kv::fat
