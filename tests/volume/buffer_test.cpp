#include "support/recording_host.h"
#include "volume/buffer.h"
#include "volume/source.h"

#include <cstring>
#include <gtest/gtest.h>

namespace kv::volume {
namespace {

// A boot sector of a FAT16-like volume: one sector per cluster, `sectors` sectors.
std::vector<std::uint8_t> Volume(std::uint16_t sectors, std::size_t bytes, std::uint8_t spc = 1) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    std::memset(v.data(), 0, 512);
    v[11] = 0x00, v[12] = 0x02, v[13] = spc;
    v[19] = static_cast<std::uint8_t>(sectors), v[20] = static_cast<std::uint8_t>(sectors >> 8);
    v[38] = 0x29;
    return v;
}

// Counts the reads that reach the volume, and can fail on demand.
class CountingHandle final : public VolumeHandle {
  public:
    explicit CountingHandle(std::shared_ptr<const std::vector<std::uint8_t>> b) : b_(std::move(b)) {}
    ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) override {
        Reads.push_back({off / 512, len / 512});
        if (FailNext) {
            FailNext = false;
            return -1;
        }
        if (off >= b_->size()) return 0;
        const std::size_t n = std::min<std::size_t>(len, b_->size() - off);
        std::memcpy(buf, b_->data() + off, n);
        return static_cast<ssize_t>(n);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Reads; // first sector, sector count
    bool FailNext = false;

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> b_;
};

class BufferTest : public ::testing::Test {
  protected:
    // Attaches `bytes` as drive c and opens a reader with a `window`-sector window that counts its reads.
    CountingHandle& Open(std::vector<std::uint8_t> bytes, int window = 64) {
        image_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        AttachMemoryVolume('c', image_);
        reader_ = TBuffer::OpenVolume("c", true, window);
        auto h = std::make_unique<CountingHandle>(image_);
        auto& ref = *h;
        reader_->Handle = std::move(h);
        return ref;
    }
    std::vector<std::uint8_t> Expect(std::int64_t off, std::size_t n) const {
        return {image_->begin() + off, image_->begin() + off + static_cast<std::int64_t>(n)};
    }
    void TearDown() override { DetachAllVolumes(); }

    test::RecordingHost host_;
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    std::unique_ptr<TBuffer> reader_;
};

TEST(VolumeSectors, FromTheBootSector) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint8_t>> bytes;
        bool ignoreNtfs;
        std::int64_t sectors;
    } cases[] = {
        {"NTFS total", {{40, 0x00}, {41, 0x10}}, false, 4096},
        {"NTFS field ignored by FAT callers", {{40, 0x00}, {41, 0x10}}, true, 0},
        {"FAT12 label uses the 16-bit count", {{19, 0x40}, {20, 0x0B}, {32, 0xFF}, {38, 0x29}}, true, 2880},
        {"small FAT16 with a zero 32-bit count", {{19, 0x00}, {20, 0x40}, {38, 0x29}}, true, 16384},
        {"32-bit count", {{19, 0x00}, {32, 0x00}, {33, 0x00}, {34, 0x02}, {66, 0x29}}, true, 131072},
        {"old floppy: 18 sectors/track, 2 heads", {{21, 0xF0}, {24, 18}, {26, 2}}, true, 2880},
        {"nothing recognisable", {{19, 0x40}}, true, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t s[512] = {};
        for (auto [at, v] : c.bytes)
            s[at] = v;
        if (std::string_view(c.what).starts_with("FAT12")) std::memcpy(s + 54, "FAT12   ", 8);
        EXPECT_EQ(VolumeSectorsFromBoot(s, c.ignoreNtfs), c.sectors) << c.what;
    }
}

TEST_F(BufferTest, ServesRequestsInsideTheWindowWithoutTouchingTheVolume) {
    auto& h = Open(Volume(256, 256 * 512));
    std::uint8_t buf[64];
    ASSERT_EQ(reader_->Read(32, buf, 1000), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(1000, 32));
    ASSERT_EQ(h.Reads.size(), 1u);
    EXPECT_EQ(h.Reads[0], std::make_pair(std::uint64_t{1}, std::uint64_t{64}));
    EXPECT_EQ(reader_->Read(64, buf, 30000), 64);
    EXPECT_EQ(h.Reads.size(), 1u);
    // Ending exactly at the window's end is a miss: the window is placed again at the request's sector.
    EXPECT_EQ(reader_->Read(32, buf, 65 * 512 - 32), 32);
    ASSERT_EQ(h.Reads.size(), 2u);
    EXPECT_EQ(h.Reads[1].first, 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(65 * 512 - 32, 32));
    EXPECT_TRUE(host_.Lines.empty());
}

TEST_F(BufferTest, TheVolumeLimitShortensTheWindowAndStopsReadsBeyondIt) {
    auto& h = Open(Volume(100, 100 * 512));
    std::uint8_t buf[512];
    EXPECT_EQ(reader_->Read(512, buf, 80 * 512), 512);
    EXPECT_EQ(h.Reads.back(), std::make_pair(std::uint64_t{80}, std::uint64_t{20}));
    EXPECT_TRUE(host_.Lines.empty());

    EXPECT_EQ(reader_->Read(16, buf, 100 * 512), 0); // at the limit: nothing, silently
    EXPECT_TRUE(host_.Lines.empty());
    EXPECT_EQ(reader_->Read(16, buf, 101 * 512 + 3), 0); // beyond it: both checks speak
    EXPECT_EQ(host_.Texts(), (std::vector<std::string>{"Sector count invalid: -1||51715||100||1",
                                                       "Start Sector invalid: 101||51715||100||1"}));
    EXPECT_FALSE(host_.Lines[0].Popup);
}

TEST_F(BufferTest, AFailedWindowReadLeavesTheReaderUsable) {
    auto& h = Open(Volume(256, 256 * 512));
    std::uint8_t buf[32];
    h.FailNext = true;
    EXPECT_EQ(reader_->Read(32, buf, 2048), 0);
    EXPECT_EQ(reader_->Read(32, buf, 2048), 32);
    EXPECT_EQ(h.Reads.back(), std::make_pair(std::uint64_t{4}, std::uint64_t{64}));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(2048, 32));
}

TEST_F(BufferTest, RequestsLargerThanTheWindowAreServedWhole) {
    Open(Volume(512, 512 * 512), 64); // 32 KiB window, 64 KiB request at an odd offset
    std::vector<std::uint8_t> buf(65536);
    EXPECT_EQ(reader_->Read(65536, buf.data(), 3 * 512 + 100), 65536);
    EXPECT_EQ(buf, Expect(3 * 512 + 100, 65536));
}

TEST_F(BufferTest, ATruncatedImageGivesWhatItHasAndZerosForTheRest) {
    // The boot sector claims 256 sectors; the image holds 40 and a half.
    Open(Volume(256, 40 * 512 + 256));
    std::vector<std::uint8_t> buf(1024, 0xEE);
    EXPECT_EQ(reader_->Read(1024, buf.data(), 40 * 512 - 512), 768);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 768), Expect(40 * 512 - 512, 768));
    EXPECT_EQ(std::count(buf.begin() + 768, buf.end(), 0), 256);
    EXPECT_EQ(reader_->Read(16, buf.data(), 100 * 512), 0);
    EXPECT_EQ(reader_->Read(16, buf.data(), 512), 16); // still usable
}

TEST_F(BufferTest, BadBootSectorsAreReportedAndAbandoned) {
    auto reader = TBuffer::OpenVolume("q", true, 64); // no such volume
    EXPECT_EQ(reader->State, 2);
    EXPECT_EQ(host_.Texts(),
              (std::vector<std::string>{"Open disk error - 2",
                                        "Unable to read drive. Administrator rights may be required."}));
    EXPECT_TRUE(host_.Lines[1].Popup);

    host_.Lines.clear();
    AttachMemoryVolume('d', std::make_shared<const std::vector<std::uint8_t>>(Volume(256, 256 * 512, 0)));
    EXPECT_EQ(TBuffer::OpenVolume("d", true, 64)->State, 1);
    EXPECT_EQ(host_.Texts(), std::vector<std::string>{"Sector Per Cluster - Zero"});

    AttachMemoryVolume('e',
                       std::make_shared<const std::vector<std::uint8_t>>(100, 0x55)); // shorter than a sector
    EXPECT_EQ(TBuffer::OpenVolume("e", true, 64)->State, 2);
    EXPECT_EQ(TBuffer::OpenBootSector("q")->State, 1);
}

TEST_F(BufferTest, VolumesWithLargerSectorsAreReadableToTheirEnd) {
    // 64 sectors of 4096 bytes: 512 of ours.
    std::vector<std::uint8_t> v = Volume(64, 64 * 4096);
    v[11] = 0x00, v[12] = 0x10;
    Open(std::move(v));
    EXPECT_EQ(reader_->VolumeLimit(), 512);
    std::uint8_t buf[16];
    EXPECT_EQ(reader_->Read(16, buf, 63 * 4096), 16);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 16), Expect(63 * 4096, 16));
    EXPECT_TRUE(host_.Lines.empty());
}

TEST_F(BufferTest, ClonesShareTheGeometryButNotTheWindow) {
    auto& h = Open(Volume(256, 256 * 512, 4));
    auto clone = TBuffer::CloneReader(*reader_, 2);
    EXPECT_EQ(clone->ClusterCount, 64);
    EXPECT_EQ(clone->SectorsPerCluster, 4);
    EXPECT_EQ(clone->Capacity(), 1024u);
    std::uint8_t buf[8];
    EXPECT_EQ(clone->Read(8, buf, 5000), 8);
    EXPECT_TRUE(h.Reads.empty()); // the clone opened its own handle
}

TEST(BufferOnImages, GeometryOfPublicImages) {
    struct Case {
        const char* path;
        bool ignoreNtfs;
        std::int64_t limit;
    } cases[] = {
        {KV_PUBLIC_DATA "/dftt-05-fat-daylight/daylight.dd", true, 2880},
        {KV_PUBLIC_DATA "/dftt-06-fat-undel/6-fat-undel.dd", true, 12032},
        {KV_PUBLIC_DATA "/dftt-07-ntfs-undel/7-ntfs-undel.dd", false, 12032},
    };
    for (const auto& c : cases) {
        AttachVolume('c', c.path);
        auto r = TBuffer::OpenVolume("c", c.ignoreNtfs, 64);
        EXPECT_EQ(r->State, 0) << c.path;
        EXPECT_EQ(r->VolumeLimit(), c.limit) << c.path;
    }
    DetachAllVolumes();
}

} // namespace
} // namespace kv::volume
