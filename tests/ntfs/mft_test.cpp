// MFT access: record geometry from the boot sector, fixups, run lists and VCN mapping, the
// record number range, and the unnamed-attribute search.
#include "ntfs/mft.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kv::ntfs {
namespace {

using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;

std::string NameOf(const FileRecord& r) {
    auto a = r.FindAttribute(kAttrFileName);
    if (!a || a->Value().size() < 0x42) return {};
    const core::Bytes v = a->Value();
    std::string s;
    for (std::size_t i = 0; i < v[0x40]; ++i)
        s += static_cast<char>(v[0x42 + 2 * i]);
    return s;
}

class MftTest : public ::testing::Test {
  protected:
    std::unique_ptr<MftContext> Open(NtfsImage& img) {
        drives_.Attach('c', img.Build());
        OpenResult result;
        auto ctx = MftContext::OpenMft(*test::KeepOpen('c'), result);
        EXPECT_EQ(result, OpenResult::Opened);
        return ctx;
    }

    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(MftTest, RecordGeometryFollowsTheBootSector) {
    struct Case {
        const char* what;
        std::uint16_t bps;
        std::uint8_t spc, code;
        std::vector<test::NtfsRun> mftRuns;
        std::uint32_t recordSize, fetch, clusterBytes;
        std::int64_t lcn;
        std::int32_t offset;
    };
    const Case cases[] = {
        // Four records per cluster: record 13 is slot 1 of VCN 3, which the second run places at LCN 41.
        {"0xF6 on 4 KiB clusters", 512, 8, 0xF6, {{2, 4}, {30, 40}}, 1024, 1, 4096, 41, 1024},
        {"code 2 on 512-byte clusters", 512, 1, 2, {}, 1024, 2, 512, 4 + 26, 0},
        {"code 2 on 512-byte clusters, the record split between two runs",
         512,
         1,
         2,
         {{27, 4}, {37, 50}},
         1024,
         2,
         512,
         4 + 26,
         0},
        {"code 1 on 4 KiB clusters", 512, 8, 1, {}, 4096, 1, 4096, 4 + 13, 0},
        {"0xF6 on 128 KiB clusters", 512, 0xF8, 0xF6, {}, 1024, 1, 131072, 4, 13 * 1024},
    };
    // Long enough to run past the first 512 bytes of the record.
    const std::u16string thirteen = u"thirteen" + std::u16string(240, u'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::NtfsDrives drives;
        NtfsParams p;
        p.BytesPerSector = c.bps;
        p.SectorsPerCluster = c.spc;
        p.RecordSizeCode = c.code;
        p.MftRecords = 32;
        p.MftRuns = c.mftRuns;
        p.Clusters = c.clusterBytes > 65536 ? 16 : 128;
        NtfsImage img(p);
        img.Put(12, NtfsRecord().Name(5, u"twelve"));
        img.Put(13, NtfsRecord().Name(5, thirteen));
        img.Put(14, NtfsRecord().Name(5, u"fourteen"));
        drives.Attach('c', img.Build());
        OpenResult result;
        auto ctx = MftContext::OpenMft(*test::KeepOpen('c'), result);
        ASSERT_EQ(result, OpenResult::Opened);
        EXPECT_EQ(ctx->RecordSize, c.recordSize);
        EXPECT_EQ(ctx->FetchClusters, c.fetch);
        EXPECT_EQ(ctx->ClusterBytes, c.clusterBytes);
        EXPECT_EQ(ctx->RecordCount, 32u);
        auto r = ctx->ReadFileRecord(13);
        ASSERT_TRUE(r);
        EXPECT_EQ(NameOf(*r), std::string(thirteen.begin(), thirteen.end()));
        EXPECT_EQ(r->Lcn, c.lcn);
        EXPECT_EQ(r->Offset, c.offset);
        EXPECT_EQ(r->Data.size(), c.recordSize);
    }
}

// Each stride must end with the sequence number before its saved bytes go back; the first one that
// does not was torn mid-write, and the bytes after it are not trusted.
TEST(MftFixups, StridesAreRestoredUpToTheFirstTornOne) {
    struct {
        const char* what;
        std::uint16_t end1, end2;   // the last two bytes of each stride as read
        std::size_t trusted;        // what ApplyFixups says can be believed
        std::uint16_t want1, want2; // those bytes afterwards
        bool torn;
    } const cases[] = {
        {"whole", 0x0001, 0x0001, 1024, 0xBBAA, 0xDDCC, false},
        {"torn in the second stride", 0x0001, 0x9999, 1024, 0xBBAA, 0x9999, true},
        {"torn in the first stride", 0x7777, 0x0001, 512, 0x7777, 0x0001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> r(1024, 0x55);
        test::PutLe(r, 0x04, 0x30, 2);
        test::PutLe(r, 0x06, 3, 2);
        test::PutLe(r, 0x30, 0x0001, 2); // the sequence number
        test::PutLe(r, 0x32, 0xBBAA, 2);
        test::PutLe(r, 0x34, 0xDDCC, 2);
        test::PutLe(r, 510, c.end1, 2);
        test::PutLe(r, 1022, c.end2, 2);
        std::vector<std::uint8_t> want = r;
        test::PutLe(want, 510, c.want1, 2);
        test::PutLe(want, 1022, c.want2, 2);
        bool torn = false;
        EXPECT_EQ(ApplyFixups(r, &torn), c.trusted);
        EXPECT_EQ(torn, c.torn);
        EXPECT_EQ(r, want);
    }
}

TEST_F(MftTest, ANameAcrossTheFirstStrideReadsWhole) {
    NtfsImage img(NtfsParams{});
    const std::u16string longName(200, u'x');
    img.Put(20, NtfsRecord().StdInfo(0, 0).Name(5, longName + u"end"));
    auto ctx = Open(img);
    ASSERT_TRUE(ctx);
    auto r = ctx->ReadFileRecord(20);
    ASSERT_TRUE(r);
    EXPECT_EQ(NameOf(*r), std::string(200, 'x') + "end");
}

TEST(MftRunList, DecodesAndMapsSparseAndNegativeOffsets) {
    const test::ByteVec raw = test::NonResidentAttribute(
        0x80, {0x11, 0x08, 0x10, 0x01, 0x04, 0x11, 0x04, 0xF8, 0x00}, 15, 16 * 4096);
    const Attribute a{core::Bytes(raw)};
    const std::vector<ntfs::Run> runs = a.Runs();
    ASSERT_EQ(runs.size(), 3u);
    struct {
        std::int64_t vcn;
        std::optional<std::pair<std::int64_t, std::int64_t>> mapped; // LCN, clusters left
    } const cases[] = {
        {0, {{16, 8}}}, {7, {{23, 1}}},  {8, {{0, 4}}},      {11, {{0, 1}}},
        {12, {{8, 4}}}, {15, {{11, 1}}}, {16, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = MapVcn(runs, a.LowestVcn(), a.HighestVcn(), c.vcn);
        ASSERT_EQ(m.has_value(), c.mapped.has_value()) << "VCN " << c.vcn;
        if (m) {
            EXPECT_EQ(std::make_pair(m->Lcn, m->Left), *c.mapped) << "VCN " << c.vcn;
        }
    }
    // A highest VCN below the runs' end cuts the mapping there.
    EXPECT_FALSE(MapVcn(runs, 0, 13, 14));
}

TEST_F(MftTest, ReadingRunClustersStopsAtTheHighestVcn) {
    NtfsParams p;
    p.MftRecords = 16;
    NtfsImage img(p);
    img.Stamp(8, 4);
    img.Stamp(16, 8);
    auto ctx = Open(img);
    ASSERT_TRUE(ctx);
    const test::ByteVec raw = test::NonResidentAttribute(
        0x80, {0x11, 0x08, 0x10, 0x01, 0x04, 0x11, 0x04, 0xF8, 0x00}, 13, 14 * 4096);
    const Attribute a{core::Bytes(raw)};
    std::vector<std::uint8_t> dest(8 * 4096, 0xEE);
    ctx->ReadRunClusters(a, a.Runs(), 6, 8, dest.data());
    const auto at = [&](std::size_t cluster) {
        return dest.begin() + static_cast<std::ptrdiff_t>(cluster * 4096);
    };
    EXPECT_TRUE(std::equal(at(0), at(2), img.Cluster(22))) << "VCN 6-7 from LCN 22-23";
    EXPECT_TRUE(std::all_of(at(2), at(6), [](std::uint8_t x) { return x == 0; })) << "VCN 8-11 sparse";
    EXPECT_TRUE(std::equal(at(6), at(8), img.Cluster(8))) << "VCN 12-13 from LCN 8-9";

    // The run list ends at VCN 15 and the highest VCN says 13: reading stops at the first VCN past it.
    std::fill(dest.begin(), dest.end(), 0xEE);
    ctx->ReadRunClusters(a, a.Runs(), 14, 2, dest.data());
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](std::uint8_t x) { return x == 0xEE; }));
    const test::ByteVec whole = test::NonResidentAttribute(
        0x80, {0x11, 0x08, 0x10, 0x01, 0x04, 0x11, 0x04, 0xF8, 0x00}, 15, 16 * 4096);
    const Attribute b{core::Bytes(whole)};
    ctx->ReadRunClusters(b, b.Runs(), 12, 8, dest.data());
    EXPECT_TRUE(std::equal(at(0), at(4), img.Cluster(8)));
    EXPECT_TRUE(std::all_of(at(4), at(8), [](std::uint8_t x) { return x == 0xEE; }))
        << "VCN 16 on is unmapped";
}

TEST_F(MftTest, RecordNumbersEndBeforeTheRecordCount) {
    NtfsImage img(NtfsParams{});
    img.Put(127, NtfsRecord().Name(5, u"last"));
    auto ctx = Open(img);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->RecordCount, 128u);
    ASSERT_TRUE(ctx->ReadFileRecord(127));
    EXPECT_EQ(NameOf(*ctx->ReadFileRecord(127)), "last");
    EXPECT_FALSE(ctx->ReadFileRecord(128));
    EXPECT_FALSE(ctx->ReadFileRecord(-1));
    EXPECT_FALSE(ctx->ReadFileRecord(20)) << "a record that never held \"FILE\"";
    EXPECT_THAT(host_.Lines, ::testing::IsEmpty());
}

TEST_F(MftTest, FindAttributeSkipsNamedStreams) {
    NtfsImage img(NtfsParams{});
    img.Put(20, NtfsRecord()
                    .Resident(0x80, {'a', 'd', 's'}, u"Zone.Identifier")
                    .Name(5, u"file")
                    .Data("main")
                    .Resident(0x80, {'t', 'w', 'o'}));
    auto ctx = Open(img);
    ASSERT_TRUE(ctx);
    auto r = ctx->ReadFileRecord(20);
    ASSERT_TRUE(r);
    const auto text = [](const Attribute& a) { return std::string(a.Value().begin(), a.Value().end()); };
    ASSERT_TRUE(r->FindAttribute(kAttrData, 0));
    EXPECT_EQ(text(*r->FindAttribute(kAttrData, 0)), "main");
    ASSERT_TRUE(r->FindAttribute(kAttrData, 1));
    EXPECT_EQ(text(*r->FindAttribute(kAttrData, 1)), "two");
    EXPECT_FALSE(r->FindAttribute(kAttrData, 2));
    EXPECT_EQ(text(*r->FindAnyAttribute(kAttrData)), "ads");
}

} // namespace
} // namespace kv::ntfs
