// Files whose attributes an attribute list spreads over extension records: the pieces are read as
// one file while their records are still the file's, and lost (never read from what the records
// say now) once they are not. The committed ntfslist.img (ntfs_images_test) has the whole of it on
// a real volume: hundreds of runs, sparse and compressed streams.
#include "core/engine_result.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace kv::ntfs {
namespace {

using test::AttributeListValue;
using test::ByteVec;
using test::DataPiece;
using test::kInUse;
using test::Listed;
using test::ListedFiles;
using test::ListEntry;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kCluster = 4096;
constexpr std::int64_t kSize = 8 * kCluster - 100;
constexpr std::uint64_t kSeq1 = std::uint64_t{1} << 48;

// Base record 40 (deleted, sequence 2) lists its name in extension record 41 and the second half
// of its data (VCN 4 to 7, clusters 120 to 123) in extension record 42; the first half (clusters
// 100 to 103) is in the base. The extensions' base references carry the sequence number from
// before the deletion, as deleting leaves them.
struct ListVolume {
    NtfsRecord Name{0}, Data{0};
    bool NonResidentList = false;

    ByteVec Build() {
        NtfsImage img{NtfsParams{}};
        img.Stamp(100, 4);
        img.Stamp(120, 4);
        const ByteVec list =
            AttributeListValue({{0x10, 0, 40, 2}, {0x30, 0, 41, 1}, {0x80, 0, 40, 2}, {0x80, 4, 42, 1}});
        NtfsRecord base(0);
        base.Sequence = 2;
        base.StdInfo(test::FileTime(2024, 1, 2, 3, 4, 5), test::FileTime(2024, 1, 2, 3, 4, 5));
        if (NonResidentList) {
            img.Write(130, list);
            base.NonResident(0x20, {{1, 130}}, static_cast<std::int64_t>(list.size()));
        } else {
            base.Resident(0x20, list);
        }
        base.Attribute(DataPiece({{4, 100}}, 0, kSize));
        img.Put(40, base);
        img.Put(41, Name);
        img.Put(42, Data);
        return img.Build();
    }
};

ListVolume AsDeleted() {
    ListVolume v;
    for (NtfsRecord* r : {&v.Name, &v.Data}) {
        r->Sequence = 2;
        r->BaseReference = 40 | kSeq1;
    }
    v.Name.Name(5, u"list.bin");
    v.Data.Attribute(DataPiece({{4, 120}}, 4, 0));
    return v;
}

class NtfsAttributeListTest : public ::testing::Test {
  protected:
    std::string Clusters(const ByteVec& img, std::int64_t lcn, std::int64_t count) {
        return std::string(reinterpret_cast<const char*>(img.data() + lcn * kCluster),
                           static_cast<std::size_t>(count * kCluster));
    }

    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(NtfsAttributeListTest, PiecesInExtensionRecordsAreReadAsOneFileOrLost) {
    const std::string lostHalf(static_cast<std::size_t>(4 * kCluster - 100), '\0');
    struct Case {
        const char* what;
        std::function<void(ListVolume&)> change;
        int quality; // of 8 clusters, all free: the lost ones count as gone
        bool secondHalf;
    };
    const Case cases[] = {
        {"as deleted", [](ListVolume&) {}, 100, true},
        {"list not resident", [](ListVolume& v) { v.NonResidentList = true; }, 100, true},
        {"base reference with the base's own sequence",
         [](ListVolume& v) { v.Data.BaseReference = 40 | 2 * kSeq1; }, 100, true},
        {"extension in use again", [](ListVolume& v) { v.Data.Flags = kInUse; }, 50, false},
        {"extension names another base", [](ListVolume& v) { v.Data.BaseReference = 77 | kSeq1; }, 50, false},
        {"extension reused and freed again", [](ListVolume& v) { v.Data.Sequence = 4; }, 50, false},
        {"extension holds another piece",
         [](ListVolume& v) {
             v.Data = NtfsRecord(0);
             v.Data.Sequence = 2;
             v.Data.BaseReference = 40 | kSeq1;
             v.Data.Attribute(DataPiece({{4, 120}}, 8, 0));
         },
         50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListVolume v = AsDeleted();
        c.change(v);
        const ByteVec img = v.Build();
        drives_.Attach('c', img);
        ASSERT_EQ(test::ScanNtfs(), 1);
        EXPECT_THAT(host_.Lines, IsEmpty());
        // The extension records are not files of their own, though one holds a name.
        ASSERT_THAT(ListedFiles(), ElementsAre(Listed{"C:\\", "list.bin", kSize, c.quality}));

        std::ostringstream out;
        core::EngineResult result;
        test::ExtractNtfs(core::FileTable[0], out, &result);
        // Never the bytes of whatever the record says now: zeros, counted missing.
        const std::string want = Clusters(img, 100, 4) +
                                 (c.secondHalf ? Clusters(img, 120, 4).substr(0, lostHalf.size()) : lostHalf);
        EXPECT_EQ(out.str(), want);
        EXPECT_EQ(result.Code, core::Outcome::Found);
        EXPECT_EQ(result.Missing, c.secondHalf ? 0 : static_cast<std::int64_t>(lostHalf.size()));
        test::ResetRecoveryState();
    }
}

TEST_F(NtfsAttributeListTest, ANameInAnExtensionRecordThatIsNoLongerTheFilesNamesNothing) {
    ListVolume v = AsDeleted();
    v.Name.Flags = kInUse;
    drives_.Attach('c', v.Build());
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(ListedFiles(), IsEmpty());
}

} // namespace
} // namespace kv::ntfs
