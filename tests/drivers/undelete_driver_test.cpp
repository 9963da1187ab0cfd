#include "drivers/undelete_driver.h"

#include "browse/trees.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "fat/fat_layout.h"
#include "support/recording_host.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kv::drivers {
namespace {

using namespace core;

namespace fs = std::filesystem;
using namespace std::literals;

// True when `file` names something strictly below `target` without leaving it: every component
// after the target is a plain name (not empty, "." or "..") and nothing holds a NUL.
bool StaysBelow(const std::string& file, const std::string& target) {
    const std::string base = ExcludeTrailingSeparator(target);
    if (file.find('\0') != std::string::npos || !file.starts_with(base + "/")) return false;
    std::string_view rest(file);
    rest.remove_prefix(base.size() + 1);
    while (true) {
        const auto cut = rest.find('/');
        const std::string_view part = rest.substr(0, cut);
        if (part.empty() || part == "." || part == "..") return false;
        if (cut == std::string_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

TDeletedFile Record(std::string_view path, std::string_view name) {
    TDeletedFile r{};
    r.Path = StorePath(path);
    r.Name = StoreText(name);
    return r;
}

TEST(OutputPath, HostileNamesAndPathsStayBelowTheTarget) {
    struct Case {
        std::string path, name;
        bool keep;
        std::string target, file;
    };
    const Case cases[] = {
        {"C:\\", "..", true, "/t", "/t/_.."},
        {"C:\\", ".", true, "/t", "/t/_."},
        {"C:\\", "", true, "/t", "/t/_"},
        {"C:\\", "a/b", true, "/t", "/t/a_b"},
        {"C:\\", "a\0b"s, true, "/t", "/t/a_b"},
        {"C:\\", "a\\b", true, "/t", "/t/a\\b"}, // no separator here: one name
        {"C:\\..\\..\\etc\\", "passwd", true, "/t", "/t/_../_../etc/passwd"},
        {"C:\\..\\..\\etc\\", "passwd", false, "/t", "/t/passwd"},
        {"C:\\.\\x/y\\\\a\0b\\"s, "f", true, "/t", "/t/_./x_y/a_b/f"},
        {"Error", "lost.txt", true, "/t", "/t/lost.txt"},
        {"C:\\", "a.txt", true, "/t/", "/t/a.txt"},
        {"C:\\Docs\\Old\\", "a.txt", true, "/t", "/t/Docs/Old/a.txt"},
        {"C:\\Docs\\Old\\", "a.txt", true, "/t/", "/t/Docs/Old/a.txt"},
        {"C:\\Docs\\Old\\", "a.txt", false, "/t/", "/t/a.txt"},
        {"C:\\Docs\\", "a.txt", true, "/", "/Docs/a.txt"}, // the root stays the root
    };
    for (const auto& c : cases) {
        const OutputPlace out = OutputPathFor(Record(c.path, c.name), c.target, c.keep);
        const std::string label = c.path + " | " + c.name + " | " + c.target;
        EXPECT_EQ(out.File, c.file) << label;
        EXPECT_TRUE(StaysBelow(out.File, c.target)) << label;
        EXPECT_TRUE(out.File.starts_with(out.Folder + "/")) << label;
    }
    ResetPools();
}

TEST(OutputPath, OutputComponentIsAlwaysOnePlainName) {
    for (std::string_view name : {""sv, "."sv, ".."sv, "/"sv, "//"sv, "\0"sv, "../x"sv, "..."sv}) {
        const std::string c = OutputComponent(name);
        EXPECT_FALSE(c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos ||
                     c.find('\0') != std::string::npos)
            << c;
    }
    EXPECT_EQ(OutputComponent("..."), "...");
    EXPECT_EQ(OutputComponent("Фото.jpg"), "Фото.jpg");
}

TEST(OutputPath, ExcludeTrailingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/t/", "/t"}, {"D:\\Out\\", "D:\\Out"}, {"/t//", "/t/"}, {"/t", "/t"}, {"", ""},
        {"/", ""},     {"Фото/", "Фото"}};
    for (auto [in, out] : cases)
        EXPECT_EQ(ExcludeTrailingSeparator(in), out) << in;
}

// Scans the committed FAT12 image and writes undeleted files into a fresh folder.
class UndeleteBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = Settings();
        Settings().Language = kEnglishBase;
        InstallEngines();
        volume::DetachAllVolumes();
        volume::AttachVolume('c', KV_TEST_DATA "/fat12.img");
        volume::DiscoverDrives(false);
        for (auto& d : DriveTable)
            d.Ticked = true;
        StopRequested = false;
        browse::TreeNode root = browse::MakeRoot();
        ASSERT_TRUE(ScanAll(root));
        ASSERT_EQ(FileCount, 6);
        host_.Lines.clear();

        char tmpl[] = "/tmp/kv-undelete-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Settings().TargetFolder = dir_ + "/out";
        Settings().KeepFolders = true;
        CheckedTotal = 0;
    }
    void TearDown() override {
        SetHost(&host_);
        StopRequested = false;
        CheckedTotal = 0;
        ClearFileTable();
        ClearFolders();
        ResetPools();
        DriveTable.clear();
        volume::DetachAllVolumes();
        Settings() = saved_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static TDeletedFile& Find(std::string_view name) {
        for (std::int32_t i = 0; i < FileCount; ++i)
            if (Text(FileTable[i].Name) == name) return FileTable[i];
        throw std::runtime_error("no record " + std::string(name));
    }
    // A copy of a scanned record appended to the table, for sizes and names the image lacks.
    static TDeletedFile& AddCopy(const TDeletedFile& of, std::string_view name, std::int64_t size) {
        const TDeletedFile copy = of;
        TDeletedFile& r = AppendFileRecord();
        r = copy;
        r.Name = StoreText(name);
        r.Size = size;
        r.EntryId = FileCount++;
        return r;
    }
    static void Check(TDeletedFile& r) {
        r.Checked = 1;
        CheckedTotal += r.Size;
    }
    std::string Out(const std::string& rel) const { return Settings().TargetFolder + "/" + rel; }
    bool HasLine(const std::string& text) const {
        for (const auto& l : host_.Lines)
            if (l.Text == text) return true;
        return false;
    }

    test::RecordingHost host_;
    TProgramSettings saved_;
    std::string dir_;
};

// The window's Stop button pressed while the extractor works on a file.
class StopOnPump final : public Host {
  public:
    void PumpEvents() override { StopRequested = true; }
};

TEST_F(UndeleteBatchTest, NothingToWriteIsAnErrorPopupAndWritesNothing) {
    for (bool withEmpty : {false, true}) {
        host_.Lines.clear();
        if (withEmpty) Check(AddCopy(Find("Holiday notes.txt"), "Empty.txt", 0));
        EXPECT_EQ(UndeleteBatch(), 0);
        ASSERT_EQ(host_.Lines.size(), 1u) << withEmpty;
        EXPECT_EQ(host_.Lines[0].Text, "No files to undelete");
        EXPECT_EQ(host_.Lines[0].Level, kError);
        EXPECT_TRUE(host_.Lines[0].Popup);
        EXPECT_FALSE(fs::exists(Settings().TargetFolder)) << withEmpty;
    }
}

TEST_F(UndeleteBatchTest, StopDuringTheFirstFileLeavesTheSecondChecked) {
    TDeletedFile& first = Find("Draft letter.txt"); // 1300 bytes: three 512-byte clusters
    TDeletedFile& second = Find("Holiday notes.txt");
    Check(first);
    Check(second);
    StopOnPump stopper;
    SetHost(&stopper);
    const std::int64_t left = UndeleteBatch();

    EXPECT_EQ(left, second.Size);
    EXPECT_EQ(CheckedTotal, second.Size);
    EXPECT_EQ(first.Checked, 0);
    EXPECT_EQ(second.Checked, 1);
    EXPECT_EQ(host_.Texts(), (std::vector<std::string>{"Start undelete",
                                                       "Process interrupted: " + Out("Docs/Draft letter.txt"),
                                                       "Undelete process interrupted"}));
    EXPECT_LT(fs::file_size(Out("Docs/Draft letter.txt")), static_cast<std::uintmax_t>(first.Size));
    EXPECT_FALSE(fs::exists(Out("Holiday notes.txt")));
}

TEST_F(UndeleteBatchTest, CheckedTotalStaysExactPastFourGiB) {
    TDeletedFile& first = Find("Draft letter.txt");
    Check(first);
    // Never extracted: the batch is stopped during the first file.
    const std::int64_t huge[] = {3'000'000'000LL, 5'000'000'007LL};
    for (std::int64_t size : huge)
        Check(AddCopy(first, "huge.bin", size));
    ASSERT_EQ(CheckedTotal, 8'000'001'307LL);
    StopOnPump stopper;
    SetHost(&stopper);

    EXPECT_EQ(UndeleteBatch(), 8'000'000'007LL);
    EXPECT_EQ(CheckedTotal, 8'000'000'007LL);
    EXPECT_EQ(BatchTotal, 8'000'001'307LL);
}

TEST_F(UndeleteBatchTest, EmptyRecordBesideAFullOneIsWrittenToo) {
    Check(AddCopy(Find("Holiday notes.txt"), "Empty.txt", 0));
    Check(Find("Holiday notes.txt"));
    std::int32_t failures = -1;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(fs::file_size(Out("Empty.txt")), 0u);
    EXPECT_EQ(fs::file_size(Out("Holiday notes.txt")), 700u);
    EXPECT_TRUE(HasLine("Undeleted successfully: " + Out("Empty.txt")));
}

TEST_F(UndeleteBatchTest, SameNameInOneFolderKeepsBothFiles) {
    Settings().KeepFolders = false;
    TDeletedFile& draft = Find("Draft letter.txt");    // 1300 bytes, in Docs, first in the table
    TDeletedFile& holiday = Find("Holiday notes.txt"); // 700 bytes, in the root
    draft.Name = holiday.Name;
    Check(draft);
    Check(holiday);

    EXPECT_EQ(UndeleteBatch(), 0);
    EXPECT_EQ(fs::file_size(Out("Holiday notes.txt")), 1300u);
    EXPECT_EQ(fs::file_size(Out("Holiday notes (2).txt")), 700u);
}

TEST_F(UndeleteBatchTest, UncreatableFolderFailsThatFileAndTheBatchGoesOn) {
    fs::create_directories(Settings().TargetFolder);
    std::ofstream(Out("Docs")) << "a file where the Docs folder should be";
    TDeletedFile& draft = Find("Draft letter.txt");
    Check(draft);
    Check(Find("Holiday notes.txt"));
    std::int32_t failures = 0;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(draft.Checked, 0);
    const auto lines = host_.Texts();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].starts_with("Error: ") && lines[1].size() > 7) << lines[1];
    EXPECT_EQ(lines[2], "Undeleted successfully: " + Out("Holiday notes.txt"));
    EXPECT_EQ(lines[3], "End undelete");
    EXPECT_EQ(fs::file_size(Out("Holiday notes.txt")), 700u);
}

// A drive that can no longer be opened says why once, and fails each of its files.
TEST_F(UndeleteBatchTest, AVanishedDriveIsReportedOnceAndFailsItsFiles) {
    Check(Find("Draft letter.txt"));
    Check(Find("Holiday notes.txt"));
    volume::DetachVolume('c');
    std::int32_t failures = 0;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(host_.Texts(),
              (std::vector<std::string>{"Start undelete", "Open disk error - 2",
                                        "Unable to read drive. Administrator rights may be required.",
                                        "Error: Read Error", "Error: Read Error", "End undelete"}));
    EXPECT_TRUE(host_.Lines[1].Popup);
}

// A file whose clusters lie past the end of a cut image is not recovered: the line says how much
// of it is missing, and it counts as failed.
TEST_F(UndeleteBatchTest, AFileWithBytesMissingIsAReadError) {
    TDeletedFile& holiday = Find("Holiday notes.txt");
    Check(holiday);
    std::ifstream in(KV_TEST_DATA "/fat12.img", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto g = fat::ReadGeometry(Bytes(bytes.data(), 512), holiday.FsKind);
    ASSERT_TRUE(g);
    bytes.resize(static_cast<std::size_t>(g->ClusterOffset(holiday.FirstCluster)) + 100);
    volume::AttachMemoryVolume('c', std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    std::int32_t failures = 0;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(HasLine("Error: Read Error, 600 of 700 bytes missing: " + Out("Holiday notes.txt")))
        << ::testing::PrintToString(host_.Texts());
}

TEST_F(UndeleteBatchTest, TargetOnSourceDrive) {
    Check(Find("Holiday notes.txt")); // found on drive c, an image file: no block device to share
    EXPECT_FALSE(TargetOnSourceDrive(FileCount, dir_));
    EXPECT_FALSE(TargetOnSourceDrive(FileCount, "\\\\server\\share"));
    EXPECT_TRUE(TargetOnSourceDrive(FileCount, "c:\\Restore"));
    EXPECT_FALSE(TargetOnSourceDrive(0, "c:\\Restore")); // only the first `count` records count
}

} // namespace
} // namespace kv::drivers
