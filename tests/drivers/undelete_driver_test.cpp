#include "drivers/undelete_driver.h"

#include "browse/trees.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "drivers/same_disk.h"
#include "drivers/scan_driver.h"
#include "fat/fat_layout.h"
#include "support/fault_output.h"
#include "support/recording_host.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// The SHA-256 of the files of the FAT12 image, from its answer key.
std::string KnownSha(const std::string& name) {
    if (name == "Draft letter.txt") return "4669c3486150142d4b74199efc6814d9d4744f80c6d8720d4aa08e64554ad31e";
    if (name == "Holiday notes.txt")
        return "1b9ebc18f565e11a4847db5bd86a4060c67e044ed7cb57ed770b1f1c13f54345";
    if (name == "Exactly four clusters.bin")
        return "dab9f1f84c96505da9f99cba4536c8ded9b9128f85ffdafb05857714f93fb7a5";
    return "?";
}

std::string Sha256Of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return Sha256::Hex(h.Final());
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
        Settings().RestoreTimes = true;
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
    // Every name below the target, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(Settings().TargetFolder))
            names.push_back(fs::relative(e.path(), Settings().TargetFolder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string ManifestRel() const {
        for (const auto& e : fs::directory_iterator(Settings().TargetFolder))
            if (e.path().filename().string().starts_with("kelvaro-recovery-")) return e.path().filename();
        return {};
    }
    // The manifest's lines without their CRLF.
    std::vector<std::string> ManifestRows() const {
        std::ifstream in(Out(ManifestRel()));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);)
            rows.push_back(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)));
        return rows;
    }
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
    EXPECT_EQ(host_.Texts(), (std::vector<std::string>{
                                 "Start undelete", "Process interrupted: " + Out("Docs/Draft letter.txt"),
                                 "Undelete process interrupted", "Files finished: 0 of 2"}));
    // The part written is gone with its temporary name; nothing else but the manifest is there.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Docs", ManifestRel()}));
    const auto rows = ManifestRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].starts_with("c,FAT12/16,")) << rows[1];
    EXPECT_TRUE(rows[1].ends_with(",C:\\Docs\\,Draft letter.txt,,1300,100,1,Process interrupted,"))
        << rows[1];
}

TEST_F(UndeleteBatchTest, StoppedBeforeTheBatchWritesNothing) {
    // Ctrl-C or SIGTERM during the scan of an undelete: the batch must not start.
    Check(Find("Holiday notes.txt"));
    StopRequested = true;
    EXPECT_EQ(UndeleteBatch(), 700);
    EXPECT_EQ(host_.Texts(),
              (std::vector<std::string>{"Undelete process interrupted", "Files finished: 0 of 1"}));
    EXPECT_FALSE(fs::exists(Settings().TargetFolder));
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

TEST_F(UndeleteBatchTest, ExistingFileKeptAndIdenticalOneNotWrittenAgain) {
    fs::create_directories(Out("Docs"));
    std::ofstream(Out("Holiday notes.txt")) << "the user's own notes";
    Check(Find("Holiday notes.txt"));
    Check(Find("Draft letter.txt"));
    UndeleteSummary sum;
    EXPECT_EQ(UndeleteBatch(UndeleteOptions{}, &sum), 0);
    EXPECT_EQ(sum.Written, 2);
    std::ifstream own(Out("Holiday notes.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own), {}), "the user's own notes");
    EXPECT_EQ(Sha256Of(Out("Holiday notes (2).txt")), KnownSha("Holiday notes.txt"));
    EXPECT_TRUE(HasLine("Undeleted successfully: " + Out("Holiday notes (2).txt")));

    // The same undelete again: both files are there already, byte for byte.
    host_.Lines.clear();
    Check(Find("Holiday notes.txt"));
    Check(Find("Draft letter.txt"));
    const auto before = Files();
    std::int32_t failures = -1;
    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(HasLine("Already recovered: " + Out("Holiday notes (2).txt")));
    EXPECT_TRUE(HasLine("Already recovered: " + Out("Docs/Draft letter.txt")));
    auto after = Files();
    EXPECT_EQ(after.size(), before.size() + 1); // only a second manifest
}

TEST_F(UndeleteBatchTest, LinksInTheTargetAreNeverWrittenThrough) {
    const std::string outside = dir_ + "/outside";
    fs::create_directories(outside + "/docs");
    std::ofstream(outside + "/victim") << "not yours";
    fs::create_directories(Settings().TargetFolder);
    fs::create_symlink(outside + "/victim", Out("Holiday notes.txt"));
    fs::create_symlink(outside + "/docs", Out("Docs"));
    Check(Find("Holiday notes.txt"));
    Check(Find("Draft letter.txt"));
    std::int32_t failures = -1;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 0);
    std::ifstream victim(outside + "/victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not yours");
    EXPECT_TRUE(fs::is_empty(outside + "/docs"));
    EXPECT_TRUE(HasLine("Link in the way, not followed: " + Out("Holiday notes.txt")));
    EXPECT_TRUE(HasLine("Link in the way, not followed: " + Out("Docs")));
    EXPECT_EQ(Sha256Of(Out("Holiday notes (2).txt")), KnownSha("Holiday notes.txt"));
    EXPECT_EQ(Sha256Of(Out("Docs (2)/Draft letter.txt")), KnownSha("Draft letter.txt"));
}

TEST_F(UndeleteBatchTest, ManifestRowsHashesAndTimes) {
    TDeletedFile& holiday = Find("Holiday notes.txt");
    TDeletedFile& draft = Find("Draft letter.txt");
    Check(holiday);
    Check(draft);
    std::vector<ManifestRow> rows;
    UndeleteOptions options;
    options.OnRow = [&](const ManifestRow& r) { rows.push_back(r); };
    UndeleteSummary sum;
    EXPECT_EQ(UndeleteBatch(options, &sum), 0);

    // Times (before anything reads the files): the record's modified date; the created Docs folder takes its
    // file's.
    struct stat st {};
    ASSERT_EQ(::stat(Out("Holiday notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, FileTimeFromLocal(holiday.Modified)->tv_sec);
    EXPECT_EQ(st.st_atim.tv_sec, FileTimeFromLocal(holiday.Modified)->tv_sec);
    ASSERT_EQ(::stat(Out("Docs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, FileTimeFromLocal(draft.Modified)->tv_sec);

    EXPECT_EQ(sum.Manifest, Out(ManifestRel()));
    EXPECT_TRUE(ManifestRel().ends_with(".csv"));
    EXPECT_EQ(sum.BytesWritten, 2000);
    const auto lines = ManifestRows();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "drive,fs,entry_id,path,name,output,size,quality,result,result_text,sha256");
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& r = rows[i];
        EXPECT_EQ(lines[i + 1], CsvLine(ManifestFields(r)).substr(0, CsvLine(ManifestFields(r)).size() - 2));
        EXPECT_EQ(r.Sha256, KnownSha(r.Name)) << r.Name;
        EXPECT_EQ(Sha256Of(Out(r.Output)), r.Sha256) << r.Name;
        EXPECT_EQ(r.Result, kUndeleted);
        EXPECT_EQ(r.ResultText, "Undeleted successfully");
    }
    EXPECT_EQ(rows[0].Output,
              rows[0].Name == "Draft letter.txt" ? "Docs/Draft letter.txt" : "Holiday notes.txt");

    // Turned off: the time of writing.
    fs::remove_all(Settings().TargetFolder);
    Settings().RestoreTimes = false;
    Check(holiday);
    const auto start = std::time(nullptr);
    UndeleteBatch();
    ASSERT_EQ(::stat(Out("Holiday notes.txt").c_str(), &st), 0);
    EXPECT_GE(st.st_mtim.tv_sec, start - 1);
}

TEST_F(UndeleteBatchTest, AFileWhereAFolderShouldGoGivesTheFolderANewName) {
    fs::create_directories(Settings().TargetFolder);
    std::ofstream(Out("Docs")) << "a file where the Docs folder should be";
    Check(Find("Draft letter.txt"));
    std::int32_t failures = 0;

    EXPECT_EQ(UndeleteBatch(&failures), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(HasLine("Undeleted successfully: " + Out("Docs (2)/Draft letter.txt")));
    EXPECT_EQ(fs::file_size(Out("Docs (2)/Draft letter.txt")), 1300u);
    EXPECT_EQ(fs::file_size(Out("Docs")), 38u);
}

TEST_F(UndeleteBatchTest, UncreatableFolderFailsThatFileNamingItAndTheBatchGoesOn) {
    test::FaultOutput sys;
    sys.MkdirErrno = EACCES; // the Docs folder cannot be made; the root exists already
    fs::create_directories(Settings().TargetFolder);
    TDeletedFile& draft = Find("Draft letter.txt");
    Check(draft);
    Check(Find("Holiday notes.txt"));
    UndeleteOptions options;
    options.Sys = &sys;
    UndeleteSummary sum;

    EXPECT_EQ(UndeleteBatch(options, &sum), 0);
    EXPECT_EQ(sum.Failed, 1);
    EXPECT_EQ(sum.Written, 1);
    EXPECT_EQ(draft.Checked, 0);
    EXPECT_EQ(host_.Texts(), (std::vector<std::string>{
                                 "Start undelete", "Error: " + Out("Docs") + ": Permission denied",
                                 "Undeleted successfully: " + Out("Holiday notes.txt"), "End undelete"}));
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

TEST_F(UndeleteBatchTest, FullOrReadOnlyDiskMidFileFailsThatFileAndKeepsTheRest) {
    struct Case {
        int err;
        std::string reason;
    } cases[] = {
        {ENOSPC, "No space left on device"}, {EROFS, "Read-only file system"}, {EACCES, "Permission denied"}};
    for (const auto& c : cases) {
        fs::remove_all(Settings().TargetFolder);
        host_.Lines.clear();
        Settings().KeepFolders = false;
        TDeletedFile& holiday = Find("Holiday notes.txt");
        TDeletedFile& draft = Find("Draft letter.txt");
        TDeletedFile& four = Find("Exactly four clusters.bin");
        for (TDeletedFile* r : {&holiday, &draft, &four})
            Check(*r);
        // The first file and its manifest row fit; the disk fails 500 bytes into the next file.
        test::FaultOutput sys;
        sys.WriteErrno = c.err;
        UndeleteOptions options;
        options.Sys = &sys;
        std::string first;
        options.OnRow = [&](const ManifestRow& row) {
            if (!first.empty()) return;
            first = row.Name;
            sys.WriteBudget = sys.Written + 500;
        };
        UndeleteSummary sum;
        EXPECT_EQ(UndeleteBatch(options, &sum), 0);

        const auto lines = host_.Texts();
        EXPECT_EQ(sum.Written, 1) << c.reason;
        EXPECT_EQ(sum.Failed, 2) << c.reason;
        EXPECT_EQ(Files(), (std::vector<std::string>{first, ManifestRel()})) << c.reason;
        EXPECT_EQ(Sha256Of(Out(first)), KnownSha(first));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.starts_with("Unable to write to \"" + Out("")) &&
                                           l.ends_with("\". Disk full? (" + c.reason + ")");
                                }),
                  2)
            << ::testing::PrintToString(lines);
        // The manifest could take no more rows: said once.
        EXPECT_TRUE(HasLine("Unable to write to the manifest " + Out(ManifestRel()) + ": " + c.reason));
        EXPECT_EQ(ManifestRows().size(), 2u);
        EXPECT_EQ(lines.back(), "End undelete");
    }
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
