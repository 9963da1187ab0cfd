// Real volumes: the committed ntfs.img against its manifest, the published DFTT NTFS undelete
// image against its answer key, and a Windows-made volume with a large deleted tree.
//
// Extracted bytes are compared by CRC-32 with the bytes `icat -r` gives for the same records,
// whose SHA-256 (ntfs.img) and MD5 (DFTT) were checked by hand against the manifest and the
// published key. Times are compared in UTC.
#include "core/datetime.h"
#include "core/file_output.h"
#include "core/startup.h"
#include "ntfs/ntfs_engine.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kv::ntfs {
namespace {

using test::ByteVec;
using test::Listed;
using test::ListedFiles;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The output of a decompressing command, such as "xz -dc FILE".
ByteVec Unpack(const std::string& command) {
    ByteVec out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

const core::TDeletedFile* Find(std::string_view path, std::string_view name) {
    for (std::int32_t i = 0; i < core::FileCount; ++i)
        if (core::Text(core::FileTable[i].Path) == path && core::Text(core::FileTable[i].Name) == name)
            return &core::FileTable[i];
    return nullptr;
}

std::string Extracted(const core::TDeletedFile& f) {
    std::stringstream out;
    EXPECT_EQ(test::ExtractNtfs(f, out), 0) << core::Text(f.Name);
    return out.str();
}

class NtfsImagesTest : public ::testing::Test {
  protected:
    NtfsImagesTest() : bias_(core::TimeZoneBias) { core::TimeZoneBias = 0; }
    ~NtfsImagesTest() override { core::TimeZoneBias = bias_; }

    std::int32_t bias_;
    test::RecordingHost host_;
    test::NtfsDrives drives_;
};

TEST_F(NtfsImagesTest, CommittedImageMatchesItsManifest) {
    const ByteVec image = Unpack("xz -dc '" + std::string(KV_TEST_DATA) + "/ntfs.img.xz'");
    ASSERT_EQ(image.size(), 16u << 20) << "xz could not unpack ntfs.img.xz";
    drives_.Attach('c', image);
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(host_.Lines, IsEmpty());

    // CRC-32 of what icat -r gives for each record; for the overwritten file that is what lies on disk now.
    const std::map<std::string, std::uint32_t> crc = {
        {"small note.txt", 0x4105165a},
        {"Q3 summary.doc", 0x13dba669},
        {"ledger.txt", 0xe1c621e0},
        {"letter.txt", 0x260867c6},
        {"Picture.png", 0xb7d81ad3},
        {"Big log.txt", 0x0f68fd17},
        {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg", 0x5bc06a6c},
        {"M\xC3\xBCller.txt", 0xaa5a2a44},
        {"A rather long file name for the old 8.3 world.txt", 0x00e22f80},
        {"Old clip.avi", 0xa4e7b2d8},
    };
    const auto rows = ReadTsv(std::string(KV_TEST_DATA) + "/ntfs.manifest.tsv");
    ASSERT_EQ(rows.size(), 11u);
    std::vector<Listed> want;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 9u);
        const std::string path = "C:" + row[0], name = row[1], expect = row[7];
        const std::int64_t size = std::stoll(row[2]);
        SCOPED_TRACE(path + name);
        // 5 of Old clip.avi's 8 clusters are still free.
        want.push_back({path, name, size, expect == "overwritten" ? 62 : 100});
        const core::TDeletedFile* f = Find(path, name);
        ASSERT_TRUE(f);
        EXPECT_EQ(core::FormatDateTime(f->Modified), row[4]);
        EXPECT_EQ(core::FormatDateTime(f->Created), row[5]);
        const std::string data = Extracted(*f);
        EXPECT_EQ(static_cast<std::int64_t>(data.size()), size);
        EXPECT_EQ(Crc32(data), crc.at(name));
    }
    EXPECT_THAT(ListedFiles(), UnorderedElementsAreArray(want));

    // The deleted tree Old Stuff\Sub is in the folder list as deleted folders.
    const core::TDriveInfo& d = core::DriveTable[0];
    std::map<std::string, bool> folders;
    for (std::int32_t i = 0; i < d.FolderCount; ++i)
        folders[std::string(core::Text(d.Folders[i].Name))] = d.Folders[i].Deleted;
    EXPECT_EQ(folders, (std::map<std::string, bool>{{"Compressed", false},
                                                    {"Media", false},
                                                    {"Old Stuff", true},
                                                    {"Reports", false},
                                                    {"Sub", true}}));
}

// Deleted files whose runs (and names) lie in extension records, found through non-resident
// attribute lists: hundreds of runs, a sparse file, a compressed one. Whole, by the manifest's
// SHA-256 (which the image script checked against what icat gives for each).
TEST_F(NtfsImagesTest, AttributeListImageMatchesItsManifest) {
    const ByteVec image = Unpack("xz -dc '" + std::string(KV_TEST_DATA) + "/ntfslist.img.xz'");
    ASSERT_EQ(image.size(), 16u << 20) << "xz could not unpack ntfslist.img.xz";
    drives_.Attach('c', image);
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(host_.Lines, IsEmpty());

    const auto rows = ReadTsv(std::string(KV_TEST_DATA) + "/ntfslist.manifest.tsv");
    ASSERT_EQ(rows.size(), 4u);
    std::vector<Listed> want;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string path = "C:" + row[0], name = row[1];
        SCOPED_TRACE(path + name);
        want.push_back({path, name, std::stoll(row[2]), 100});
        const core::TDeletedFile* f = Find(path, name);
        ASSERT_TRUE(f);
        EXPECT_EQ(core::FormatDateTime(f->Modified), row[4]);
        EXPECT_EQ(core::FormatDateTime(f->Created), row[5]);
        const std::string data = Extracted(*f);
        core::Sha256 sha;
        sha.Update(data.data(), data.size());
        EXPECT_EQ(core::Sha256::Hex(sha.Final()), row[3]);
    }
    // Only the base records: the extension records, one of which holds each name, are not files.
    EXPECT_THAT(ListedFiles(), UnorderedElementsAreArray(want));
}

// DFTT test #7. sing2.dat's folder dir3 had its record (37) reused by res1.dat, a deleted file:
// the rules put it in a folder named after that record, under the root. mult1.dat has a named
// stream, listed as mult1.dat:ADS.
TEST_F(NtfsImagesTest, DfttNtfsUndeleteImage) {
    const std::string image = std::string(KV_PUBLIC_DATA) + "/dftt-07-ntfs-undel/7-ntfs-undel.dd";
    if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " is not there";
    drives_.AttachFile('c', image);
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(host_.Lines, IsEmpty());

    struct Row {
        std::int32_t record;
        std::string path, name;
        std::int64_t size;
        std::string modified, created;
        std::uint32_t crc; // of icat -r, whose MD5 is the published one
    };
    const Row rows[] = {
        {29, "C:\\", "frag1.dat", 1584, "2004-02-29 20:00:40", "2004-02-29 20:00:17", 0x5f24542f},
        {30, "C:\\", "frag2.dat", 3873, "2004-02-29 20:02:54", "2004-02-29 20:00:29", 0xc8b3a5c1},
        {31, "C:\\", "sing1.dat", 780, "2004-02-29 20:01:24", "2004-02-29 20:01:24", 0x44c4f516},
        {32, "C:\\", "mult1.dat", 3801, "2004-02-29 20:02:22", "2004-02-29 20:01:37", 0x0be9ded7},
        // Its named stream, a file of its own (icat -r 7-ntfs-undel.dd 32-128-6).
        {32, "C:\\", "mult1.dat:ADS", 1234, "2004-02-29 20:02:22", "2004-02-29 20:01:37", 0xf52c3b8e},
        {35, "C:\\dir1\\dir2\\", "frag3.dat", 2027, "2004-02-29 20:03:49", "2004-02-29 20:03:24", 0x1f8a7b3b},
        {36, "C:\\dir1\\", "mult2.dat", 1715, "2004-02-29 20:03:38", "2004-02-29 20:03:38", 0x48638d08},
        {37, "C:\\", "res1.dat", 101, "2004-02-29 20:05:37", "2004-02-29 20:05:37", 0xefcb2c36},
        {38, "C:\\Deleted 37\\", "sing2.dat", 1005, "2004-02-29 20:04:15", "2004-02-29 20:04:15", 0x9d7cbdb3},
    };
    std::vector<Listed> want;
    for (const Row& r : rows)
        want.push_back({r.path, r.name, r.size, 100});
    EXPECT_THAT(ListedFiles(), UnorderedElementsAreArray(want));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const core::TDeletedFile* f = Find(r.path, r.name);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->EntryId, r.record);
        EXPECT_EQ(core::FormatDateTime(f->Modified), r.modified);
        EXPECT_EQ(core::FormatDateTime(f->Created), r.created);
        EXPECT_EQ(Crc32(Extracted(*f)), r.crc);
    }
}

// 210 deleted 0-byte files, each alone in its own live folder under Large Directory; their $DATA
// is resident, so the rules rate them 100 however little there is to recover.
TEST_F(NtfsImagesTest, LargeDeletedTreeOfEmptyFiles) {
    // AGPL-3.0, so not part of the repository: only run where it lies beside it.
    const std::string gz = std::string(KV_OTHER_DATA) + "/dissect-ntfs/ntfs.bin.gz";
    if (!std::filesystem::exists(gz))
        GTEST_SKIP() << "needs " << gz << " (dissect.ntfs test image), not there";
    const ByteVec image = Unpack("gzip -dc '" + gz + "'");
    ASSERT_EQ(image.size(), 10420736u) << "gzip could not unpack ntfs.bin.gz";
    drives_.Attach('c', image);
    ASSERT_EQ(test::ScanNtfs(), 1);
    EXPECT_THAT(host_.Lines, IsEmpty());

    std::vector<Listed> want;
    for (int n = 0; n < 210; ++n)
        want.push_back({"C:\\Large Directory\\Directory " + std::to_string(n) + "\\",
                        "File " + std::to_string(n) + ".txt", 0, 100});
    EXPECT_THAT(ListedFiles(), UnorderedElementsAreArray(want));
    const core::TDeletedFile* first = Find("C:\\Large Directory\\Directory 0\\", "File 0.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->EntryId, 1646);
    EXPECT_EQ(core::FormatDateTime(first->Modified), "2022-07-08 11:01:10");
    EXPECT_EQ(Extracted(*first), "");
    EXPECT_EQ(core::DriveTable[0].FolderCount, 211) << "Large Directory and its 210 folders";
}

} // namespace
} // namespace kv::ntfs
