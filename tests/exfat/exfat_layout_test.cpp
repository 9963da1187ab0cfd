// The exFAT on-disk rules: boot sector checks, the boot and entry-set checksums, time stamps with
// their 10 ms parts and UTC offsets, and reading entry sets whole, deleted or damaged.
#include "core/datetime.h"
#include "core/startup.h"
#include "exfat/exfat_layout.h"
#include "support/exfat_builder.h"

#include <gtest/gtest.h>

namespace kv::exfat {
namespace {

using test::ExfatImage;

TEST(ExfatLayout, GeometryOfAGoodBootSector) {
    ExfatImage img(300, 9, 3);
    auto g = ReadExfatGeometry(core::Bytes(img.Bytes.data(), 512));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->BytesPerSector, 512u);
    EXPECT_EQ(g->ClusterBytes, 4096u);
    EXPECT_EQ(g->ClusterCount, 300u);
    EXPECT_EQ(g->RootCluster, ExfatImage::kRoot);
    EXPECT_EQ(g->ClusterOffset(5), img.Cluster(5));
    EXPECT_TRUE(IsExfatBootSector(core::Bytes(img.Bytes.data(), 512)));
}

TEST(ExfatLayout, BootSectorsThatDescribeNoVolume) {
    struct Case {
        const char* what;
        std::size_t at;
        int width;
        std::uint64_t value;
        const char* why;
    };
    const Case cases[] = {
        {"sector shift 8", 108, 1, 8, "bytes per sector shift 8"},
        {"sector shift 13", 108, 1, 13, "bytes per sector shift 13"},
        {"clusters of 64 MiB", 109, 1, 17, "sectors per cluster shift 17"},
        {"three FATs", 110, 1, 3, "number of FATs 3"},
        {"cluster count past the volume", 92, 4, 100000, "FAT shorter than the cluster count"},
        {"no clusters", 92, 4, 0, "cluster count"},
        {"FAT over the heap", 84, 4, 4000, "FAT overlaps the cluster heap"},
        {"volume shorter than the heap", 72, 8, 100, "cluster heap past the end of the volume"},
        {"root outside the heap", 96, 4, 1, "root directory cluster 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExfatImage img(300);
        if (c.width == 1) img.Bytes[c.at] = static_cast<std::uint8_t>(c.value);
        if (c.width == 4) img.Put32(c.at, c.value);
        if (c.width == 8) img.Put64(c.at, c.value);
        std::string why;
        EXPECT_FALSE(ReadExfatGeometry(core::Bytes(img.Bytes.data(), 512), &why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(ExfatLayout, BootChecksumCoversElevenSectorsButTheVolatileBytes) {
    ExfatImage img;
    auto bytes = img.Finish();
    const core::Bytes region(bytes.data(), 12 * 512);
    EXPECT_TRUE(BootChecksumMatches(region, 512));
    bytes[106] ^= 1; // volume flags and percent in use change while the volume is used
    bytes[112] = 42;
    EXPECT_TRUE(BootChecksumMatches(region, 512));
    bytes[200] ^= 1;
    EXPECT_FALSE(BootChecksumMatches(region, 512));
}

TEST(ExfatLayout, TimesKeepTheir10msPartAndOffset) {
    const std::int32_t bias = core::TimeZoneBias;
    core::TimeZoneBias = -60; // this machine runs at UTC+1
    const std::uint32_t stamp = test::ExfatStamp(2022, 3, 4, 10, 20, 30);
    EXPECT_EQ(core::FormatDateTime(DecodeExfatTime(stamp, 0, 0)),
              "2022-03-04 10:20:30"); // no offset: as stored
    EXPECT_EQ(core::FormatDateTime(DecodeExfatTime(stamp, 100, 0)), "2022-03-04 10:20:31");
    // Written at UTC+2 (8 quarters): 08:20:30 UTC, 09:20:30 here.
    EXPECT_EQ(core::FormatDateTime(DecodeExfatTime(stamp, 0, 0x80 | 8)), "2022-03-04 09:20:30");
    // Written at UTC-5 (-20 quarters, seven-bit two's complement): 15:20:30 UTC, 16:20:30 here.
    EXPECT_EQ(core::FormatDateTime(DecodeExfatTime(stamp, 0, 0x80 | (128 - 20))), "2022-03-04 16:20:30");
    EXPECT_EQ(DecodeExfatTime(0, 0, 0), 0);
    EXPECT_EQ(DecodeExfatTime(test::ExfatStamp(2021, 2, 29, 0, 0, 0), 0, 0), 0);
    EXPECT_EQ(DecodeExfatTime(test::ExfatStamp(2021, 13, 1, 0, 0, 0), 0, 0), 0);
    // exFAT years run to 2107, beyond FAT's 2050 limit.
    EXPECT_EQ(core::FormatDateTime(DecodeExfatTime(test::ExfatStamp(2100, 1, 1, 0, 0, 0), 0, 0)),
              "2100-01-01 00:00:00");
    core::TimeZoneBias = bias;
}

// The set as the builder writes it into a fresh root, from its File entry on.
core::Bytes SetBytes(ExfatImage& img, const test::ExfatSet& s) {
    const std::uint64_t at = img.Add(ExfatImage::kRoot, s);
    return core::Bytes(img.Bytes.data() + at, 20 * 32);
}

TEST(ExfatLayout, DeletedSetIsReadWholeAndItsChecksumHolds) {
    ExfatImage img;
    test::ExfatSet s = test::ExFile(u"A name longer than fifteen characters.txt", 9, 5000);
    s.Valid = 4000;
    s.NoFatChain = false;
    auto set = ParseEntrySet(SetBytes(img, s));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->Deleted);
    EXPECT_EQ(set->Name, s.Name);
    EXPECT_EQ(set->Entries, 5u); // File, stream, three name entries
    EXPECT_TRUE(set->Sound());
    EXPECT_EQ(set->FirstCluster, 9u);
    EXPECT_EQ(set->DataLength, 5000u);
    EXPECT_EQ(set->ValidDataLength, 4000u);
    EXPECT_FALSE(set->NoFatChain());
}

TEST(ExfatLayout, DamagedSetsSayWhatIsWrong) {
    {
        ExfatImage img;
        test::ExfatSet s = test::ExFile(u"a.txt", 9, 10);
        s.BreakChecksum = true;
        auto set = ParseEntrySet(SetBytes(img, s));
        ASSERT_TRUE(set);
        EXPECT_TRUE(set->CountOk);
        EXPECT_FALSE(set->ChecksumOk);
    }
    {
        // A count that runs past the name (into the next set, or past the folder's end).
        ExfatImage img;
        test::ExfatSet s = test::ExFile(u"a.txt", 9, 10);
        s.SecondaryCountDelta = 15;
        auto set = ParseEntrySet(SetBytes(img, s));
        ASSERT_TRUE(set);
        EXPECT_FALSE(set->CountOk);
        EXPECT_EQ(set->Entries, 3u); // stepped over by what was found
        EXPECT_FALSE(ParseEntrySet(SetBytes(img, s).subspan(0, 64))) << "name entry missing";
    }
    {
        // A name length of zero, or a stream entry that is not there, is no set at all.
        ExfatImage img;
        auto bytes = SetBytes(img, test::ExFile(u"a.txt", 9, 10));
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        copy[32 + 3] = 0;
        EXPECT_FALSE(ParseEntrySet(copy));
        copy[32 + 3] = 5;
        copy[32] = 0x41;
        EXPECT_FALSE(ParseEntrySet(copy));
    }
}

TEST(ExfatLayout, NamesExfatForbidsAreDamage) {
    EXPECT_TRUE(IsValidExfatName(u"Фото 1.jpg"));
    for (const std::u16string& bad : std::vector<std::u16string>{u"", u"a/b", u"a\\b", u"a:b", u"a?b",
                                                                 std::u16string(u"a\0b", 3), u"a\x1F"})
        EXPECT_FALSE(IsValidExfatName(bad));
}

} // namespace
} // namespace kv::exfat
