#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <vector>

namespace kv::fat {
namespace {

using test::FatImage;
using test::FatParams;

constexpr std::uint32_t kCluster = 4096;

// A FAT12 volume of 4 KB clusters, every cluster stamped with its own bytes.
FatImage StampedVolume() {
    FatParams p;
    p.SectorsPerCluster = 8;
    p.TotalSectors = 1600;
    FatImage img(p);
    for (std::uint32_t c = 2; c < img.ClusterLimit(); ++c)
        img.Stamp(c);
    return img;
}

class FatExtractTest : public ::testing::Test {
  protected:
    core::TDeletedFile Record(const FatImage& img, std::uint32_t first, std::int64_t size) {
        core::TDeletedFile r{};
        r.DriveIndex = drives_.Attach('c', img);
        r.FsKind = img.Kind();
        r.DriveLetter = 'c';
        r.FirstCluster = first;
        r.Size = size;
        return r;
    }
    // The bytes of the given clusters in order, cut to `size`.
    static std::string Expected(FatImage& img, const std::vector<std::uint32_t>& clusters, std::size_t size) {
        std::string s;
        for (std::uint32_t c : clusters)
            s.append(reinterpret_cast<const char*>(img.ClusterData(c)), img.ClusterBytes());
        s.resize(std::min(size, s.size()));
        return s;
    }

    test::RecordingHost host_;
    test::FatDrives drives_;
};

TEST_F(FatExtractTest, FollowsTheFreeClustersAfterTheStart) {
    struct {
        const char* what;
        std::vector<std::uint32_t> inUse;
        std::uint32_t start;
        bool restInUse; // every cluster after the start
        std::vector<std::uint32_t> read;
    } const cases[] = {
        {"start and the next two free", {}, 10, false, {10, 11, 12}},
        {"clusters in use are skipped", {11, 12, 14}, 10, false, {10, 13, 15}},
        {"none free after the start: the next in order", {}, 10, true, {10, 11, 12}},
    };
    for (const auto& c : cases) {
        FatImage img = StampedVolume();
        for (std::uint32_t u : c.inUse)
            img.SetFat(u, img.EndMark());
        for (std::uint32_t u = c.start + 1; c.restInUse && u < img.ClusterLimit(); ++u)
            img.SetFat(u, img.EndMark());
        std::ostringstream out;
        EXPECT_EQ(ExtractFatFile(Record(img, c.start, 10'000), out, true), 0) << c.what;
        EXPECT_EQ(out.str(), Expected(img, c.read, 10'000)) << c.what;
    }
}

TEST_F(FatExtractTest, EndsWhenTheVolumeRunsOutOfClusters) {
    FatImage img = StampedVolume();
    const std::uint32_t last = img.ClusterLimit() - 1;
    std::ostringstream out;
    EXPECT_EQ(ExtractFatFile(Record(img, last, 10'000), out, false), 0);
    EXPECT_EQ(out.str(), Expected(img, {last}, kCluster));
}

TEST_F(FatExtractTest, StartOutsideTheDataAreaGivesNothing) {
    FatImage img = StampedVolume();
    for (std::uint32_t start : {0u, 1u, img.ClusterLimit(), 0x0FFFFFF0u}) {
        std::ostringstream out;
        EXPECT_EQ(ExtractFatFile(Record(img, start, 10'000), out, false), 0) << start;
        EXPECT_EQ(out.str(), "") << start;
    }
}

// Presses Stop once the first cluster has been written.
class StopOnSecondPump final : public core::Host {
  public:
    StopOnSecondPump() { core::SetHost(this); }
    ~StopOnSecondPump() override { core::SetHost(nullptr); }
    void PumpEvents() override {
        if (++pumps_ == 2) core::StopRequested = true;
    }

  private:
    int pumps_ = 0;
};

TEST_F(FatExtractTest, StopGivesCodeOneAndAShorterOutput) {
    FatImage img = StampedVolume();
    const core::TDeletedFile rec = Record(img, 10, 5 * kCluster);
    StopOnSecondPump stop;
    std::ostringstream out;
    EXPECT_EQ(ExtractFatFile(rec, out, false), 1);
    ASSERT_LT(out.str().size(), 5 * kCluster);
    EXPECT_EQ(out.str(), Expected(img, {10, 11, 12, 13, 14}, out.str().size()));
}

// A target that takes nothing, as a full disk does.
class FullTarget final : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(FatExtractTest, FullTargetGivesCodeThree) {
    FatImage img = StampedVolume();
    FullTarget full;
    std::ostream out(&full);
    EXPECT_EQ(ExtractFatFile(Record(img, 10, 10'000), out, true), 3);
}

TEST_F(FatExtractTest, RemovedDriveGivesCodeSix) {
    FatImage img = StampedVolume();
    const core::TDeletedFile rec = Record(img, 10, 10'000);
    volume::DetachVolume('c');
    std::ostringstream out;
    EXPECT_EQ(ExtractFatFile(rec, out, true), 6);
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(host_.Texts(), ::testing::Contains(::testing::HasSubstr("Open disk error")));
}

} // namespace
} // namespace kv::fat
