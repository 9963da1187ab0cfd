// Copying a deleted file's data out: resident values, clusters cut at the size, sparse runs,
// compressed units (real LZNT1 written by ntfs-3g), stop, a full disk and unreadable records.
#include "core/host.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kv::ntfs {
namespace {

using test::ByteVec;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using test::NtfsRun;

constexpr std::uint16_t kCompressed = 0x0001;
constexpr std::int64_t kCluster = 4096;

ByteVec Fixture(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/lznt1/" + name, std::ios::binary);
    return ByteVec(std::istreambuf_iterator<char>(f), {});
}

// The 70,000 bytes the LZNT1 fixtures hold (tests/data/lznt1/README.md).
std::string FixtureText() {
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "Kelvaro LZNT1 fixture line %05d: the quick brown fox jumps over the lazy dog.\n", i);
        text += line;
    }
    text.resize(70000);
    std::uint32_t x = 0x2545F491;
    for (std::size_t p = 20480; p < 24576; ++p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text[p] = static_cast<char>(x);
    }
    return text;
}

std::string Zeros(std::size_t n) {
    return std::string(n, '\0');
}

class NtfsExtractTest : public ::testing::Test {
  protected:
    NtfsExtractTest() : img_(NtfsParams{}) {
        img_.Stamp(100, 20);
        img_.Write(150, Fixture("text.unit0.lznt1")); // 3 clusters
        img_.Write(160, Fixture("text.unit1.lznt1")); // 1 cluster
    }
    std::string Clusters(std::int64_t lcn, std::int64_t count) {
        return std::string(reinterpret_cast<const char*>(img_.Cluster(lcn)),
                           static_cast<std::size_t>(count * kCluster));
    }
    void Attach() {
        if (core::DriveTable.empty()) drives_.Attach('c', img_.Build());
    }
    // Passes writes on to another stream and refuses to move: an extraction writes strictly forward
    // (what it writes may be hashed as it goes, into a file that is renamed when complete).
    class ForwardOnly final : public std::streambuf {
      public:
        explicit ForwardOnly(std::ostream& to) : to_(to) {}
        bool Moved = false;

      protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            to_.write(s, n);
            return to_ ? n : 0;
        }
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
            const char ch = traits_type::to_char_type(c);
            return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
        }
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
            Moved = true;
            return pos_type(off_type(-1));
        }
        pos_type seekpos(pos_type, std::ios_base::openmode) override {
            Moved = true;
            return pos_type(off_type(-1));
        }

      private:
        std::ostream& to_;
    };

    // Extracts record `r` as a file of `size` bytes into `out`, after whatever `out` already holds.
    int Extract(std::uint32_t r, std::int64_t size, std::ostream& out) {
        Attach();
        core::TDeletedFile rec{};
        rec.DriveIndex = 0;
        rec.EntryId = static_cast<std::int32_t>(r);
        rec.Size = size;
        ForwardOnly forward(out);
        std::ostream o(&forward);
        const int code = test::ExtractNtfs(rec, o);
        EXPECT_FALSE(forward.Moved) << "the output was moved back over";
        return code;
    }

    NtfsImage img_;
    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(NtfsExtractTest, WritesTheDataCutAtTheSize) {
    const std::string text = FixtureText();
    struct Case {
        const char* what;
        NtfsRecord record;
        std::int64_t size;
        std::string want;
    };
    const Case cases[] = {
        {"resident, 0 bytes", NtfsRecord().Data(""), 0, ""},
        {"resident", NtfsRecord().Data("hello"), 5, "hello"},
        {"5000 bytes on two clusters", NtfsRecord().NonResident(0x80, {{2, 100}}, 5000), 5000,
         Clusters(100, 2).substr(0, 5000)},
        {"four clusters allocated", NtfsRecord().NonResident(0x80, {{4, 100}}, 5000), 5000,
         Clusters(100, 2).substr(0, 5000)},
        {"fragmented", NtfsRecord().NonResident(0x80, {{1, 105}, {2, 101}, {1, 119}}, 4 * kCluster - 1),
         4 * kCluster - 1,
         (Clusters(105, 1) + Clusters(101, 2) + Clusters(119, 1)).substr(0, 4 * kCluster - 1)},
        {"plain sparse run of 5, nothing taken back",
         NtfsRecord().NonResident(0x80, {{2, 100}, {5, 0}, {1, 102}}, 8 * kCluster), 8 * kCluster,
         Clusters(100, 2) + Zeros(5 * kCluster) + Clusters(102, 1)},
        {"one cluster of LZNT1 and a filler of 15",
         NtfsRecord().NonResident(0x80, {{1, 160}, {15, 0}}, 5000, kCompressed), 5000,
         text.substr(65536) + Zeros(5000 - 4464)},
        {"3 clusters of LZNT1 and 29 sparse: the unit, then a unit of zeros",
         NtfsRecord().NonResident(0x80, {{3, 150}, {29, 0}}, 100000, kCompressed), 100000,
         text.substr(0, 65536) + Zeros(100000 - 65536)},
        {"a sparse run of 32", NtfsRecord().NonResident(0x80, {{32, 0}}, 70000, kCompressed), 70000,
         Zeros(70000)},
        {"a unit stored plainly, then a compressed one",
         NtfsRecord().NonResident(0x80, {{16, 100}, {1, 160}, {15, 0}}, 16 * kCluster + 4464, kCompressed),
         16 * kCluster + 4464, Clusters(100, 16) + text.substr(65536)},
        {"two compressed units in a row",
         NtfsRecord().NonResident(0x80, {{3, 150}, {13, 0}, {1, 160}, {15, 0}}, 70000, kCompressed), 70000,
         text},
    };
    std::uint32_t r = 40;
    for (const Case& c : cases)
        img_.Put(r++, NtfsRecord(c.record).Name(5, u"f"));
    r = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::BatchDone = 0;
        std::stringstream out;
        EXPECT_EQ(Extract(r++, c.size, out), 0);
        EXPECT_EQ(out.str().size(), c.want.size());
        EXPECT_TRUE(out.str() == c.want);
        EXPECT_EQ(core::BatchDone, c.size) << "only what the file holds is counted";
    }
}

// Where the filler asks for more clusters than this file wrote, or comes first, the take-back
// stays within the file: what the stream held before it is kept.
TEST_F(NtfsExtractTest, TheTakeBackNeverReachesBeforeTheFile) {
    const std::string text = FixtureText();
    struct Case {
        const char* what;
        std::vector<NtfsRun> runs;
        std::int64_t size;
        std::string want;
    };
    const Case cases[] = {
        {"starts with a sparse run of 5",
         {{5, 0}, {2, 100}},
         7 * kCluster,
         Zeros(5 * kCluster) + Clusters(100, 2)},
        {"a filler of 13 after one cluster", {{1, 160}, {13, 0}}, 4564, text.substr(65536) + Zeros(100)},
    };
    std::uint32_t r = 40;
    for (const Case& c : cases)
        img_.Put(r++, NtfsRecord().Name(5, u"f").NonResident(0x80, c.runs, c.size, kCompressed));
    r = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::stringstream out;
        out << "kept";
        EXPECT_EQ(Extract(r++, c.size, out), 0);
        EXPECT_TRUE(out.str() == "kept" + c.want);
    }
}

// A host that presses Stop while the second piece of the file is being written.
class StoppingHost final : public core::Host {
  public:
    StoppingHost() { core::SetHost(this); }
    ~StoppingHost() override { core::SetHost(nullptr); }
    void PumpEvents() override {
        if (++pumps_ == 2) core::StopRequested = true;
    }

  private:
    int pumps_ = 0;
};

TEST_F(NtfsExtractTest, StopKeepsWhatWasWritten) {
    img_.Put(40, NtfsRecord().Name(5, u"f").NonResident(0x80, {{1, 100}, {1, 110}, {1, 105}}, 3 * kCluster));
    StoppingHost stopping;
    std::stringstream out;
    EXPECT_EQ(Extract(40, 3 * kCluster, out), 1);
    const std::string all = Clusters(100, 1) + Clusters(110, 1) + Clusters(105, 1);
    EXPECT_FALSE(out.str().empty());
    EXPECT_LT(out.str().size(), all.size());
    EXPECT_TRUE(all.starts_with(out.str()));
}

// A stream whose every write fails, as on a full disk.
class FullDisk : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(NtfsExtractTest, AnOutputThatAcceptsNothingIsAFullDisk) {
    img_.Put(40, NtfsRecord().Name(5, u"f").Data("hello"));
    img_.Put(41, NtfsRecord().Name(5, u"f").NonResident(0x80, {{2, 100}}, 5000));
    img_.Put(42, NtfsRecord().Name(5, u"f").NonResident(0x80, {{1, 160}, {15, 0}}, 5000, kCompressed));
    for (std::uint32_t r : {40u, 41u, 42u}) {
        FullDisk full;
        std::iostream out(&full);
        EXPECT_EQ(Extract(r, r == 40 ? 5 : 5000, out), 3) << r;
    }
    // A resident value shorter than the recorded size is incomplete: a read failure, not a full disk.
    std::stringstream out;
    EXPECT_EQ(Extract(40, 6, out), 6);
    EXPECT_EQ(out.str(), "hello");
}

TEST_F(NtfsExtractTest, RecordsThatCannotBeCopied) {
    img_.Put(40, NtfsRecord().Name(5, u"f").Resident(0x80, {'a', 'd', 's'}, u"stream"));
    img_.Put(41, NtfsRecord().Name(5, u"f"));
    struct {
        std::int32_t record;
        std::int32_t drive;
        int want;
    } const cases[] = {
        {40, 0, 6},              // only a named $DATA
        {41, 0, 6},              // no $DATA at all
        {20, 0, 6},              // a record that never held "FILE"
        {128, 0, 6}, {-1, 0, 6}, // outside the MFT
        {40, 1, 6},              // a drive letter with no volume behind it
        {40, 7, 6},              // no such drive
    };
    Attach();
    core::TDriveInfo ghost;
    ghost.Letter = 'q';
    core::DriveTable.push_back(std::move(ghost));
    for (const auto& c : cases) {
        core::TDeletedFile rec{};
        rec.DriveIndex = c.drive;
        rec.EntryId = c.record;
        rec.Size = 3;
        std::stringstream out;
        EXPECT_EQ(test::ExtractNtfs(rec, out), c.want) << c.record << " on drive " << c.drive;
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_F(NtfsExtractTest, AnMftThatCannotBeLoaded) {
    img_.Put(40, NtfsRecord().Name(5, u"f").Data("hello"));
    ByteVec bytes = img_.Build();
    std::copy_n("BAAD", 4, bytes.begin() + static_cast<std::ptrdiff_t>(img_.RecordOffset(0)));
    drives_.Attach('c', bytes);
    std::stringstream out;
    core::TDeletedFile rec{};
    rec.EntryId = 40;
    rec.Size = 5;
    EXPECT_EQ(test::ExtractNtfs(rec, out), 2);

    // A volume whose MFT cannot be loaded is a drive error, not a drive without deleted files.
    EXPECT_EQ(test::ScanNtfs(), 0);
    EXPECT_EQ(core::FileCount, 0);
    ASSERT_EQ(host_.Lines.size(), 1u);
    EXPECT_EQ(host_.Lines[0].Text, "Cannot load MFT");
    EXPECT_TRUE(host_.Lines[0].Popup);
}

} // namespace
} // namespace kv::ntfs
