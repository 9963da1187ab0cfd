#include "support/faulty_volume.h"
#include "support/recording_host.h"
#include "volume/buffer.h"
#include "volume/source.h"
#include "volume/volume.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace kv::volume {
namespace {

using Reads = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A boot sector of a FAT16-like volume: one sector per cluster, `sectors` sectors.
std::vector<std::uint8_t> Image(std::uint16_t sectors, std::size_t bytes, std::uint8_t spc = 1) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    std::memset(v.data(), 0, 512);
    v[11] = 0x00, v[12] = 0x02, v[13] = spc;
    v[19] = static_cast<std::uint8_t>(sectors), v[20] = static_cast<std::uint8_t>(sectors >> 8);
    v[38] = 0x29;
    return v;
}

class BufferTest : public ::testing::Test {
  protected:
    // Opens a reader with a `window`-sector window over `bytes`; the handle counts the reads
    // after the boot sector's.
    test::FaultyHandle& Open(std::vector<std::uint8_t> bytes, int window = 64) {
        image_ = bytes;
        vol_ = std::make_unique<test::FaultyVolume>('c', std::move(bytes));
        reader_ = TBuffer::OpenVolume(*vol_->Volume, true, window);
        vol_->Handle->Reads.clear();
        return *vol_->Handle;
    }
    std::vector<std::uint8_t> Expect(std::int64_t off, std::size_t n) const {
        return {image_.begin() + off, image_.begin() + off + static_cast<std::int64_t>(n)};
    }

    test::RecordingHost host_; // the reader reports nothing: every test ends with no line
    std::vector<std::uint8_t> image_;
    std::unique_ptr<test::FaultyVolume> vol_;
    std::unique_ptr<TBuffer> reader_;

    void TearDown() override { EXPECT_TRUE(host_.Lines.empty()); }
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
    auto& h = Open(Image(256, 256 * 512));
    std::uint8_t buf[64];
    ASSERT_EQ(reader_->Read(32, buf, 1000).Got, 32);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(1000, 32));
    EXPECT_EQ(h.Reads, (Reads{{1, 64}}));
    EXPECT_TRUE(reader_->Read(64, buf, 30000).Whole());
    EXPECT_EQ(h.Reads.size(), 1u);
    // Ending exactly at the window's end is a miss: the window is placed again at the request's sector.
    EXPECT_TRUE(reader_->Read(32, buf, 65 * 512 - 32).Whole());
    ASSERT_EQ(h.Reads.size(), 2u);
    EXPECT_EQ(h.Reads[1].first, 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(65 * 512 - 32, 32));
}

TEST_F(BufferTest, TheVolumeLimitShortensTheWindowAndStopsReadsBeyondIt) {
    auto& h = Open(Image(100, 101 * 512));
    std::uint8_t buf[512];
    EXPECT_TRUE(reader_->Read(512, buf, 80 * 512).Whole());
    EXPECT_EQ(h.Reads.back(), std::make_pair(std::uint64_t{80}, std::uint64_t{20}));

    for (const std::int64_t at : {std::int64_t{100 * 512}, std::int64_t{101 * 512 + 3}}) {
        std::memset(buf, 0xEE, sizeof buf);
        const ReadResult r = reader_->Read(16, buf, at); // the image has it, but the volume ends before
        EXPECT_EQ(r.Got, 0) << at;
        EXPECT_EQ(r.Missing, 16) << at;
        EXPECT_EQ(r.Status, ReadStatus::PastEnd) << at;
        EXPECT_EQ(std::count(buf, buf + 16, 0), 16) << at;
    }
    EXPECT_EQ(h.Reads.size(), 1u) << "nothing beyond the limit is asked of the device";
}

TEST_F(BufferTest, AFailedWindowReadIsTriedAgainSectorBySector) {
    auto& h = Open(Image(256, 256 * 512));
    std::uint8_t buf[32];
    h.FailNext = true;
    const ReadResult r = reader_->Read(32, buf, 2048);
    EXPECT_TRUE(r.Whole());
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 32), Expect(2048, 32));
    EXPECT_EQ(h.Reads.size(), 1u + 64u) << "the failed window, then each of its sectors";
    EXPECT_EQ(vol_->Volume->Stats().BadSectors, 0u);
}

TEST_F(BufferTest, ABadSectorCostsOnlyItself) {
    auto& h = Open(Image(256, 256 * 512));
    h.BadSectors = {10};
    std::vector<std::uint8_t> buf(2048, 0xEE);
    // Sectors 8 to 11: the bad one reads as zeros and is counted missing, its neighbours are data.
    const ReadResult r = reader_->Read(2048, buf.data(), 8 * 512);
    EXPECT_EQ(r.Status, ReadStatus::IoError);
    EXPECT_EQ(r.Errno, EIO);
    EXPECT_EQ(r.Got, 1536);
    EXPECT_EQ(r.Missing, 512);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 1024), Expect(8 * 512, 1024));
    EXPECT_EQ(std::count(buf.begin() + 1024, buf.begin() + 1536, 0), 512);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 1536, buf.end()), Expect(11 * 512, 512));
    // The window's first read stopped before sector 10; from there each sector was read alone.
    EXPECT_EQ(h.Reads.size(), 2u + (72 - 10));
    EXPECT_EQ(vol_->Volume->Stats().BadSectors, 1u);

    // Requests that miss the bad sector are whole; one that touches it says so again, unread.
    const std::size_t reads = h.Reads.size();
    EXPECT_TRUE(reader_->Read(100, buf.data(), 11 * 512).Whole());
    EXPECT_EQ(reader_->Read(100, buf.data(), 10 * 512 + 50).Missing, 100);
    EXPECT_EQ(h.Reads.size(), reads);
    EXPECT_EQ(vol_->Volume->Stats().BadSectors, 1u) << "a sector is counted once";
}

TEST_F(BufferTest, AVanishedDeviceIsNotAskedForEverySector) {
    auto& h = Open(Image(256, 256 * 512));
    h.VanishAfter = 0;
    std::vector<std::uint8_t> buf(4096, 0xEE);
    const ReadResult r = reader_->Read(4096, buf.data(), 4096);
    EXPECT_EQ(r.Status, ReadStatus::IoError);
    EXPECT_EQ(r.Errno, ENODEV);
    EXPECT_EQ(r.Missing, 4096);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 4096);
    EXPECT_EQ(h.Reads.size(), 1u);
}

TEST_F(BufferTest, ShortReadsAreContinuedUntilTheRequestIsWhole) {
    auto& h = Open(Image(256, 256 * 512));
    h.ShortReads = 1000;
    std::vector<std::uint8_t> buf(70000);
    EXPECT_TRUE(reader_->Read(70000, buf.data(), 513).Whole());
    EXPECT_EQ(buf, Expect(513, 70000));
}

TEST_F(BufferTest, RequestsLargerThanTheWindowAreServedWholeInOneRead) {
    auto& h = Open(Image(512, 512 * 512), 64); // 32 KiB window, 64 KiB request at an odd offset
    std::vector<std::uint8_t> buf(65536);
    EXPECT_TRUE(reader_->Read(65536, buf.data(), 3 * 512 + 100).Whole());
    EXPECT_EQ(buf, Expect(3 * 512 + 100, 65536));
    EXPECT_EQ(h.Reads.size(), 1u);
}

TEST_F(BufferTest, ATruncatedImageGivesWhatItHasAndZerosForTheRest) {
    // The boot sector claims 256 sectors; the image holds 40 and a half.
    auto& h = Open(Image(256, 40 * 512 + 256));
    std::vector<std::uint8_t> buf(1024, 0xEE);
    const ReadResult r = reader_->Read(1024, buf.data(), 40 * 512 - 512);
    EXPECT_EQ(r.Got, 768);
    EXPECT_EQ(r.Status, ReadStatus::PastEnd);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 768), Expect(40 * 512 - 512, 768));
    EXPECT_EQ(std::count(buf.begin() + 768, buf.end(), 0), 256);
    EXPECT_EQ(reader_->Read(16, buf.data(), 100 * 512).Got, 0);
    EXPECT_EQ(reader_->Read(16, buf.data(), 512).Got, 16); // still usable

    // The image shrinks while it is read: what is gone reads as past the end, not as data.
    h.Size = 20 * 512;
    EXPECT_EQ(reader_->Read(16, buf.data(), 80 * 512).Got, 0); // moves the window away
    EXPECT_EQ(reader_->Read(16, buf.data(), 30 * 512).Status, ReadStatus::PastEnd);
}

TEST_F(BufferTest, BadBootSectorsLeaveTheReaderUnusable) {
    int error = 0;
    EXPECT_EQ(Volume::Open('q', error), nullptr); // no such volume
    EXPECT_EQ(error, ENOENT);

    test::FaultyVolume zero('d', Image(256, 256 * 512, 0));
    EXPECT_EQ(TBuffer::OpenVolume(*zero.Volume, true, 64)->State, kReaderNoGeometry);
    test::FaultyVolume tiny('e', std::vector<std::uint8_t>(100, 0x55)); // shorter than a sector
    EXPECT_EQ(TBuffer::OpenVolume(*tiny.Volume, true, 64)->State, kReaderUnreadable);
    test::FaultyVolume gone('f', Image(256, 256 * 512));
    gone.Handle->VanishAfter = 0;
    EXPECT_EQ(TBuffer::OpenBootSector(*gone.Volume)->State, kReaderNoGeometry);
    EXPECT_EQ(ReaderStateText(kReaderUnreadable),
              " Unable to read drive. Administrator rights may be required.");
    EXPECT_EQ(ReaderStateText(kReaderNoGeometry), " Sector Per Cluster - Zero");
}

TEST_F(BufferTest, VolumesWithLargerSectorsAreReadableToTheirEnd) {
    // 64 sectors of 4096 bytes: 512 of ours.
    std::vector<std::uint8_t> v = Image(64, 64 * 4096);
    v[11] = 0x00, v[12] = 0x10;
    Open(std::move(v));
    EXPECT_EQ(reader_->VolumeLimit(), 512);
    std::uint8_t buf[16];
    EXPECT_TRUE(reader_->Read(16, buf, 63 * 4096).Whole());
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 16), Expect(63 * 4096, 16));
}

// Found by fuzzing the NTFS scan: a boot sector claiming nearly 2^63 sectors of 4096 bytes made the
// byte limit of a read overflow; so did a claim with the top bit set, read as a negative count.
TEST(BufferClaims, HugeSectorCountsReadWithoutOverflow) {
    for (const std::uint64_t claim : {0x7FF0F0F0F0F0F0F0ull, 0xFF7EFFFF0000007Full}) {
        SCOPED_TRACE(claim);
        std::vector<std::uint8_t> v = Image(1, 64 * 4096);
        v[11] = 0x00, v[12] = 0x10;
        for (int i = 0; i < 8; ++i) // total sectors at 40, as NTFS keeps them
            v[40 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
        test::FaultyVolume vol('c', v);
        auto reader = TBuffer::OpenVolume(*vol.Volume, false, 64);
        ASSERT_EQ(reader->State, kReaderReady);
        EXPECT_EQ(reader->VolumeLimit(), INT64_MAX);
        std::vector<std::uint8_t> buf(8192);
        EXPECT_TRUE(reader->ReadUnbuffered(8192, buf.data(), 4096).Whole());
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), v.begin() + 4096));
        EXPECT_TRUE(reader->Read(16, buf.data(), 63 * 4096).Whole());
    }
}

TEST_F(BufferTest, ClonesShareTheGeometryButNotTheWindow) {
    auto& h = Open(Image(256, 256 * 512, 4));
    auto clone = TBuffer::CloneReader(*reader_, 2);
    EXPECT_EQ(clone->ClusterCount, 64);
    EXPECT_EQ(clone->SectorsPerCluster, 4);
    EXPECT_EQ(clone->Capacity(), 1024u);
    std::uint8_t buf[8];
    EXPECT_TRUE(reader_->Read(8, buf, 100).Whole());
    EXPECT_TRUE(clone->Read(8, buf, 5000).Whole());
    EXPECT_TRUE(reader_->Read(8, buf, 200).Whole());
    EXPECT_EQ(h.Reads, (Reads{{0, 64}, {9, 2}})) << "the clone's read left the first window in place";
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
        int error = 0;
        auto v = Volume::Open('c', error);
        ASSERT_TRUE(v) << c.path;
        auto r = TBuffer::OpenVolume(*v, c.ignoreNtfs, 64);
        EXPECT_EQ(r->State, kReaderReady) << c.path;
        EXPECT_EQ(r->VolumeLimit(), c.limit) << c.path;
    }
    DetachAllVolumes();
}

} // namespace
} // namespace kv::volume
