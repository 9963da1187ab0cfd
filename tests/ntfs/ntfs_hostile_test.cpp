// Volumes that lie: damaged fixups, attribute walks that leave the record, run lists that leave
// their attribute or the volume, a broken MFT or boot sector, units that do not decompress. The
// engine must end, keep what it found before the damage, and never touch memory it does not own.
#include "ntfs/mft.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

namespace kv::ntfs {
namespace {

using test::ByteVec;
using test::kInUse;
using test::Listed;
using test::ListedFiles;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each case damages this record. It lies between before.txt (record 20) and after.txt (record
// 100), and the expected listing places its entry, if any, between theirs.
constexpr std::uint32_t kDamaged = 50;

// Every case: a good deleted file before the damaged record and one after it.
struct Case {
    const char* what;
    // Runs on the image after both good files are put and before it is attached. It either puts
    // record kDamaged itself or, through Poke, overwrites bytes of the built image.
    std::function<void(NtfsImage&)> damage;
    // std::nullopt means the damaged record must not be listed at all, so only the two good files
    // are expected.
    std::optional<Listed> listed; // how the damaged record is listed, if it is
};

// Scans, then copies every file found; nothing may crash or hang.
void Expect(const Case& c) {
    // Every case of a test runs through this one function, so the trace is what names the failing
    // case.
    SCOPED_TRACE(c.what);
    // A fresh host, drive set and image for each case keeps one case's damage out of the next.
    test::RecordingHost host;
    test::NtfsDrives drives;
    NtfsImage img(NtfsParams{});
    // Resident and 4 bytes long, so it is expected as size 4, rated 100.
    img.Put(20, NtfsRecord().Name(5, u"before.txt").Data("kept"));
    // One cluster at 200 holding a 10-byte file, expected as size 10, rated 100.
    img.Put(100, NtfsRecord().Name(5, u"after.txt").NonResident(0x80, {{1, 200}}, 10));
    c.damage(img);
    drives.Attach('c', img.Build());
    // Damage inside one record must not turn the drive into a drive error. Scans of broken boot
    // sectors return 0 instead.
    EXPECT_EQ(test::ScanNtfs(), 1);
    // Every listed file is copied, including a damaged one that was kept, so the extractor meets
    // the same damage as the scanner.
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        std::stringstream out;
        const int result = test::ExtractNtfs(core::FileTable[i], out);
        // Elsewhere 0 is a whole copy and 6 is a read failure or a record that cannot be copied. A
        // 1 (stop), 2 (MFT not loaded) or 3 (full disk) here means the damage leaked into the
        // wrong kind of error.
        EXPECT_TRUE(result == 0 || result == 6) << core::Text(core::FileTable[i].Name) << " gave " << result;
        // However far a damaged run list reaches, the copy may never write more than the size the
        // file was listed with.
        EXPECT_LE(static_cast<std::int64_t>(out.str().size()), core::FileTable[i].Size);
    }
    std::vector<Listed> want{{"C:\\", "before.txt", 4, 100}};
    if (c.listed) want.push_back(*c.listed);
    want.push_back({"C:\\", "after.txt", 10, 100});
    // ElementsAreArray checks order as well as content, so a damaged record must not reorder or
    // displace its neighbours.
    EXPECT_THAT(ListedFiles(), ElementsAreArray(want));
}

// The listed name every Poke case and run-list case expects, under "damaged.txt".
NtfsRecord Named() {
    return NtfsRecord().Name(5, u"damaged.txt");
}

// Overwrites bytes of the damaged record as it lies on disk.
std::function<void(NtfsImage&)> Poke(std::size_t offset, std::uint64_t value, int width) {
    // The record is built valid first, with a 1-byte resident $DATA; that byte is why `damaged`
    // lists size 1.
    return [=](NtfsImage& img) {
        img.Put(kDamaged, Named().Data("x"));
        img.Bytes = img.Build();
        // The value is written little-endian, `width` bytes wide, at `offset` into this record
        // within the built image.
        test::PutLe(img.Bytes.data() + img.RecordOffset(kDamaged) + offset, value, width);
    };
}

TEST(NtfsHostile, DamagedRecordHeadersAndAttributes) {
    // A walk that steps forward by an attribute's length never moves past this one, so the record
    // has to be given up.
    const ByteVec zeroLength = {0x40, 0, 0, 0, 0, 0, 0, 0}; // type 0x40, length 0
    // A 0x18-byte attribute header whose length field claims 0x10000 bytes, far beyond the
    // 1024-byte record.
    ByteVec pastRecord(0x18, 0);
    test::PutLe(pastRecord, 0, 0x40, 4);
    test::PutLe(pastRecord, 4, 0x10000, 4);
    // A $FILE_NAME value of 0x30 zero bytes, which the case calls too short to hold a name.
    ByteVec shortName = test::ResidentAttribute(0x30, ByteVec(0x30, 0));
    ByteVec longName = test::ResidentAttribute(0x30, test::FileNameValue(5, u"abc", 1));
    // The name keeps only what the value stores, so this case expects the record listed as "abc".
    longName[0x18 + 0x40] = 200; // 200 units claimed, 3 stored
    ByteVec valuePastAttribute = test::ResidentAttribute(0x30, test::FileNameValue(5, u"abc", 1));
    // Moves the value offset field of the name attribute far past the attribute's own end.
    test::PutLe(valuePastAttribute, 0x14, 0x7FF0, 2);

    // Size 1 from Poke's "x", rated 100: most header damage leaves the record listed whole. Only
    // the torn case halves it.
    const Listed damaged{"C:\\", "damaged.txt", 1, 100};
    // Damage to the fixup fields keeps the record listed. Damage to the attribute walk or the name
    // drops it, except for a name that is simply cut short.
    const Case cases[] = {
        {"fixup array past the record", Poke(0x04, 0xFFF0, 2), damaged},
        {"fixup count of 65535", Poke(0x06, 0xFFFF, 2), damaged},
        {"fixup array over the header (torn: marked, quality halved)", Poke(0x04, 0, 2),
         Listed{"C:\\", "damaged.txt", 1, 50}},
        {"fixup count 0", Poke(0x06, 0, 2), damaged},
        {"first attribute past the record", Poke(0x14, 0xFFFF, 2), std::nullopt},
        {"first attribute in the last bytes", Poke(0x14, 1020, 2), std::nullopt},
        {"attribute of length 0 before the name",
         [&](NtfsImage& img) {
             // The bad attribute comes before $FILE_NAME, so the walk reaches it before it could
             // find a name.
             img.Put(kDamaged, NtfsRecord().Attribute(zeroLength).Name(5, u"x").Data("x"));
         },
         std::nullopt},
        {"attribute running past the record",
         [&](NtfsImage& img) {
             img.Put(kDamaged, NtfsRecord().Attribute(pastRecord).Name(5, u"x").Data("x"));
         },
         std::nullopt},
        {"a name value too short to hold a name",
         [&](NtfsImage& img) { img.Put(kDamaged, NtfsRecord().Attribute(shortName).Data("x")); },
         std::nullopt},
        {"a name longer than its value",
         [&](NtfsImage& img) { img.Put(kDamaged, NtfsRecord().Attribute(longName).Data("x")); },
         Listed{"C:\\", "abc", 1, 100}},
        {"a value offset past the attribute",
         [&](NtfsImage& img) { img.Put(kDamaged, NtfsRecord().Attribute(valuePastAttribute).Data("x")); },
         std::nullopt},
        {"data length past the attribute", Poke(0xB8, 0x7FFFFFFF, 4), Listed{"C:\\", "damaged.txt", 8, 100}},
    };
    for (const Case& c : cases)
        Expect(c);
}

TEST(NtfsHostile, RunListsThatLeaveTheirAttributeOrTheVolume) {
    // Builds the damaged record with a non-resident $DATA made from raw run-list bytes, a highest
    // VCN, a data size and flags. In these tests flag 0x0001 marks the data compressed.
    auto runs = [](ByteVec list, std::int64_t highest, std::int64_t size, std::uint16_t flags = 0) {
        return [=](NtfsImage& img) {
            img.Put(kDamaged,
                    Named().Attribute(test::NonResidentAttribute(0x80, list, highest, size, flags)));
        };
    };
    // The data size is still listed when the run list is rejected; only the rating drops, to 0 in
    // those cases.
    auto listed = [](std::int64_t size, int quality) { return Listed{"C:\\", "damaged.txt", size, quality}; };
    // The run list itself is valid here; only its offset field is moved past the attribute.
    ByteVec offsetPastAttribute = test::NonResidentAttribute(0x80, {0x11, 0x02, 0x64, 0}, 1, 5000);
    test::PutLe(offsetPastAttribute, 0x20, 0x7FF0, 2);
    ByteVec lowestNearMax = test::NonResidentAttribute(0x80, {0x11, 0x02, 0x64, 0}, 1, 5000);
    // The lowest and highest VCN are set to one below and to the int64 maximum, so any sum with
    // them can overflow.
    test::PutLe(lowestNearMax, 0x10, 0x7FFFFFFFFFFFFFFE, 8);
    test::PutLe(lowestNearMax, 0x18, 0x7FFFFFFFFFFFFFFF, 8);
    ByteVec negativeOffset = test::NonResidentAttribute(0x80, {0x11, 0x02, 0x64, 0}, 1, 5000);
    // 0x8000 read as a signed 16-bit offset is -32768.
    test::PutLe(negativeOffset, 0x20, 0x8000, 2);

    // A rejected or unreadable run list never drops the file. It stays listed at its data size,
    // and the rating shows how much of it could be placed.
    const Case cases[] = {
        {"a pair whose bytes run past the attribute", runs({0x11, 0x02, 0x64, 0x88, 1, 2, 3}, 1, 5000),
         listed(5000, 100)},
        {"a header byte with a nibble above 8",
         runs({0x11, 0x02, 0x64, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0}, 9, 5000), listed(5000, 100)},
        {"a run length of 0 bytes", runs({0x10, 0x64, 0}, 0, 5000), listed(5000, 0)},
        {"a run list offset past the attribute",
         [&](NtfsImage& img) { img.Put(kDamaged, Named().Attribute(offsetPastAttribute)); }, listed(5000, 0)},
        {"a negative run list offset",
         [&](NtfsImage& img) { img.Put(kDamaged, Named().Attribute(negativeOffset)); }, listed(5000, 0)},
        {"a run past the end of the volume", runs(test::EncodeRuns({{4, 100000}}), 3, 5000), listed(5000, 0)},
        {"a run reaching past the end of the volume", runs(test::EncodeRuns({{8, 251}}), 7, 5000),
         listed(5000, 50)},
        {"a run before the start of the volume", runs({0x11, 0x02, 0x64, 0x11, 0x02, 0x90, 0}, 3, 5000),
         listed(5000, 50)},
        {"a highest VCN far past the runs", runs(test::EncodeRuns({{2, 100}}), std::int64_t{1} << 40, 5000),
         listed(5000, 100)},
        {"a negative highest VCN", runs(test::EncodeRuns({{2, 100}}), -5, 5000), listed(5000, 0)},
        {"four billion clusters", runs(test::EncodeRuns({{0xFFFFFFF0, 10}}), 0xFFFFFFEF, 5000),
         listed(5000, 0)},
        {"four billion sparse clusters, compressed",
         runs(test::EncodeRuns({{1, 100}, {0xFFFFFFF0, 0}}), 0xFFFFFFF0, 5000, 0x0001), listed(5000, 100)},
        {"a negative data size", runs(test::EncodeRuns({{2, 100}}), 1, -1), listed(0, 100)},
        {"the largest highest VCN",
         runs(test::EncodeRuns({{2, 100}}), std::numeric_limits<std::int64_t>::max(), 5000), listed(5000, 0)},
        {"a lowest VCN near the largest",
         [&](NtfsImage& img) { img.Put(kDamaged, Named().Attribute(lowestNearMax)); }, listed(5000, 0)},
        {"offsets that add up past the largest LCN",
         runs({0x81, 1,    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 1,
               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x64, 0},
              2, 5000),
         listed(5000, 0)},
        {"a run ending at the largest LCN",
         runs({0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0}, 0xFFFFFFFE,
              5000),
         listed(5000, 0)},
    };
    for (const Case& c : cases)
        Expect(c);
}

// A record whose strides do not all end with the update sequence number was torn mid-write: it
// stays listed, rated at half, and nothing after the torn stride is believed.
TEST(NtfsHostile, TornRecordsAreKeptMarkedAndCut) {
    // 440 bytes of resident attribute push $DATA past offset 510, the end of the first 512-byte
    // stride.
    const ByteVec filler(440, 0x5A); // pushes $DATA past the first stride
    struct {
        const char* what;
        NtfsRecord record;
        // Either 510 or 1022 here: the ends of the first and last stride of the 1024-byte record.
        std::size_t tornAt; // offset in the record of the stride end that no longer matches
        Listed listed;
    } const cases[] = {
        {"torn in the last stride", Named().Data("kept"), 1022, {"C:\\", "damaged.txt", 4, 50}},
        {"torn in the first stride, its data after it",
         Named().Resident(0x40, filler).Data("lost"),
         510,
         {"C:\\", "damaged.txt", 0, 0}},
        {"torn in the last stride, runs before it",
         Named().NonResident(0x80, {{2, 200}}, 8000),
         1022,
         {"C:\\", "damaged.txt", 8000, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsImage img(NtfsParams{});
        img.Put(kDamaged, c.record);
        ByteVec bytes = img.Build();
        // Any value other than the update sequence number marks that stride as torn.
        test::PutLe(bytes.data() + img.RecordOffset(kDamaged) + c.tornAt, 0x1234, 2);
        drives.Attach('c', bytes);
        ASSERT_EQ(test::ScanNtfs(), 1);
        EXPECT_THAT(ListedFiles(), ElementsAre(c.listed));
        // With size 0 there is nothing to copy, because the data lay after the tear.
        if (c.listed.Size == 0) continue;
        std::ostringstream out;
        // Where the tear comes after the data, the copy still succeeds in full; only the rating
        // shows the damage.
        EXPECT_EQ(test::ExtractNtfs(core::FileTable[0], out), 0);
        EXPECT_EQ(static_cast<std::int64_t>(out.str().size()), c.listed.Size);
    }
}

// The file is still written whole (what the unit gave, zeros after), but it is not the file: a read
// failure, with the bytes the unit did not give counted missing.
TEST(NtfsHostile, AUnitThatDoesNotDecompressFillsTheFileAndIsAFailure) {
    test::RecordingHost host;
    test::NtfsDrives drives;
    NtfsImage img(NtfsParams{});
    // Fills cluster 100 with a repeating arithmetic byte pattern, which read as a compressed unit
    // does not give the unit whole.
    for (std::uint8_t* p = img.Cluster(100); p < img.Cluster(101); ++p)
        *p = static_cast<std::uint8_t>(p - img.Cluster(100)) * 37 + 11;
    test::PutLe(img.Cluster(101), 0xBFFF, 2); // a chunk that claims 4 KiB it does not have
    // One stored cluster and 15 sparse ones make a 16-cluster compression unit, so the stored
    // cluster is read as LZNT1.
    img.Put(40, NtfsRecord().Name(5, u"noise").NonResident(0x80, {{1, 100}, {15, 0}}, 9000, 0x0001));
    img.Put(41, NtfsRecord().Name(5, u"cut").NonResident(0x80, {{1, 101}, {15, 0}}, 9000, 0x0001));
    drives.Attach('c', img.Build());
    ASSERT_EQ(test::ScanNtfs(), 1);
    ASSERT_EQ(core::FileCount, 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        std::stringstream out;
        core::EngineResult r;
        // 6 is a read failure. Missing counts the bytes the unit did not give, yet the output is
        // still padded out to the full 9000.
        EXPECT_EQ(test::ExtractNtfs(core::FileTable[i], out, &r), 6);
        EXPECT_GT(r.Missing, 0);
        EXPECT_EQ(out.str().size(), 9000u);
    }
}

// The part of a run that lies inside the volume is data; only what lies past the end reads as zeros.
TEST(NtfsHostile, ARunCrossingTheVolumeEndKeepsWhatLiesInside) {
    test::RecordingHost host;
    test::NtfsDrives drives;
    NtfsImage img(NtfsParams{});
    // Gives clusters 252 to 254 bytes of their own, so a copy filled with zeros would not match
    // `inside`.
    img.Stamp(252, 3);
    // The run claims 8 clusters from 252, but the file is only 3 clusters long, so a copy needs
    // only the part inside the volume.
    img.Put(40, NtfsRecord().Name(5, u"edge").NonResident(0x80, {{8, 252}}, 3 * 4096));
    const std::string inside(reinterpret_cast<const char*>(img.Cluster(252)), 3 * 4096);
    drives.Attach('c', img.Build());
    ASSERT_EQ(test::ScanNtfs(), 1);
    // 3 of 8 clusters is 37.5%, listed as 38.
    EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "edge", 3 * 4096, 38})) << "3 of 8 clusters free";
    std::stringstream out;
    EXPECT_EQ(test::ExtractNtfs(core::FileTable[0], out), 0);
    EXPECT_TRUE(out.str() == inside);
}

TEST(NtfsHostile, DamagedMftRecordZero) {
    struct {
        const char* what;
        std::function<void(NtfsImage&)> damage;
        std::vector<Listed> listed;
        std::vector<std::string> messages;
        // Record 20 is copied from a record built by hand, so extraction is tested even when the
        // scan listed nothing.
        int extracted; // what copying record 20 gives
    } const cases[] = {
        {"no $DATA", [](NtfsImage& img) { img.MftHasData = false; }, {}, {}, 6},
        {"no $BITMAP",
         [](NtfsImage& img) { img.MftHasBitmap = false; },
         {},
         {"error in MFT AttributeBitmap"},
         0},
        {"an empty $BITMAP",
         [](NtfsImage& img) { img.MftBitmap = ByteVec{}; },
         {{"C:\\", "before.txt", 4, 100}},
         {},
         0},
        {"a $DATA that covers a quarter of the records",
         [](NtfsImage& img) {
             NtfsRecord mft(kInUse);
             // 8 clusters at 4 hold 32 KiB, a quarter of the 128 KiB claimed, which is 32 of 128
             // records; record 20 lies inside. The 16-byte $BITMAP has one bit for each of the 128
             // records.
             mft.Name(5, u"$MFT").NonResident(0x80, {{8, 4}}, 128 * 1024).Resident(0xB0, ByteVec(16, 0));
             img.Put(0, mft);
         },
         {{"C:\\", "before.txt", 4, 100}},
         {},
         0},
        {"a $DATA whose later runs lie outside the volume",
         [](NtfsImage& img) {
             NtfsRecord mft(kInUse);
             // The first 8 clusters are still read, so record 20 is found even though the later 24
             // clusters lie outside the volume.
             mft.Name(5, u"$MFT")
                 .NonResident(0x80, {{8, 4}, {24, 90000}}, 128 * 1024)
                 .Resident(0xB0, ByteVec(16, 0));
             img.Put(0, mft);
         },
         {{"C:\\", "before.txt", 4, 100}},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsParams p;
        NtfsImage img(p);
        img.Put(20, NtfsRecord().Name(5, u"before.txt").Data("kept"));
        c.damage(img);
        drives.Attach('c', img.Build());
        EXPECT_EQ(test::ScanNtfs(), 1);
        EXPECT_EQ(ListedFiles(), c.listed);
        EXPECT_EQ(host.Texts(), c.messages);
        // Left at DriveIndex 0 by the value-initialisation, the drive attached as 'c'.
        core::TDeletedFile rec{};
        rec.EntryId = 20;
        rec.Size = 4;
        std::stringstream out;
        EXPECT_EQ(test::ExtractNtfs(rec, out), c.extracted);
    }
}

TEST(NtfsHostile, BootSectorsThatDescribeNoMft) {
    struct {
        const char* what;
        // A byte offset into the image's first sector, the boot sector.
        std::size_t offset;
        std::uint64_t value;
        int width;
    } const cases[] = {
        {"0 bytes per sector", 0x0B, 0, 2},
        {"1000 bytes per sector", 0x0B, 1000, 2},
        {"8192 bytes per sector", 0x0B, 8192, 2},
        {"3 sectors per cluster", 0x0D, 3, 1},
        {"0x80 sectors per cluster, which leaves no MFT where it was", 0x0D, 0x80, 1},
        {"2^100 sectors per cluster", 0x0D, 0x9C, 1},
        {"0 total sectors", 0x28, 0, 8},
        {"negative total sectors", 0x28, 0xFFFFFFFFFFFFFFF0, 8},
        {"the MFT at cluster 0", 0x30, 0, 8},
        {"the MFT past the volume", 0x30, 1000, 8},
        {"the MFT at a negative cluster", 0x30, 0x8000000000000000, 8},
        {"record size code 0", 0x40, 0, 4},
        {"record size code 2^-32", 0x40, 0xE0, 4},
        {"record size code 2^-4", 0x40, 0xFC, 4},
        {"record size of 127 clusters", 0x40, 127, 4},
        {"0 sectors per cluster, which the volume reader refuses", 0x0D, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsImage img(NtfsParams{});
        img.Put(20, NtfsRecord().Name(5, u"before.txt").Data("kept"));
        ByteVec bytes = img.Build();
        test::PutLe(bytes.data() + c.offset, c.value, c.width);
        drives.Attach('c', bytes);
        // Only zero sectors per cluster is refused by the volume reader itself. That case gets no
        // "Cannot load MFT" message, and copying it gives 6 where the others give 2.
        const bool readerFails = c.offset == 0x0D && c.value == 0;
        EXPECT_EQ(test::ScanNtfs(), 0) << "a drive error either way";
        EXPECT_EQ(core::FileCount, 0);
        if (!readerFails) {
            EXPECT_THAT(host.Texts(), Contains("Cannot load MFT"));
        }
        core::TDeletedFile rec{};
        rec.EntryId = 20;
        rec.Size = 4;
        std::stringstream out;
        EXPECT_EQ(test::ExtractNtfs(rec, out), readerFails ? 6 : 2);
    }
}

TEST(NtfsHostile, AVolumeBitmapThatIsMissingOrSmall) {
    struct {
        const char* what;
        // std::nullopt puts an empty record at 6, with no name and no attributes.
        std::optional<NtfsRecord> bitmap;
        int quality;
    } const cases[] = {
        {"no $Bitmap record", std::nullopt, 0},
        {"a $Bitmap without $DATA", NtfsRecord(kInUse).Name(5, u"$Bitmap"), 0},
        {"a resident $Bitmap", NtfsRecord(kInUse).Name(5, u"$Bitmap").Resident(0x80, ByteVec(32, 0x0F)), 50},
        {"a $Bitmap shorter than the volume",
         NtfsRecord(kInUse).Name(5, u"$Bitmap").Resident(0x80, ByteVec(12, 0xFF)), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsImage img(NtfsParams{});
        img.Put(6, c.bitmap.value_or(NtfsRecord()));
        img.Put(40, NtfsRecord().Name(5, u"file").NonResident(0x80, {{8, 100}}, 32768));
        drives.Attach('c', img.Build());
        EXPECT_EQ(test::ScanNtfs(), 1);
        EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "file", 32768, c.quality}));
    }
}

// Counts a boot sector or record claims are held to what the 1 MiB image holds (256 clusters of
// 4 KiB, room for 1024 records): the work of a scan follows the image, not the claim.
TEST(NtfsHostile, ClaimsBeyondTheImageAreHeldToIt) {
    // 2^32 clusters, the size of the claims each case makes.
    const std::int64_t kHuge = std::int64_t{1} << 32;
    struct {
        const char* what;
        std::uint64_t totalSectors; // 0: as built
        std::vector<test::NtfsRun> mftRuns;
        std::int64_t mftBytes;
        // What the clamp must leave in the MFT context, whatever the boot sector or $MFT claims.
        std::uint32_t records, clusters; // what the MFT context holds
        int quality;                     // of the file whose run covers every claimed cluster
    } const cases[] = {
        {"an MFT claiming 2^32 clusters", 0, {{kHuge, 4}}, kHuge * 4096, 1020, 255, 0},
        {"an MFT whose later runs lie outside",
         0,
         {{32, 4}, {kHuge, 300}, {1, 40}},
         kHuge * 4096,
         1020,
         255,
         0},
        {"a volume claiming 2^32 - 1 clusters", (kHuge - 1) * 8, {{32, 4}}, 128 * 1024, 128, 256, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        test::NtfsDrives drives;
        NtfsImage img(NtfsParams{});
        NtfsRecord mft(kInUse);
        mft.Name(5, u"$MFT").NonResident(0x80, c.mftRuns, c.mftBytes).Resident(0xB0, ByteVec(16, 0));
        img.Put(0, mft);
        img.Put(20, NtfsRecord().Name(5, u"before.txt").Data("kept"));
        // One run of 2^32 - 1 clusters from cluster 1, covering every cluster any case claims.
        img.Put(40, NtfsRecord().Name(5, u"everything").NonResident(0x80, {{kHuge - 1, 1}}, 5000));
        ByteVec bytes = img.Build();
        // The case name's count implies 8 sectors to a cluster, so this claims 2^32 - 1 clusters.
        if (c.totalSectors) test::PutLe(bytes.data() + 0x28, c.totalSectors, 8);
        drives.Attach('c', bytes);
        int error = 0;
        // The volume and MFT are opened directly so that the clamped counts in the context can be
        // read.
        auto v = volume::Volume::Open('c', error);
        ASSERT_TRUE(v);
        OpenResult result;
        auto ctx = MftContext::OpenMft(*v, result);
        ASSERT_EQ(result, OpenResult::Opened);
        EXPECT_EQ(ctx->RecordCount, c.records);
        EXPECT_EQ(ctx->TotalClusters, c.clusters);
        EXPECT_EQ(test::ScanNtfs(), 1);
        EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "before.txt", 4, 100},
                                               Listed{"C:\\", "everything", 5000, c.quality}));
        // Copied as a 16 TiB file, the run gives what lies inside the image and then ends.
        core::TDeletedFile huge = core::FileTable[1];
        // 2^32 clusters of 4096 bytes: the 16 TiB of the run's claim.
        huge.Size = kHuge * 4096;
        std::ostringstream out;
        core::EngineResult r;
        EXPECT_EQ(test::ExtractNtfs(huge, out, &r), 6);
        EXPECT_LE(out.str().size(), 257u * 4096);
        // Whatever the image could not give is counted missing rather than written.
        EXPECT_GE(r.Missing, huge.Size - 257 * 4096);
    }
}

} // namespace
} // namespace kv::ntfs
