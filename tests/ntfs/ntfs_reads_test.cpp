// What the scan reads: every MFT byte once, in large blocks, whatever the paths it rebuilds on
// the way need; a lookup beside the pass reads alone and never makes the pass read again.
#include "core/work_sink.h"
#include "ntfs/ntfs_engine.h"
#include "support/faulty_volume.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace kv::ntfs {
namespace {

using test::kDirectory;
using test::kInUse;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;
using test::NtfsRun;
using ::testing::ElementsAreArray;

constexpr std::uint64_t kLookupSectors = 64; // the context's window: what one lookup reads at most

std::vector<std::string> Paths() {
    std::vector<std::string> r;
    for (const test::Listed& f : test::ListedFiles())
        r.push_back(f.Path + f.Name);
    return r;
}

// A 4 MiB MFT in two runs (1.5 and 2.5 MiB), 1 KiB records: folders near its start, their deleted
// files spread over all of it, and one folder far behind its file.
TEST(NtfsReadsTest, TheScanReadsEachMftByteOnce) {
    test::RecordingHost host;
    test::NtfsDrives drives;
    NtfsParams p;
    p.Clusters = 3072;
    p.MftRecords = 4096;
    p.MftCluster = 16;
    p.MftRuns = {NtfsRun{384, 16}, NtfsRun{640, 2000}};
    NtfsImage img(p);
    std::vector<std::string> want;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::u16string folder = u"F" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        img.Put(30 + i, NtfsRecord(kInUse | kDirectory).Name(5, folder));
        img.Put(500 + 450 * i, NtfsRecord().Name(30 + i, u"file.txt").Data("x"));
        want.push_back("C:\\F" + std::to_string(i) + "\\file.txt");
    }
    img.Put(1234, NtfsRecord().Name(4000, u"early.txt").Data("y"));
    img.Put(4000, NtfsRecord(kInUse | kDirectory).Name(5, u"Late"));
    want.insert(want.begin() + 2, "C:\\Late\\early.txt");
    const test::ByteVec bytes = img.Build();

    const std::int32_t drive = drives.Attach('c', bytes);
    test::FaultyVolume volume('c', bytes);
    core::HostSink sink = core::HostSink::Current();
    ASSERT_EQ(ScanNtfsVolume(*volume.Volume, drive, sink).Code, core::Outcome::Found);
    EXPECT_THAT(Paths(), ElementsAreArray(want));

    // Each sector of the MFT: how many reads of the pass, and of lookups, took it.
    std::map<std::uint64_t, int> pass, lookups;
    for (const NtfsRun& run : p.MftRuns)
        for (std::uint64_t s = 0; s < static_cast<std::uint64_t>(run.Length) * 8; ++s)
            pass[static_cast<std::uint64_t>(run.Lcn) * 8 + s] = 0;
    std::uint64_t lookupReads = 0, elsewhere = 0;
    for (const auto& [first, count] : volume.Handle->Reads) {
        bool inMft = false;
        for (std::uint64_t s = first; s < first + count; ++s)
            if (auto it = pass.find(s); it != pass.end()) {
                inMft = true;
                (count > kLookupSectors ? it->second : lookups[s]) += 1;
            }
        if (inMft && count <= kLookupSectors) ++lookupReads;
        if (!inMft) elsewhere += count;
    }
    for (const auto& [sector, n] : pass)
        ASSERT_EQ(n, 1) << "MFT sector " << sector << " read " << n << " times by the pass";
    // Opening reads record 0 and the records near it; the one folder the pass had not reached yet
    // is read alone.
    EXPECT_LE(lookupReads, 2u);
    // Besides the MFT: the boot sector and the volume's cluster bitmap (one cluster, read through
    // the lookup window).
    EXPECT_LE(elsewhere, 1 + kLookupSectors);
}

} // namespace
} // namespace kv::ntfs
