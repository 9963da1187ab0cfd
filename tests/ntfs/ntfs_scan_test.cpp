// The MFT record scan: which records are deleted files, which name they are listed under, their
// sizes, dates and quality, and what the scan skips without reading.
#include "core/datetime.h"
#include "core/startup.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace kv::ntfs {
namespace {

using test::kDirectory;
using test::kDos;
using test::kInUse;
using test::kPosix;
using test::kWin32;
using test::kWin32Dos;
using test::Listed;
using test::ListedFiles;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test runs with the global TimeZoneBias at 0, so listed dates equal the FILETIMEs written
// into records; the destructor puts the saved value back.
class NtfsScanTest : public ::testing::Test {
  protected:
    NtfsScanTest() : bias_(core::TimeZoneBias) { core::TimeZoneBias = 0; }
    ~NtfsScanTest() override { core::TimeZoneBias = bias_; }

    // Attaches the built image as drive 'c' and returns the count from test::ScanNtfs, which every
    // test here expects to be 1.
    std::int32_t Scan(NtfsImage& img) {
        drives_.Attach('c', img.Build());
        return test::ScanNtfs();
    }

    std::int32_t bias_;
    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

// Only records that are neither in use nor directories are listed: 42 is live and 43 is a deleted
// folder, so both stay out.
TEST_F(NtfsScanTest, ListsDeletedFilesWithWhereTheirRecordsLie) {
    NtfsImage img(NtfsParams{});
    img.Put(30, NtfsRecord(kInUse | kDirectory).Name(5, u"Docs"));
    img.Put(41, NtfsRecord()
                    .StdInfo(test::FileTime(2003, 1, 2, 8, 0, 0), test::FileTime(2004, 2, 29, 20, 0, 40))
                    .Name(30, u"report.txt")
                    .Data("hello"));
    img.Put(42, NtfsRecord(kInUse).Name(5, u"live.txt").Data("alive"));
    img.Put(43, NtfsRecord(kDirectory).Name(5, u"gone folder"));
    img.Put(44, NtfsRecord().Name(5, u"no dates.txt").Data("x"));

    ASSERT_EQ(Scan(img), 1);
    EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\Docs\\", "report.txt", 5, 100},
                                           Listed{"C:\\", "no dates.txt", 1, 100}));
    const core::TDeletedFile& f = core::FileTable[0];
    EXPECT_EQ(f.EntryId, 41);
    EXPECT_EQ(f.ParentId, 30);
    EXPECT_EQ(f.FsKind, core::kFsNtfs);
    EXPECT_EQ(f.DriveLetter, 'c');
    // Four 1 KiB records share a cluster and the MFT starts at cluster 4, so record 41 sits in
    // cluster 4 + 10 = 14, at (41 % 4) * 1024 = 1024 bytes in.
    EXPECT_EQ(f.EntryCluster, 4 + 41 / 4);
    EXPECT_EQ(f.EntryOffset, 1024);
    EXPECT_DOUBLE_EQ(f.Created, core::DateTimeValue(2003, 1, 2, 8, 0, 0));
    EXPECT_DOUBLE_EQ(f.Modified, core::DateTimeValue(2004, 2, 29, 20, 0, 40));
    // Record 44 carries no standard information, so both its dates stay 0.
    EXPECT_EQ(core::FileTable[1].Created, 0);
    EXPECT_EQ(core::FileTable[1].Modified, 0);
    EXPECT_THAT(host_.Lines, IsEmpty());
    EXPECT_EQ(host_.Progress.front(), 0);
    EXPECT_EQ(host_.Progress.back(), 100);
}

// The NTFS namespaces are POSIX 0, Win32 1, DOS 2 and Win32&DOS 3, so the lowest wins: the Win32
// name beats the DOS one in either order, and POSIX beats Win32&DOS. A name made only of blanks or
// control characters, an unknown namespace such as 4, or no name at all leaves the file unlisted,
// while " a " keeps its spaces.
TEST_F(NtfsScanTest, ChoosesTheNameWithTheLowestNamespace) {
    struct Name {
        std::uint32_t parent;
        std::u16string name;
        std::uint8_t ns;
    };
    struct Case {
        std::vector<Name> names;
        std::optional<Listed> listed; // under its path and name
    };
    const Case cases[] = {
        {{{5, u"LONGNA~1.TXT", kDos}, {5, u"Long name.txt", kWin32}},
         Listed{"C:\\", "Long name.txt", 1, 100}},
        {{{5, u"Long name.txt", kWin32}, {5, u"LONGNA~1.TXT", kDos}},
         Listed{"C:\\", "Long name.txt", 1, 100}},
        {{{5, u"ONLYDOS.TXT", kDos}}, Listed{"C:\\", "ONLYDOS.TXT", 1, 100}},
        {{{5, u"both.txt", kWin32Dos}, {5, u"posix.txt", kPosix}}, Listed{"C:\\", "posix.txt", 1, 100}},
        // A hard link: the first of two names of the same namespace, in its own folder.
        {{{30, u"first.txt", kWin32}, {31, u"second.txt", kWin32}}, Listed{"C:\\A\\", "first.txt", 1, 100}},
        {{{5, u"   ", kWin32}}, std::nullopt},
        {{{5, u" a ", kWin32}}, Listed{"C:\\", " a ", 1, 100}},
        {{{5, u"\t\r\n", kWin32}}, std::nullopt},
        {{{5, u"unknown namespace", 4}}, std::nullopt},
        {{}, std::nullopt},
    };
    NtfsImage img(NtfsParams{});
    img.Put(30, NtfsRecord(kInUse | kDirectory).Name(5, u"A"));
    img.Put(31, NtfsRecord(kInUse | kDirectory).Name(5, u"B"));
    std::vector<Listed> want;
    // Each case gets its own record from 40 upward, and want keeps only the listed cases, in
    // record order.
    std::uint32_t r = 40;
    for (const Case& c : cases) {
        NtfsRecord rec;
        for (const Name& n : c.names)
            rec.Name(n.parent, n.name, n.ns);
        img.Put(r++, rec.Data("x"));
        if (c.listed) want.push_back(*c.listed);
    }
    ASSERT_EQ(Scan(img), 1);
    EXPECT_EQ(ListedFiles(), want);
}

// Quality is the share of a file's clusters still free, truncated. Clusters 100-107 with 100, 105
// and 106 used leave 5 of 8, so 62. Runs 110-113 and 120-123 with 110-113 and 121-123 used leave 1
// of 8, so 12.
TEST_F(NtfsScanTest, RatesQualityByTheClustersTheVolumeStillLeavesFree) {
    NtfsImage img(NtfsParams{});
    img.Put(40, NtfsRecord().Name(5, u"resident.txt").Data("hello"));
    img.Put(41,
            NtfsRecord().Name(5, u"three of eight used.bin").NonResident(0x80, {{8, 100}}, 8 * 4096 - 10));
    img.Use(100, 1);
    img.Use(105, 2);
    img.Put(42,
            NtfsRecord().Name(5, u"seven of eight used.bin").NonResident(0x80, {{4, 110}, {4, 120}}, 30000));
    img.Use(110, 4);
    img.Use(121, 3);
    // A run at cluster 0 counts as sparse, so no cluster can be checked and quality is 0, the same
    // as for a file with no runs.
    img.Put(43, NtfsRecord().Name(5, u"all sparse.bin").NonResident(0x80, {{32, 0}}, 100000));
    img.Put(44, NtfsRecord().Name(5, u"no clusters.bin").NonResident(0x80, {}, 0));
    // 0x4000 is the NTFS encrypted attribute flag, which yields kQualityEncrypted instead of a
    // percentage.
    img.Put(45, NtfsRecord().Name(5, u"secret.bin").NonResident(0x80, {{2, 130}}, 5000, 0x4000));
    // With only a named stream, the unnamed file is listed with size and quality 0, and the stream
    // is listed on its own as "name:ads" with its 3 resident bytes.
    img.Put(46, NtfsRecord().Name(5, u"only a stream.txt").Resident(0x80, {'a', 'd', 's'}, u"ads"));
    // A 5 GiB size keeps all its bits, and its two free clusters still rate 100.
    img.Put(47, NtfsRecord().Name(5, u"huge.bin").NonResident(0x80, {{2, 140}}, std::int64_t{5} << 30));

    ASSERT_EQ(Scan(img), 1);
    EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "resident.txt", 5, 100},
                                           Listed{"C:\\", "three of eight used.bin", 8 * 4096 - 10, 62},
                                           Listed{"C:\\", "seven of eight used.bin", 30000, 12},
                                           Listed{"C:\\", "all sparse.bin", 100000, 0},
                                           Listed{"C:\\", "no clusters.bin", 0, 0},
                                           Listed{"C:\\", "secret.bin", 5000, core::kQualityEncrypted},
                                           Listed{"C:\\", "only a stream.txt", 0, 0},
                                           Listed{"C:\\", "only a stream.txt:ads", 3, 100},
                                           Listed{"C:\\", "huge.bin", std::int64_t{5} << 30, 100}));
    // Entry 5 in list order is secret.bin.
    EXPECT_EQ(core::QualityText(core::FileTable[5].Quality), "Encrypted");
}

// Where the MFT bitmap covers a record, its bit alone decides: 40 is skipped despite its deleted
// flags. Past the bitmap's end the record's own in-use flag decides, so 101 is skipped in both
// scans.
TEST_F(NtfsScanTest, TheMftBitmapDecidesWhichRecordsAreRead) {
    NtfsImage img(NtfsParams{});
    img.Put(40, NtfsRecord().Name(5, u"marked in use.txt").Data("x"));
    img.MarkInUse(40);
    img.Put(41, NtfsRecord().Name(5, u"free.txt").Data("x"));
    img.Put(100, NtfsRecord().Name(5, u"past the bitmap.txt").Data("x"));
    img.Put(101, NtfsRecord(kInUse).Name(5, u"live past the bitmap.txt").Data("x"));
    // A bitmap of two bytes covers records 0-15; later records are judged by their own flags.
    NtfsImage shortBitmap = img;
    shortBitmap.MftBitmap = test::ByteVec{0xFF, 0xFF};

    ASSERT_EQ(Scan(img), 1);
    EXPECT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "free.txt", 1, 100},
                                           Listed{"C:\\", "past the bitmap.txt", 1, 100}));

    // The table is cleared so the second list holds only drive D's files.
    core::ClearFileTable();
    drives_.Attach('d', shortBitmap.Build());
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(ListedFiles(),
                ElementsAre(Listed{"D:\\", "marked in use.txt", 1, 100}, Listed{"D:\\", "free.txt", 1, 100},
                            Listed{"D:\\", "past the bitmap.txt", 1, 100}));
}

// Progress is the share of the 250 records passed, reported only at each hundredth: 100 gives 40
// and 200 gives 80.
TEST_F(NtfsScanTest, ProgressMovesOnlyAtHundredsOfAppendedRecords) {
    NtfsParams p;
    p.MftRecords = 250;
    NtfsImage img(p);
    for (std::uint32_t r : {99u, 100u, 150u, 200u, 201u})
        img.Put(r, NtfsRecord().Name(5, u"f").Data("x"));
    ASSERT_EQ(Scan(img), 1);
    EXPECT_EQ(core::FileCount, 5);
    EXPECT_THAT(host_.Progress, ElementsAre(0, 40, 80, 100));
}

// A FILETIME counts 100 ns ticks since 1601. (t - epoch) is divided by 10^7, truncating toward
// zero, then turned into days with 1970 at 25569. The bias is in minutes and subtracted: -120 adds
// 2 hours.
TEST(NtfsTimes, FileTimeToLocal) {
    const std::int32_t saved = core::TimeZoneBias;
    // Ticks from 1601 to 1970: 11644473600 seconds times 10^7.
    const std::int64_t epoch = std::int64_t{11644473600} * 10000000;
    struct {
        std::int64_t t;
        std::int32_t bias;
        double want;
    } const cases[] = {
        {epoch, 0, 25569.0},
        {epoch + 9999999, 0, 25569.0},
        {epoch + 10000000, 0, 25569.0 + 1.0 / 86400},
        {epoch - 9999999, 0, 25569.0}, // the division truncates toward zero
        {epoch, -120, 25569.0 + 2.0 / 24},
        {epoch, 300, 25569.0 - 5.0 / 24},
        {test::FileTime(2004, 2, 29, 20, 0, 40), 0, core::DateTimeValue(2004, 2, 29, 20, 0, 40)},
        {0, 0, core::DateTimeValue(1601, 1, 1, 0, 0, 0)},
        // Time stamps off a damaged record: no overflow on the way.
        {std::numeric_limits<std::int64_t>::min(), 0, 25569.0 + (-922337203685.0 - 11644473600.0) / 86400},
        {std::numeric_limits<std::int64_t>::max(), 0, 25569.0 + (922337203685.0 - 11644473600.0) / 86400},
        {epoch - 1, 0, 25569.0},
        {1, 0, 25569.0 - 11644473599.0 / 86400},
    };
    for (const auto& c : cases) {
        core::TimeZoneBias = c.bias;
        EXPECT_DOUBLE_EQ(FileTimeToLocal(c.t), c.want) << c.t << " bias " << c.bias;
    }
    core::TimeZoneBias = saved;
}

} // namespace
} // namespace kv::ntfs
