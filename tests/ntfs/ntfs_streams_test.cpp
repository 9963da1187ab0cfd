// Named data streams of a deleted file: each a record of its own, "name:stream", with its own
// size and quality, extracted alone; a Zone.Identifier only when asked for. The committed
// ntfsads.img (tests/cli/ntfs_streams.sh) has them on a real volume.
#include "core/settings.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace kv::ntfs {
namespace {

using test::ByteVec;
using test::Listed;
using test::ListedFiles;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using ::testing::ElementsAre;

class NtfsStreamsTest : public ::testing::Test {
  protected:
    ~NtfsStreamsTest() override { core::Settings().ListZoneIdentifiers = false; }

    // A deleted a.txt with a resident unnamed stream, a Zone.Identifier (named in lower case, as
    // names of streams compare without case) and a stream "big" of 4 clusters, 2 of them taken.
    ByteVec Volume() {
        NtfsImage img{NtfsParams{}};
        img.Stamp(100, 4);
        img.Use(102, 2);
        NtfsRecord r(0);
        r.Name(5, u"a.txt").Data("hello");
        r.Resident(0x80, ByteVec{'[', 'Z', 'o', 'n', 'e', ']'}, u"zone.identifier");
        r.NonResident(0x80, {{4, 100}}, 4 * 4096, 0, u"big");
        img.Put(40, r);
        return img.Build();
    }
    std::string Extract(std::int32_t i) {
        std::ostringstream out;
        EXPECT_EQ(test::ExtractNtfs(core::FileTable[i], out), 0);
        return out.str();
    }

    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(NtfsStreamsTest, EachNamedStreamIsAFileOfItsOwn) {
    const ByteVec img = Volume();
    drives_.Attach('c', img);
    ASSERT_EQ(test::ScanNtfs(), 1);
    ASSERT_THAT(ListedFiles(),
                ElementsAre(Listed{"C:\\", "a.txt", 5, 100}, Listed{"C:\\", "a.txt:big", 16384, 50}));
    EXPECT_EQ(Extract(0), "hello");
    EXPECT_EQ(Extract(1), std::string(reinterpret_cast<const char*>(img.data() + 100 * 4096), 4 * 4096));
}

TEST_F(NtfsStreamsTest, ZoneIdentifiersOnlyWhenAskedFor) {
    core::Settings().ListZoneIdentifiers = true;
    drives_.Attach('c', Volume());
    ASSERT_EQ(test::ScanNtfs(), 1);
    ASSERT_THAT(ListedFiles(),
                ElementsAre(Listed{"C:\\", "a.txt", 5, 100}, Listed{"C:\\", "a.txt:zone.identifier", 6, 100},
                            Listed{"C:\\", "a.txt:big", 16384, 50}));
    EXPECT_EQ(Extract(1), "[Zone]");
    EXPECT_EQ(Extract(2).size(), 16384u);
}

} // namespace
} // namespace kv::ntfs
