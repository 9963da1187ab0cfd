// The exFAT engine over small volumes built in memory, one rule each: what is listed, the paths,
// the quality and the clusters extraction takes, damaged sets, deleted folders and hostile input.
#include "core/datetime.h"
#include "core/startup.h"
#include "core/tables.h"
#include "exfat/exfat_engine.h"
#include "fat/fat_engine.h"
#include "support/exfat_builder.h"
#include "support/faulty_volume.h"
#include "support/recording_host.h"
#include "volume/discovery.h"
#include "volume/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace kv::exfat {
namespace {

using test::ExDir;
using test::ExfatImage;
using test::ExFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct Found {
    std::string Path, Name;
    std::int64_t Size;
    int Quality;
    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Found& f) {
        return o << f.Path << f.Name << " size " << f.Size << " quality " << f.Quality;
    }
};
std::vector<Found> Listed() {
    std::vector<Found> r;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& f = core::FileTable[i];
        r.push_back({std::string(core::Text(f.Path)), std::string(core::Text(f.Name)), f.Size, f.Quality});
    }
    return r;
}
const core::TDeletedFile& Record(std::string_view name) {
    for (std::int32_t i = 0; i < core::FileCount; ++i)
        if (core::Text(core::FileTable[i].Name) == name) return core::FileTable[i];
    throw std::runtime_error("no record " + std::string(name));
}
std::string Extract(const core::TDeletedFile& rec, int expectCode = 0) {
    std::stringstream out;
    EXPECT_EQ(test::ExtractExfat(rec, out), expectCode);
    return out.str();
}

class ExfatScanTest : public ::testing::Test {
  protected:
    test::RecordingHost host_;
    test::ExfatDrives drives_;
};

TEST_F(ExfatScanTest, DeletedFilesAndFoldersWithTheirPaths) {
    ExfatImage img;
    img.Add(ExfatImage::kRoot, ExFile(u"live.txt", 10, 100, false));
    img.UseRun(10, 1);
    img.Add(ExfatImage::kRoot, ExFile(u"gone.txt", 11, 5000)); // two free clusters
    img.Add(ExfatImage::kRoot, ExFile(u"empty.txt", 0, 0));    // no data: not listed
    img.Add(ExfatImage::kRoot, ExDir(u"Docs", 20, 4096));
    img.UseRun(20, 1);
    img.Add(20, ExFile(u"Müller & Фото.doc", 21, 300));
    img.Add(20, ExDir(u"Old", 30, 4096, true)); // deleted folder, its cluster free
    img.Add(30, ExFile(u"inside.txt", 31, 10, false));
    img.Add(30, ExFile(u"deleted inside.txt", 32, 20));
    drives_.Attach('e', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    EXPECT_THAT(host_.Lines, IsEmpty());
    EXPECT_THAT(Listed(), ElementsAre(Found{"E:\\", "gone.txt", 5000, 100},
                                      Found{"E:\\Docs\\", "Müller & Фото.doc", 300, 100},
                                      Found{"E:\\Docs\\Old\\", "inside.txt", 10, 100},
                                      Found{"E:\\Docs\\Old\\", "deleted inside.txt", 20, 100}));
    const core::TDriveInfo& d = core::DriveTable[0];
    std::vector<std::pair<std::string, bool>> folders;
    for (std::int32_t i = 0; i < d.FolderCount; ++i)
        folders.emplace_back(core::Text(d.Folders[i].Name), d.Folders[i].Deleted);
    EXPECT_THAT(folders, UnorderedElementsAre(std::pair<std::string, bool>{"Docs", false},
                                              std::pair<std::string, bool>{"Old", true}));
    const core::TDeletedFile& gone = Record("gone.txt");
    EXPECT_EQ(gone.FsKind, core::kFsExfat);
    EXPECT_EQ(gone.FirstCluster, 11u);
    EXPECT_EQ(gone.EntryCluster, ExfatImage::kRoot);
    EXPECT_EQ(gone.EntryOffset, 64 + 3 * 32);
    EXPECT_EQ(core::FormatDateTime(gone.Modified), "2021-06-07 08:09:10");
}

TEST_F(ExfatScanTest, QualityAndExtractionFollowTheRunTheChainOrTheNextFreeCluster) {
    ExfatImage img;
    const std::uint32_t cb = img.ClusterBytes();
    // Contiguous, third of three clusters taken by a live file: 67.
    img.Add(ExfatImage::kRoot, ExFile(u"run.bin", 10, 3 * cb));
    img.UseRun(12, 1);
    // A chain that stands: 40 -> 44 -> 42, bits clear.
    test::ExfatSet chained = ExFile(u"chain.bin", 40, 2 * cb + 10);
    chained.NoFatChain = false;
    img.Add(ExfatImage::kRoot, chained);
    img.Chain({40, 44, 42});
    // A cleared chain: 50, then the next free clusters, skipping 51 and 52 (in use): 50, 53, 54.
    test::ExfatSet cleared = ExFile(u"cleared.bin", 50, 3 * cb);
    cleared.NoFatChain = false;
    img.Add(ExfatImage::kRoot, cleared);
    img.UseRun(51, 2);
    for (std::uint32_t c = 10; c < 60; ++c)
        img.Fill(c, static_cast<std::uint8_t>(c));
    drives_.Attach('c', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    EXPECT_THAT(Listed(), ElementsAre(Found{"C:\\", "run.bin", 3 * cb, 67},
                                      Found{"C:\\", "chain.bin", 2 * cb + 10, 100},
                                      Found{"C:\\", "cleared.bin", 3 * cb, 100}));

    auto clustersOf = [cb](const std::string& data) {
        std::vector<int> cs;
        for (std::size_t i = 0; i < data.size(); i += cb)
            cs.push_back(static_cast<unsigned char>(data[i]));
        return cs;
    };
    EXPECT_THAT(clustersOf(Extract(Record("run.bin"))), ElementsAre(10, 11, 12));
    const std::string chain = Extract(Record("chain.bin"));
    EXPECT_EQ(chain.size(), 2 * cb + 10);
    EXPECT_THAT(clustersOf(chain), ElementsAre(40, 44, 42));
    EXPECT_THAT(clustersOf(Extract(Record("cleared.bin"))), ElementsAre(50, 53, 54));
}

TEST_F(ExfatScanTest, BytesPastTheValidDataLengthAreZeros) {
    ExfatImage img;
    test::ExfatSet s = ExFile(u"prealloc.bin", 10, 6000);
    s.Valid = 5000;
    img.Add(ExfatImage::kRoot, s);
    img.Fill(10, 0xAA);
    img.Fill(11, 0xAA);
    drives_.Attach('c', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    const std::string data = Extract(Record("prealloc.bin"));
    ASSERT_EQ(data.size(), 6000u);
    EXPECT_EQ(data.substr(0, 5000), std::string(5000, '\xAA'));
    EXPECT_EQ(data.substr(5000), std::string(1000, '\0'));
}

TEST_F(ExfatScanTest, DamagedSetsAreListedLowerWhenNameAndStreamAgree) {
    ExfatImage img;
    test::ExfatSet bad = ExFile(u"bad checksum.txt", 10, 100);
    bad.BreakChecksum = true;
    img.Add(ExfatImage::kRoot, bad);
    test::ExfatSet count = ExFile(u"bad count.txt", 11, 100);
    count.SecondaryCountDelta = 9;
    img.Add(ExfatImage::kRoot, count);
    test::ExfatSet alien = ExFile(u"alien.txt", 12, 100);
    alien.BreakChecksum = true;
    alien.WrongHash = true; // the name is not the one the stream was made for
    img.Add(ExfatImage::kRoot, alien);
    img.Add(ExfatImage::kRoot, ExFile(u"after.txt", 13, 100));
    drives_.Attach('c', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    EXPECT_THAT(Listed(),
                ElementsAre(Found{"C:\\", "bad checksum.txt", 100, 50},
                            Found{"C:\\", "bad count.txt", 100, 50}, Found{"C:\\", "after.txt", 100, 100}));
    EXPECT_TRUE(Record("bad count.txt").FsFlags & kFlagDamagedSet);
}

TEST_F(ExfatScanTest, DeletedFolderIsWalkedOnlyWhileItsClustersAreFree) {
    ExfatImage img;
    img.Add(ExfatImage::kRoot, ExDir(u"Taken", 20, 4096, true));
    img.UseRun(20, 1); // another file has its first cluster now
    img.Add(20, ExFile(u"ghost.txt", 21, 10));
    // A deleted contiguous folder of two clusters whose second is in use: its walk ends there.
    img.Add(ExfatImage::kRoot, ExDir(u"Half", 30, 2 * 4096, true));
    // 42 sets of three entries fill 126 of the first cluster's 128; the next set runs into the second.
    for (int i = 0; i < 42; ++i)
        img.Add(30, ExFile(u"f" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), 40, 10));
    img.Add(30, ExFile(u"second cluster.txt", 41, 10));
    img.UseRun(31, 1);
    drives_.Attach('c', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    for (const Found& f : Listed()) {
        EXPECT_NE(f.Name, "ghost.txt");
        EXPECT_NE(f.Name, "second cluster.txt");
    }
    EXPECT_EQ(core::FileCount, 42);
}

TEST_F(ExfatScanTest, HostileVolumesEndCleanly) {
    {
        // A root whose chain loops, a set whose count runs off the end of the root's last cluster,
        // and a folder entry pointing at the root (a cycle).
        ExfatImage img;
        img.Add(ExfatImage::kRoot, ExFile(u"kept.txt", 10, 10));
        img.Add(ExfatImage::kRoot, ExDir(u"Loop", ExfatImage::kRoot, 4096));
        img.Chain({ExfatImage::kRoot, 5, 6});
        img.Put32(img.FatAt(6), 5); // 6 -> 5 -> 6 ...
        // Entries that are neither the end nor a set (deleted benign ones) fill the root's other
        // clusters, so that the walk meets the loop.
        for (std::uint64_t at = img.Cluster(ExfatImage::kRoot) + 256; at < img.Cluster(5); at += 32)
            img.Bytes[at] = 0x01;
        img.Fill(5, 0x01);
        img.Fill(6, 0x01);
        test::ExfatSet runs = ExFile(u"runs off.txt", 11, 10);
        runs.SecondaryCountDelta = 16;
        img.Add(6, runs);
        drives_.Attach('c', img.Finish());
        ASSERT_TRUE(test::ScanExfat());
        EXPECT_THAT(Listed(),
                    ElementsAre(Found{"C:\\", "kept.txt", 10, 100}, Found{"C:\\", "runs off.txt", 10, 50}));
        test::ResetRecoveryState();
    }
    {
        // A bitmap shorter than the cluster count, and a volume cut short: both said, the scan goes on.
        ExfatImage img(256);
        const std::uint64_t r = img.Cluster(ExfatImage::kRoot);
        img.Put64(r + 24, 8); // 64 clusters' worth
        img.Add(ExfatImage::kRoot, ExFile(u"early.txt", 10, 10));
        img.Add(ExfatImage::kRoot, ExFile(u"late.txt", 100, 10)); // past the bitmap: counted as in use
        auto bytes = img.Finish();
        bytes.resize(img.Cluster(200));
        drives_.Attach('c', bytes);
        host_.Lines.clear();
        ASSERT_TRUE(test::ScanExfat());
        EXPECT_THAT(Listed(),
                    ElementsAre(Found{"C:\\", "early.txt", 10, 100}, Found{"C:\\", "late.txt", 10, 0}));
        ASSERT_EQ(host_.Lines.size(), 2u);
        EXPECT_THAT(host_.Lines[0].Text, HasSubstr("the volume ends after"));
        EXPECT_THAT(host_.Lines[1].Text, HasSubstr("the allocation bitmap covers 64 of 256 clusters"));
        test::ResetRecoveryState();
    }
    {
        // Shifts out of range in both boot sectors: a clear message, no scan.
        ExfatImage img;
        auto bytes = img.Finish();
        bytes[108] = 13;
        bytes[12 * 512 + 108] = 13;
        drives_.Attach('c', bytes);
        host_.Lines.clear();
        EXPECT_FALSE(test::ScanExfat());
        ASSERT_EQ(host_.Lines.size(), 1u);
        EXPECT_EQ(host_.Lines[0].Text, "The exFAT boot sector of C:\\ is damaged (bytes per sector shift "
                                       "13); the drive cannot be scanned");
    }
}

TEST_F(ExfatScanTest, DamagedMainBootSectorFallsBackToTheBackup) {
    ExfatImage img;
    img.Add(ExfatImage::kRoot, ExFile(u"a.txt", 10, 10));
    auto bytes = img.Finish();
    bytes[109] = 30; // main: clusters too large; backup intact
    drives_.Attach('c', bytes);
    ASSERT_TRUE(test::ScanExfat());
    EXPECT_EQ(core::FileCount, 1);
    ASSERT_EQ(host_.Lines.size(), 1u);
    EXPECT_THAT(host_.Lines[0].Text, HasSubstr("its backup is used"));
}

TEST_F(ExfatScanTest, ConflictPassGivesSharedClustersToTheNewerFile) {
    ExfatImage img;
    test::ExfatSet older = ExFile(u"older.bin", 10, 2 * 4096);
    older.Modified = test::ExfatStamp(2010, 1, 1, 0, 0, 0);
    older.Created = older.Modified;
    img.Add(ExfatImage::kRoot, older);
    img.Add(ExfatImage::kRoot, ExFile(u"newer.bin", 11, 4096));
    drives_.Attach('c', img.Finish());
    ASSERT_TRUE(test::ScanExfat());
    core::DriveTable[0].ClusterSize = 4096;
    fat::ResolveClusterConflicts(0);
    EXPECT_THAT(Listed(),
                ElementsAre(Found{"C:\\", "older.bin", 8192, 50}, Found{"C:\\", "newer.bin", 4096, 100}));
}

TEST_F(ExfatScanTest, SpaceAndKindComeFromTheVolumeItself) {
    ExfatImage img(256);
    img.UseRun(10, 6);
    drives_.Attach('c', img.Finish());
    auto space = test::ExfatSpace('c');
    ASSERT_TRUE(space);
    EXPECT_EQ(space->ClusterSize, 4096);
    EXPECT_EQ(space->TotalBytes, 256 * 4096);
    EXPECT_EQ(space->FreeBytes, (256 - 3 - 6) * 4096);
    // "EXFAT   " is never FAT12/16, whose parameter block it leaves zero.
    EXPECT_EQ(volume::FileSystemName('c'), "exFAT");
    EXPECT_EQ(volume::FsKindFromName("exFAT"), core::kFsExfat);
    EXPECT_THAT(host_.Lines, IsEmpty());
}

TEST_F(ExfatScanTest, BytesThatCannotBeReadAreCountedMissing) {
    ExfatImage img;
    const std::uint32_t cb = img.ClusterBytes();
    img.Add(ExfatImage::kRoot, ExFile(u"bad sector.bin", 10, 2 * cb));
    img.Add(ExfatImage::kRoot, ExFile(u"past the end.bin", 60, 3 * cb));
    for (std::uint32_t c = 10; c < 64; ++c)
        img.Fill(c, 0x5A);
    // The image ends inside the second cluster of the second file.
    auto bytes = img.Finish();
    bytes.resize(img.Cluster(61) + 100);
    drives_.Attach('c', bytes);
    ASSERT_TRUE(test::ScanExfat());
    test::FaultyVolume v('c', bytes);
    v.Handle->BadSectors = {img.Cluster(11) / 512 + 1};
    core::HostSink sink = core::HostSink::Current();
    core::EngineResult r;
    auto session = ExfatEngine().OpenExtraction(*v.Volume, sink, r);
    ASSERT_TRUE(session);
    struct Case {
        const char* Name;
        std::int64_t Missing;
        int Errno;
    };
    for (const Case& c : {Case{"bad sector.bin", 512, EIO}, Case{"past the end.bin", 2 * cb - 100, 0}}) {
        SCOPED_TRACE(c.Name);
        std::ostringstream out;
        r = session->Extract(Record(c.Name), out, sink);
        EXPECT_EQ(core::UndeleteCodeFor(r), core::kReadFailed);
        EXPECT_EQ(r.Missing, c.Missing);
        EXPECT_EQ(r.Errno, c.Errno);
        // What could be read is written, the rest as zeros where the clusters were still known.
        EXPECT_EQ(out.str().find_first_not_of('\x5A'), c.Errno ? cb + 512 : cb + 100);
    }
}

TEST_F(ExfatScanTest, TheEngineTableTellsExfatFromFat) {
    ExfatImage img;
    const auto bytes = img.Finish();
    const core::Bytes sector0(bytes.data(), 512);
    volume::RegisterEngine(ExfatEngine());
    volume::RegisterEngine(fat::FatEngine(core::kFsFat));
    const volume::FsEngine* engine = volume::EngineForBootSector(sector0);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->Kind(), core::kFsExfat);
    EXPECT_TRUE(engine->NeedsConflictPass());
    EXPECT_FALSE(fat::IsFatBootSector(sector0, core::kFsFat));
}

TEST_F(ExfatScanTest, CommittedImage) {
    const std::string path = std::string(KV_TEST_DATA) + "/exfat.img.xz";
    const std::string image = ::testing::TempDir() + "/kv-exfat.img";
    ASSERT_EQ(std::system(("xz -dc '" + path + "' > '" + image + "'").c_str()), 0);
    const std::int32_t bias = core::TimeZoneBias;
    core::TimeZoneBias = 0;
    drives_.AttachFile('c', image);
    ASSERT_TRUE(test::ScanExfat());
    EXPECT_THAT(host_.Lines, IsEmpty());
    EXPECT_EQ(core::FileCount, 9);
    // The driver wrote valid UTC offsets; the modification times are read back as they were set.
    EXPECT_EQ(core::FormatDateTime(Record("ledger.txt").Modified), "2022-03-31 18:00:00");
    EXPECT_EQ(Record("ledger.txt").FsFlags & kFlagNoFatChain, 0);
    EXPECT_TRUE(Record("Backup.zip").FsFlags & kFlagNoFatChain);
    core::TimeZoneBias = bias;
    std::remove(image.c_str());
}

} // namespace
} // namespace kv::exfat
