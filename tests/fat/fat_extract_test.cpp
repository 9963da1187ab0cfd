#include "fat/fat_engine.h"
#include "support/fat_builder.h"
#include "support/faulty_volume.h"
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
        EXPECT_EQ(test::ExtractFat(Record(img, c.start, 10'000), out), 0) << c.what;
        EXPECT_EQ(out.str(), Expected(img, c.read, 10'000)) << c.what;
    }
}

// A chain that runs out at the volume's end has not given the file: a read failure, with what is
// missing counted.
TEST_F(FatExtractTest, EndsWhenTheVolumeRunsOutOfClustersWithTheRestMissing) {
    FatImage img = StampedVolume();
    const std::uint32_t last = img.ClusterLimit() - 1;
    std::ostringstream out;
    core::EngineResult r;
    EXPECT_EQ(test::ExtractFat(Record(img, last, 10'000), out, &r), 6);
    EXPECT_EQ(r.Missing, 10'000 - kCluster);
    EXPECT_EQ(out.str(), Expected(img, {last}, kCluster));
}

TEST_F(FatExtractTest, StartOutsideTheDataAreaGivesNothingAndSaysSo) {
    FatImage img = StampedVolume();
    for (std::uint32_t start : {0u, 1u, img.ClusterLimit(), 0x0FFFFFF0u}) {
        std::ostringstream out;
        core::EngineResult r;
        EXPECT_EQ(test::ExtractFat(Record(img, start, 10'000), out, &r), 6) << start;
        EXPECT_EQ(r.Missing, 10'000) << start;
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
    // Clusters in use split the chain into runs, each read at once: 10, 12, then 14 to 16.
    img.SetFat(11, img.EndMark());
    img.SetFat(13, img.EndMark());
    const core::TDeletedFile rec = Record(img, 10, 5 * kCluster);
    StopOnSecondPump stop;
    std::ostringstream out;
    EXPECT_EQ(test::ExtractFat(rec, out), 1);
    ASSERT_LT(out.str().size(), 5 * kCluster);
    EXPECT_EQ(out.str(), Expected(img, {10, 12, 14, 15, 16}, out.str().size()));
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
    EXPECT_EQ(test::ExtractFat(Record(img, 10, 10'000), out), 3);
}

TEST_F(FatExtractTest, UnreadableClustersAreZerosCountedMissing) {
    FatImage img = StampedVolume();
    const core::TDeletedFile rec = Record(img, 10, 10'000);
    // The drivers open each volume once; here the volume's handle fails on cluster 11's sector.
    test::FaultyVolume v('c', img.Bytes);
    v.Handle->BadSectors = {static_cast<std::uint64_t>(img.ClusterOffset(11) / 512)};
    core::HostSink sink = core::HostSink::Current();
    core::EngineResult r;
    auto session = FatEngine(rec.FsKind).OpenExtraction(*v.Volume, sink, r);
    ASSERT_TRUE(session);
    std::ostringstream out;
    r = session->Extract(rec, out, sink);
    EXPECT_EQ(core::UndeleteCodeFor(r), 6);
    EXPECT_EQ(r.Missing, 512);
    EXPECT_EQ(r.Errno, EIO);
    std::string want = Expected(img, {10, 11, 12}, 10'000);
    std::fill_n(want.begin() + kCluster, 512, '\0');
    EXPECT_EQ(out.str(), want);
    EXPECT_EQ(v.Volume->Stats().BadSectors, 1u);
}

} // namespace
} // namespace kv::fat
