#include "core/file_output.h"

#include "core/datetime.h"
#include "core/startup.h"
#include "support/fault_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::core {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every name in a folder tree, relative to its top, sorted ("a", "d", "d/b").
std::vector<std::string> Tree(const fs::path& top) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(top))
        names.push_back(fs::relative(e.path(), top).string());
    std::sort(names.begin(), names.end());
    return names;
}

class TempFolder {
  public:
    TempFolder() {
        char tmpl[] = "/tmp/kv-output-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Writes one file through the target and completes it.
Placement Put(OutputTarget& t, const std::vector<std::string>& folders, const std::string& name,
              std::string_view bytes, std::optional<timespec> time = std::nullopt) {
    std::string error;
    if (!t.Begin(folders, name, error)) {
        Placement p;
        p.Error = error;
        return p;
    }
    t.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return t.Finish(time);
}

TEST(NumberedName, KeepsTheExtensionAndFitsIn255Bytes) {
    const std::string longStem(250, 'a');
    std::string cyrillic;
    for (int i = 0; i < 127; ++i)
        cyrillic += "Ф"; // two bytes each: 254 bytes
    struct Case {
        std::string name;
        int n;
        bool folder;
        std::string want;
    } cases[] = {
        {"a.txt", 2, false, "a (2).txt"},
        {"archive.tar.gz", 3, false, "archive.tar (3).gz"},
        {".bashrc", 2, false, ".bashrc (2)"},
        {"noext", 12, false, "noext (12)"},
        {"photos.2019", 2, true, "photos.2019 (2)"},
        {longStem + ".jpg", 2, false, std::string(247, 'a') + " (2).jpg"},
        {cyrillic, 2, false, cyrillic.substr(0, 250) + " (2)"}, // cut between characters, not at 251
    };
    for (const auto& c : cases) {
        const std::string got = NumberedName(c.name, c.n, c.folder);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_LE(got.size(), 255u);
    }
}

TEST(SudoOwner, OnlyRootRunThroughSudoForAnotherUser) {
    struct Case {
        uid_t euid;
        const char *uid, *gid;
        bool owner;
    } cases[] = {
        {0, "1000", "1001", true},        {1000, "1000", "1000", false},
        {0, nullptr, "1000", false},      {0, "0", "0", false},
        {0, "10x", "1000", false},        {0, "1000", "", false},
        {0, "4294967295", "1000", false},
    };
    for (const auto& c : cases) {
        const auto o = SudoOwner(c.euid, c.uid, c.gid);
        EXPECT_EQ(o.has_value(), c.owner) << (c.uid ? c.uid : "null");
        if (o) {
            EXPECT_EQ(o->Uid, 1000u);
            EXPECT_EQ(o->Gid, 1001u);
        }
    }
}

TEST(FileTime, LocalDateThroughTheStartupBias) {
    const std::int32_t saved = TimeZoneBias;
    TimeZoneBias = -120; // two hours east of UTC
    const auto t = FileTimeFromLocal(DateTimeValue(2024, 7, 14, 12, 30, 2));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tv_sec, 1720953002); // 2024-07-14 10:30:02 UTC
    EXPECT_EQ(t->tv_nsec, 0);
    const auto before1970 = FileTimeFromLocal(DateTimeValue(1969, 12, 31, 23, 59, 59.0));
    ASSERT_TRUE(before1970);
    EXPECT_EQ(before1970->tv_sec, -1 - 7200);
    EXPECT_FALSE(FileTimeFromLocal(0));
    EXPECT_FALSE(FileTimeFromLocal(1e300));
    TimeZoneBias = saved;
}

TEST(HashingFileBuf, HashesWhatItWritesInSmallAndLargePieces) {
    TempFolder dir;
    const std::string path = (dir.Path() / "f").string();
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += "abc" + std::to_string(i); // 588,890 bytes
    for (std::size_t capacity : {16u, 4096u}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        HashingFileBuf buf(SystemOutput(), capacity);
        buf.Attach(fd);
        std::ostream out(&buf);
        out.write(data.data(), 5);        // buffered
        out.put(data[5]);                 // one character
        out.write(data.data() + 6, 3000); // larger than the small buffer
        out.write(data.data() + 3006, static_cast<std::streamsize>(data.size() - 3006));
        ASSERT_TRUE(buf.Drain());
        ::close(fd);
        EXPECT_EQ(ReadAll(path), data);
        Sha256 h;
        h.Update(data.data(), data.size());
        EXPECT_EQ(Sha256::Hex(buf.Digest()), Sha256::Hex(h.Final())) << capacity;
        EXPECT_EQ(buf.Bytes(), static_cast<std::int64_t>(data.size()));
    }
    Sha256 abc;
    abc.Update("abc", 3);
    EXPECT_EQ(Sha256::Hex(abc.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashingFileBuf, MovesBackOverItsLastQuarterOnly) {
    // A 16-byte buffer keeps its last 4 bytes back: the hash of what went out cannot be taken back.
    TempFolder dir;
    for (const bool large : {false, true}) {
        const int fd = ::open((dir.Path() / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        HashingFileBuf buf(SystemOutput(), 16);
        buf.Attach(fd);
        std::ostream out(&buf);
        if (large) {
            out.write("abcdefghijklmnopqrst", 20); // straight out but for "qrst"
        } else {
            out.write("abcdefghijklmnop", 16); // fills the buffer
            out.write("qrst", 4);              // "abcdefghijkl" out, "mnopqrst" buffered
        }
        out.seekp(-4, std::ios::cur);
        ASSERT_TRUE(out) << large;
        out.write("QR", 2);
        EXPECT_EQ(out.tellp(), 18);
        out.seekp(large ? -3 : -9, std::ios::cur); // into what was written: refused
        EXPECT_FALSE(out) << large;
        ASSERT_TRUE(buf.Drain());
        ::close(fd);
        // What a file would hold after the move: the bytes moved over and not rewritten are dropped.
        EXPECT_EQ(ReadAll(dir.Path() / "f"), "abcdefghijklmnopQR") << large;
    }
}

TEST(OutputTarget, LinksInTheWayAreNeverWrittenThrough) {
    TempFolder dir;
    const fs::path target = dir.Path() / "shared", outside = dir.Path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside / "docs");
    WriteAll(outside / "notes.txt", "someone else's file");
    fs::create_symlink(outside / "notes.txt", target / "Holiday notes.txt");
    fs::create_symlink(outside / "docs", target / "Docs");
    fs::create_symlink(outside / "missing", target / "dangling.txt");

    OutputTarget t(target.string());
    ASSERT_EQ(t.Open(), "");
    const Placement a = Put(t, {}, "Holiday notes.txt", "recovered");
    EXPECT_EQ(a.Result, Placement::Written);
    EXPECT_EQ(a.Rel, "Holiday notes (2).txt");
    const Placement b = Put(t, {"Docs", "Old"}, "b.txt", "bee");
    EXPECT_EQ(b.Rel, "Docs (2)/Old/b.txt");
    const Placement c = Put(t, {}, "dangling.txt", "dee");
    EXPECT_EQ(c.Rel, "dangling (2).txt");
    EXPECT_EQ(t.TakeLinkNotes(),
              (std::vector<std::string>{(target / "Holiday notes.txt").string(), (target / "Docs").string(),
                                        (target / "dangling.txt").string()}));
    EXPECT_TRUE(t.TakeLinkNotes().empty());

    EXPECT_EQ(ReadAll(outside / "notes.txt"), "someone else's file");
    EXPECT_TRUE(fs::is_empty(outside / "docs"));
    EXPECT_FALSE(fs::exists(outside / "missing"));
    EXPECT_EQ(ReadAll(target / "Docs (2)/Old/b.txt"), "bee");
    EXPECT_TRUE(fs::is_symlink(target / "Holiday notes.txt"));
}

TEST(OutputTarget, NeverReplacesAFileAndSkipsAnIdenticalOne) {
    TempFolder dir;
    WriteAll(dir.Path() / "Beach.jpg", "the user's own picture");
    WriteAll(dir.Path() / "Same.jpg", "identical bytes");
    WriteAll(dir.Path() / "Short.jpg", "identical"); // a prefix is not the same file

    OutputTarget t(dir.Path().string());
    ASSERT_EQ(t.Open(), "");
    const Placement beach = Put(t, {}, "Beach.jpg", "recovered picture");
    EXPECT_EQ(beach.Result, Placement::Written);
    EXPECT_EQ(beach.Rel, "Beach (2).jpg");
    const Placement same = Put(t, {}, "Same.jpg", "identical bytes");
    EXPECT_EQ(same.Result, Placement::AlreadyThere);
    EXPECT_EQ(same.Rel, "Same.jpg");
    const Placement longer = Put(t, {}, "Short.jpg", "identical bytes");
    EXPECT_EQ(longer.Rel, "Short (2).jpg");
    // Within one batch a second file of a name never counts as already there.
    const Placement again = Put(t, {}, "Beach.jpg", "recovered picture");
    EXPECT_EQ(again.Result, Placement::Written);
    EXPECT_EQ(again.Rel, "Beach (3).jpg");

    EXPECT_EQ(ReadAll(dir.Path() / "Beach.jpg"), "the user's own picture");
    EXPECT_EQ(ReadAll(dir.Path() / "Beach (2).jpg"), "recovered picture");
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"Beach (2).jpg", "Beach (3).jpg", "Beach.jpg",
                                                          "Same.jpg", "Short (2).jpg", "Short.jpg"}));

    // A rerun in a new batch finds every file it would write.
    OutputTarget rerun(dir.Path().string());
    ASSERT_EQ(rerun.Open(), "");
    EXPECT_EQ(Put(rerun, {}, "Beach.jpg", "recovered picture").Rel, "Beach (2).jpg");
    EXPECT_EQ(Put(rerun, {}, "Beach.jpg", "recovered picture").Rel, "Beach (3).jpg"); // (2) is this batch's
    EXPECT_EQ(Tree(dir.Path()).size(), 6u);
}

TEST(OutputTarget, FileAndFolderOfOneNameBothKept) {
    TempFolder dir;
    OutputTarget t(dir.Path().string());
    ASSERT_EQ(t.Open(), "");
    EXPECT_EQ(Put(t, {}, "Report", "a file called Report").Rel, "Report");
    EXPECT_EQ(Put(t, {"Report"}, "page.txt", "in a folder called Report").Rel, "Report (2)/page.txt");
    EXPECT_EQ(Put(t, {"Report"}, "page2.txt", "same folder").Rel, "Report (2)/page2.txt");
    EXPECT_EQ(Put(t, {"Album"}, "a.jpg", "x").Rel, "Album/a.jpg");
    EXPECT_EQ(Put(t, {}, "Album", "a file called Album").Rel, "Album (2)");
    EXPECT_EQ(Tree(dir.Path()),
              (std::vector<std::string>{"Album", "Album (2)", "Album/a.jpg", "Report", "Report (2)",
                                        "Report (2)/page.txt", "Report (2)/page2.txt"}));
}

TEST(OutputTarget, EveryWayOfRenamingRefusesToReplace) {
    // renameat2 with RENAME_NOREPLACE; a hard link where that is missing; a look before a plain
    // rename where hard links are missing too (FAT).
    struct Case {
        int rename2, link;
    } cases[] = {{0, 0}, {EINVAL, 0}, {EINVAL, EPERM}};
    for (const auto& c : cases) {
        TempFolder dir;
        WriteAll(dir.Path() / "a.txt", "old");
        test::FaultOutput sys;
        sys.Rename2Errno = c.rename2;
        sys.LinkErrno = c.link;
        OutputTarget t(dir.Path().string(), sys);
        ASSERT_EQ(t.Open(), "");
        EXPECT_EQ(Put(t, {}, "a.txt", "new").Rel, "a (2).txt") << c.rename2 << c.link;
        EXPECT_EQ(Put(t, {}, "b.txt", "bee").Rel, "b.txt");
        EXPECT_EQ(Put(t, {}, "a.txt", "old").Result, Placement::AlreadyThere);
        EXPECT_EQ(ReadAll(dir.Path() / "a.txt"), "old");
        EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"a (2).txt", "a.txt", "b.txt"}));
    }
}

TEST(OutputTarget, FailedAndAbandonedFilesLeaveNothingBehind) {
    struct Case {
        int write, create, mkdir;
        std::string error; // what the failure says
    } cases[] = {
        {ENOSPC, 0, 0, "No space left on device"}, {EROFS, 0, 0, "Read-only file system"},
        {EACCES, 0, 0, "Permission denied"},       {0, EROFS, 0, "/x/f.bin: Read-only file system"},
        {0, 0, EACCES, "/x: Permission denied"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        test::FaultOutput sys;
        OutputTarget t(dir.Path().string(), sys);
        ASSERT_EQ(t.Open(), "");
        ASSERT_EQ(Put(t, {}, "first.bin", std::string(5000, '1')).Result, Placement::Written);
        sys.WriteBudget = c.write ? sys.Written + 3000 : -1;
        sys.WriteErrno = c.write;
        sys.CreateErrno = c.create;
        sys.MkdirErrno = c.mkdir;
        std::string error;
        const bool begun = t.Begin({"x"}, "f.bin", error);
        if (begun) {
            const std::string big(3 << 20, 'x'); // past the buffer: the failure shows mid-file
            t.Stream().write(big.data(), static_cast<std::streamsize>(big.size()));
            EXPECT_FALSE(t.Stream());
            EXPECT_EQ(t.WriteError(), c.write);
            const Placement p = t.Finish(std::nullopt);
            EXPECT_EQ(p.Result, Placement::WriteFailed);
            error = p.Error;
        }
        EXPECT_EQ(begun, c.write != 0);
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        if (!begun) {
            EXPECT_EQ(error, dir.Path().string() + c.error);
        }
        // The earlier file is whole; no partial or temporary file is left.
        EXPECT_EQ(ReadAll(dir.Path() / "first.bin"), std::string(5000, '1'));
        const auto names = Tree(dir.Path());
        EXPECT_TRUE(names == std::vector<std::string>{"first.bin"} ||
                    names == (std::vector<std::string>{"first.bin", "x"}))
            << ::testing::PrintToString(names);
        // A file begun and dropped (a stop) leaves nothing either.
        sys = test::FaultOutput();
        ASSERT_TRUE(t.Begin({}, "stopped.bin", error));
        t.Stream() << "half";
        t.Abandon();
        EXPECT_FALSE(fs::exists(dir.Path() / "stopped.bin"));
        EXPECT_LE(Tree(dir.Path()).size(), 2u);
    }
}

// What the machine running the tests allows in a folder: unnamed files at all, and naming one by
// its descriptor alone (older kernels want a privilege for that).
struct UnnamedFiles {
    bool Files = false, ByDescriptor = false;
};
UnnamedFiles UnnamedFilesIn(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const fs::path probe = dir / "probe";
    const bool byDescriptor = ::linkat(fd, "", AT_FDCWD, probe.c_str(), AT_EMPTY_PATH) == 0;
    ::unlink(probe.c_str());
    ::close(fd);
    return {true, byDescriptor};
}

// Each way a file gets its name: an unnamed file named through its descriptor, the same through
// /proc where the kernel refuses the descriptor way, a temporary name renamed where the file system
// has no unnamed files. None replaces a file or leaves anything under a real name while a file is
// written, when it fails or is dropped, or when the process dies; the way is found once per target.
TEST(OutputTarget, EveryWayOfNamingAFileLeavesNothingHalfWritten) {
    struct Case {
        const char* way;
        int tmpFile, emptyPath;
        int tmpFileOpens, emptyPathLinks; // tries over the five files below, the first look included
    } cases[] = {
        {"descriptor", 0, 0, 6, 5}, {"/proc", 0, ENOENT, 6, 1}, {"temporary name", EOPNOTSUPP, 0, 1, 0}};
    for (const auto& c : cases) {
        TempFolder dir;
        const UnnamedFiles here = UnnamedFilesIn(dir.Path());
        if (!c.tmpFile && !here.Files) {
            std::cerr << "no unnamed files in " << dir.Path() << ": the " << c.way << " way not tried\n";
            continue;
        }
        WriteAll(dir.Path() / "a.txt", "old");
        test::FaultOutput sys;
        sys.TmpFileErrno = c.tmpFile;
        sys.EmptyPathErrno = c.emptyPath;
        OutputTarget t(dir.Path().string(), sys);
        ASSERT_EQ(t.Open(), "");
        std::string error;
        ASSERT_TRUE(t.Begin({}, "a.txt", error));
        t.Stream() << "new";
        t.Stream().flush();
        const auto during = Tree(dir.Path());
        EXPECT_EQ(during.size(), c.tmpFile ? 2u : 1u) << c.way;
        EXPECT_TRUE(during.size() == 1 || during[0].starts_with(".kelvaro-")) << c.way;
        EXPECT_EQ(t.Finish(std::nullopt).Rel, "a (2).txt") << c.way;
        EXPECT_EQ(Put(t, {"d"}, "a.txt", "old").Rel, "d/a.txt");
        EXPECT_EQ(Put(t, {}, "a.txt", "old").Result, Placement::AlreadyThere);
        // The disk fills mid-file; a file is dropped (a stop).
        sys.WriteBudget = sys.Written + 1000;
        ASSERT_TRUE(t.Begin({"d"}, "full.bin", error));
        const std::string big(3 << 20, 'x');
        t.Stream().write(big.data(), static_cast<std::streamsize>(big.size()));
        EXPECT_EQ(t.Finish(std::nullopt).Result, Placement::WriteFailed);
        sys.WriteBudget = -1;
        ASSERT_TRUE(t.Begin({}, "stopped.bin", error));
        t.Stream() << "half";
        t.Abandon();
        EXPECT_EQ(sys.TmpFileOpens, c.tmpFileOpens) << c.way;
        EXPECT_EQ(sys.EmptyPathLinks, here.ByDescriptor || c.tmpFile ? c.emptyPathLinks : 1) << c.way;
        // Killed mid-file: an unnamed file dies with the process, a temporary one stays behind.
        const pid_t child = ::fork();
        if (child == 0) {
            if (t.Begin({}, "killed.bin", error)) {
                t.Stream() << "half";
                t.Stream().flush();
            }
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        ::waitpid(child, nullptr, 0);
        auto names = Tree(dir.Path());
        if (c.tmpFile) {
            ASSERT_TRUE(!names.empty() && names[0].starts_with(".kelvaro-")) << c.way;
            names.erase(names.begin());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"a (2).txt", "a.txt", "d", "d/a.txt"})) << c.way;
        EXPECT_EQ(ReadAll(dir.Path() / "a.txt"), "old");
        EXPECT_EQ(ReadAll(dir.Path() / "a (2).txt"), "new");
    }
}

TEST(OutputTarget, TimesOfFilesAndOfTheFoldersItCreated) {
    TempFolder dir;
    fs::create_directories(dir.Path() / "Existing");
    const auto existingTime = fs::last_write_time(dir.Path() / "Existing");
    OutputTarget t((dir.Path() / "new" / "target").string()); // missing parents are made
    ASSERT_EQ(t.Open(), "");
    const timespec older{1'600'000'000, 0}, newer{1'700'000'000, 500'000'000};
    ASSERT_EQ(Put(t, {"A", "B"}, "old.txt", "o", older).Result, Placement::Written);
    ASSERT_EQ(Put(t, {"A"}, "new.txt", "n", newer).Result, Placement::Written);
    ASSERT_EQ(Put(t, {"A", "B"}, "untimed.txt", "u").Result, Placement::Written);
    t.SetFolderTimes();
    auto mtime = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mtim;
    };
    const fs::path top = dir.Path() / "new" / "target";
    EXPECT_EQ(mtime(top / "A/B/old.txt").tv_sec, older.tv_sec);
    EXPECT_EQ(mtime(top / "A/new.txt").tv_sec, newer.tv_sec);
    EXPECT_EQ(mtime(top / "A/new.txt").tv_nsec, newer.tv_nsec);
    EXPECT_GT(mtime(top / "A/B/untimed.txt").tv_sec, newer.tv_sec);
    EXPECT_EQ(mtime(top / "A/B").tv_sec, older.tv_sec);
    EXPECT_EQ(mtime(top / "A").tv_sec, newer.tv_sec);
    EXPECT_EQ(fs::last_write_time(dir.Path() / "Existing"), existingTime);
}

TEST(OutputTarget, FilesAndFoldersGoToTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    TempFolder dir;
    fs::create_directories(dir.Path() / "Existing");
    OutputTarget t((dir.Path() / "target").string(), SystemOutput(), FileOwner{54321, 54322});
    ASSERT_EQ(t.Open(), "");
    ASSERT_EQ(Put(t, {"Docs"}, "a.txt", "a").Result, Placement::Written);
    std::string rel;
    const int fd = t.CreateInRoot("list.csv", rel);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const char* p : {"target", "target/Docs", "target/Docs/a.txt", "target/list.csv"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir.Path() / p).c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, 54321u) << p;
        EXPECT_EQ(st.st_gid, 54322u) << p;
    }
    struct stat st {};
    ::lstat((dir.Path() / "Existing").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST(OutputTarget, TargetThatCannotBeMadeNamesTheFolder) {
    TempFolder dir;
    WriteAll(dir.Path() / "file", "x");
    OutputTarget t((dir.Path() / "file" / "sub").string());
    EXPECT_EQ(t.Open(), (dir.Path() / "file").string() + ": Not a directory");
    std::string error;
    EXPECT_FALSE(t.Begin({}, "a.txt", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace kv::core
