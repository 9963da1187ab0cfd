/*
 * Tests the older recycler index files, INFO and INFO2, read by TRecycler and applied by
 * RecyclerLookup. MakeIndex writes a header and fixed-size records holding an index number, a
 * drive, a deletion time, a size and the former path. Serve hands a lookup the index for the
 * folder path of the record being restored. Restore then turns a stored name like "Dc12.txt" into
 * that record's former name and folder. Further tests cover InitRecycleFolderName and
 * IsRecyclerPath. The fixture saves and restores the time-zone bias, platform globals and
 * RecycleFolderName around each test.
 */
#include "recycler/recycler.h"

#include "core/datetime.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kv::recycler {
namespace {

using Buf = std::vector<std::uint8_t>;

// Little-endian 32-bit write; `b` must already be long enough.
void Put32(Buf& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Rec {
    std::int32_t index;
    std::u16string path; // ASCII only when written to an 8-bit record
    std::uint32_t size = 0;
};

// An index file: the header, then one record every `recordSize` bytes, each laid out as the
// 280-byte form when recordSize is 280 and as the 800-byte form otherwise.
Buf MakeIndex(std::uint32_t version, std::int32_t recordSize, const std::vector<Rec>& recs) {
    const bool ansi = recordSize == kAnsiRecordSize;
    const std::size_t used = ansi ? kAnsiRecordSize : kWideRecordSize;
    // The stride is never below the layout's own size. A header claiming a smaller record size,
    // such as 100 through withSize, still gets whole records. A larger one, such as 1000, spaces
    // the records out.
    const std::size_t stride = std::max<std::size_t>(used, static_cast<std::size_t>(recordSize));
    Buf b(kIndexHeaderSize + recs.size() * stride);
    Put32(b, 0, version);
    Put32(b, 12, static_cast<std::uint32_t>(recordSize));
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::size_t at = kIndexHeaderSize + i * stride;
        const auto& r = recs[i];
        // A path field holds 260 characters, so longer test paths are refused rather than spilling
        // into the fields after it.
        if (r.path.size() > 260) throw std::length_error("path longer than its field");
        for (std::size_t c = 0; c < r.path.size(); ++c) {
            if (ansi) {
                b[at + c] = static_cast<std::uint8_t>(r.path[c]);
            } else {
                // The wide form stores the path at 0x118 as UTF-16LE; the 8-bit form's path starts
                // at the record's first byte.
                b[at + 0x118 + 2 * c] = static_cast<std::uint8_t>(r.path[c]);
                b[at + 0x118 + 2 * c + 1] = static_cast<std::uint8_t>(r.path[c] >> 8);
            }
        }
        // Both forms share these field offsets: index at 0x104, drive at 0x108, the deletion time
        // as two 32-bit halves at 0x10C and 0x110, and size at 0x114.
        Put32(b, at + 0x104, static_cast<std::uint32_t>(r.index));
        Put32(b, at + 0x108, 2); // drive C
        Put32(b, at + 0x114, r.size);
        // Deleted 2009-03-04 05:06:07 UTC.
        const std::uint64_t deletedAt = (std::uint64_t{1236143167} + 11644473600) * 10000000;
        Put32(b, at + 0x10C, static_cast<std::uint32_t>(deletedAt));
        Put32(b, at + 0x110, static_cast<std::uint32_t>(deletedAt >> 32));
    }
    return b;
}

class RecyclerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedBias_ = core::TimeZoneBias;
        core::TimeZoneBias = 0;
        savedFamily_ = core::PlatformFamily;
        savedVersion_ = core::WindowsVersion;
        savedName_ = RecycleFolderName;
    }
    void TearDown() override {
        core::TimeZoneBias = savedBias_;
        core::ClearFileTable();
        core::PlatformFamily = savedFamily_;
        core::WindowsVersion = savedVersion_;
        RecycleFolderName = savedName_;
        core::ResetPools();
    }

    // ParentId 77 and Size 4096 are checked after Restore to show it changes only Name and Path.
    static core::TDeletedFile Found(std::string_view folder, std::string_view name) {
        core::TDeletedFile r{};
        r.Path = core::StorePath(folder);
        r.Name = core::StoreText(name);
        r.ParentId = 77;
        r.Size = 4096;
        return r;
    }

    // A reader serving fixed files by folder, counting its calls.
    IndexReader Serve(std::map<std::string, Buf> files) {
        // Files are keyed by the record's folder path, so the folder selects the index. Each call
        // bumps reads_ and records which index name was asked for.
        return [this, files = std::move(files)](const core::TDeletedFile& rec, std::string_view indexName) {
            ++reads_;
            lastIndexName_ = indexName;
            const auto it = files.find(std::string(core::Text(rec.Path)));
            return it == files.end() ? std::nullopt : std::optional<Buf>(it->second);
        };
    }

    int reads_ = 0;
    std::string lastIndexName_;

  private:
    std::int32_t savedFamily_ = 0, savedVersion_ = 0, savedBias_ = 0;
    std::string savedName_;
};

constexpr const char* kBin = "C:\\RECYCLER\\S-1-5-21-1\\";

TEST_F(RecyclerTest, Info2RestoresNameAndFolderSplittingOnlyTheFirstComma) {
    // Family 2 makes the lookup ask for "INFO2".
    core::PlatformFamily = 2;
    RecyclerLookup names(Serve({{kBin, MakeIndex(5, 800, {{12, u"C:\\Docs\\a,b.txt", 4096}})}}));
    auto rec = Found(kBin, "Dc12.txt");
    names.Restore(rec);
    EXPECT_EQ(lastIndexName_, "INFO2");
    // The first comma in the entry text separates the size from the path, so a comma inside the
    // name is kept.
    EXPECT_EQ(core::Text(rec.Name), "a,b.txt");
    EXPECT_EQ(core::Text(rec.Path), "C:\\Docs\\");
    EXPECT_EQ(rec.ParentId, 77);
    EXPECT_EQ(rec.Size, 4096);
    EXPECT_EQ(core::FormatDateTime(core::DeletedTime(rec)), "2009-03-04 05:06:07");
}

TEST_F(RecyclerTest, InfoReadsEightBitPathsAndEmptiedRecordsNeverMap) {
    // Family 1 makes the lookup ask for "INFO", with 280-byte records of 8-bit paths.
    core::PlatformFamily = 1;
    const Buf info = MakeIndex(0, 280, {{3, u"", 10}, {4, u"D:\\old\\x.doc", 20}});
    RecyclerLookup names(Serve({{"D:\\RECYCLED\\", info}}));
    auto gone = Found("D:\\RECYCLED\\", "DD3.DOC");
    auto kept = Found("D:\\RECYCLED\\", "_D4.DOC");
    names.Restore(gone);
    names.Restore(kept);
    EXPECT_EQ(lastIndexName_, "INFO");
    // Record 3 has an empty path, so its stored name "DD3.DOC" stays; record 4 maps through the
    // '_' spelling.
    EXPECT_EQ(core::Text(gone.Name), "DD3.DOC");
    EXPECT_EQ(core::Text(gone.Path), "D:\\RECYCLED\\");
    EXPECT_EQ(core::Text(kept.Name), "x.doc");
    EXPECT_EQ(core::Text(kept.Path), "D:\\old\\");
}

TEST_F(RecyclerTest, EightBitPathsAreReadInTheWindowsCodePage) {
    core::PlatformFamily = 1;
    // Bytes as the 8-bit record holds them: é (0xE9), € (0x80), and 0x81, which CP1252 leaves
    // undefined.
    const Buf info = MakeIndex(0, 280, {{5, u"C:\\Caf\u00E9\\\u0080 r\u00E9sum\u0081.txt", 20}});
    RecyclerLookup names(Serve({{"C:\\RECYCLED\\", info}}));
    auto rec = Found("C:\\RECYCLED\\", "_C5.TXT");
    names.Restore(rec);
    // The bytes are decoded as Windows-1252: 0x80 becomes €, 0xE9 becomes é, and the undefined
    // 0x81 becomes U+FFFD, so the result stays valid UTF-8.
    EXPECT_EQ(core::Text(rec.Name), "€ résum\uFFFD.txt");
    EXPECT_EQ(core::Text(rec.Path), "C:\\Café\\");
    EXPECT_TRUE(core::IsValidUtf8(core::Text(rec.Name)));
}

TEST_F(RecyclerTest, EntriesKeepTheirTextFormAndTheFirstOfAnIndexWins) {
    TRecycler r;
    r.LoadIndex(
        MakeIndex(5, 800, {{12, u"C:\\first.txt", 100}, {12, u"C:\\second.txt", 200}, {-1, u"C:\\n", 0}}));
    // RecordSize is taken from the header field at offset 12.
    EXPECT_EQ(r.RecordSize, 800);
    // Entries keep file order and text form "index=size,path", duplicates included; FindPath
    // returns the first match.
    EXPECT_EQ(r.Entries(),
              (std::vector<std::string>{"12=100,C:\\first.txt", "12=200,C:\\second.txt", "-1=0,C:\\n"}));
    EXPECT_EQ(r.FindPath("12"), "C:\\first.txt");
    EXPECT_EQ(r.FindPath("-1"), "C:\\n");
    EXPECT_EQ(r.FindPath(""), "");

    struct Case {
        const char* storage;
        const char* former;
    } cases[] = {
        {"Dc12.txt", "C:\\first.txt"},
        {"dc12", "C:\\first.txt"},
        {"DC12.TXT", "C:\\first.txt"},
        {"_C12.TXT", "C:\\first.txt"},
        {"DX12", "C:\\first.txt"}, // the drive letter is not examined
        {"Dc012.txt", ""},
        {"DCX3.txt", ""},
        {"Xc12.txt", ""},
        {"Dc-1", ""},
        {"D", ""},
        {"", ""},
    };
    // FormerPath wants 'D' or '_' in either case, a drive character, then the index digits and an
    // optional extension. The digits must match the entry's text, so "012" misses 12 and "-1"
    // never maps.
    for (const auto& c : cases)
        EXPECT_EQ(r.FormerPath(c.storage), c.former) << c.storage;
}

TEST_F(RecyclerTest, FormerPathIsSplitAtItsLastSeparator) {
    // 150 two-byte characters: more than the 255 bytes a name may hold.
    const std::u16string longWide(150, u'\u00FC');
    // 150 of U+00FC is 300 UTF-8 bytes; the expected name keeps the first 254, which is 127 whole
    // characters.
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "\xC3\xBC";
    struct Case {
        std::u16string former;
        std::string name, path; // empty: the record stays as found
    } cases[] = {
        {u"C:\\Docs\\sub\\r.txt", "r.txt", "C:\\Docs\\sub\\"},
        {u"C:r.txt", "r.txt", "C:"},
        {u"C:\\\u00DCber.txt",
         "\xC3\x9C"
         "ber.txt",
         "C:\\"},
        {u"C:\\" + longWide, longName.substr(0, 254), "C:\\"}, // cut on a character boundary
        {u"C:\\Docs\\", "", ""},                               // no name part
        {u"r.txt", "", ""},                                    // no folder part
    };
    for (const auto& c : cases) {
        // A fresh lookup per case, since a lookup reuses the index it read last for the same
        // folder.
        RecyclerLookup names(Serve({{kBin, MakeIndex(5, 800, {{5, c.former}})}}));
        auto rec = Found(kBin, "Dc5.txt");
        names.Restore(rec);
        EXPECT_EQ(core::Text(rec.Name), c.name.empty() ? "Dc5.txt" : c.name);
        // A path without both a name and a folder part (a trailing separator or no separator)
        // leaves the record as found. Otherwise it splits after the last '\\' or after the drive's
        // ':'.
        EXPECT_EQ(core::Text(rec.Path), c.path.empty() ? kBin : c.path);
    }
}

TEST_F(RecyclerTest, DamagedIndexFilesGiveNoEntriesAndNeverHang) {
    const std::vector<Rec> two = {{1, u"C:\\a"}, {2, u"C:\\b"}};
    auto withSize = [&](std::uint32_t size) {
        Buf b = MakeIndex(5, 800, two);
        // Overwrites only the record-size field at offset 12 and keeps the records laid out at 800
        // bytes.
        Put32(b, 12, size);
        return b;
    };
    Buf cut = MakeIndex(5, 800, two);
    // Keeps the first record whole and half of the second.
    cut.resize(kIndexHeaderSize + 800 + 400);
    Buf headerOnly = MakeIndex(5, 800, {});
    // Sixteen bytes is shorter than the 20-byte header that puts the first record at byte 20.
    headerOnly.resize(16);
    Buf unterminated = MakeIndex(5, 800, {{1, u""}});
    // Fills all 260 wide units of the only record's path field with 'a' up to the buffer's end,
    // leaving no terminator.
    for (std::size_t i = 20 + 0x118; i < unterminated.size(); i += 2)
        unterminated[i] = 'a';
    Buf unterminatedAnsi = MakeIndex(5, 280, {{1, u""}});
    // Fills the 8-bit path field's 260 bytes up to the index field at 0x104.
    std::fill(unterminatedAnsi.begin() + 20, unterminatedAnsi.begin() + 20 + 0x104, 'a');

    struct Case {
        const char* what;
        Buf file;
        std::size_t entries;
    } cases[] = {
        {"empty file", {}, 0},
        {"short header", Buf(15, 0), 0},
        {"header without records", headerOnly, 0},
        {"version 4", MakeIndex(4, 800, two), 0},
        {"version 2", MakeIndex(2, 800, two), 0},
        {"record size 0", withSize(0), 0},
        {"record size 100", withSize(100), 0},
        {"record size 799", withSize(799), 0},
        {"negative record size", withSize(static_cast<std::uint32_t>(-800)), 0},
        {"huge record size", withSize(0x7FFFFFFF), 1},
        {"largest record size", withSize(0xFFFFFFFF), 0},
        {"record size 1000", MakeIndex(5, 1000, two), 2},
        {"last record cut off", cut, 1},
        {"path without terminator", unterminated, 1},
        {"8-bit path without terminator", unterminatedAnsi, 1},
    };
    // The header must name version 5 or 0 in the cases here. A record size below 800 gives no
    // entries, 0xFFFFFFFF included. 0x7FFFFFFF still gives the first record, since the next would
    // start past the end.
    for (const auto& c : cases) {
        TRecycler r;
        r.LoadIndex(c.file);
        EXPECT_EQ(r.Entries().size(), c.entries) << c.what;
    }

    // A path that fills its field ends there, not in the fields after it.
    TRecycler r;
    r.LoadIndex(unterminated);
    // The path stops at its field's end instead of running into the index bytes after it.
    EXPECT_EQ(r.FindPath("1"), std::string(260, 'a'));
    r.LoadIndex(unterminatedAnsi);
    EXPECT_EQ(r.FindPath("1"), std::string(260, 'a'));
}

TEST_F(RecyclerTest, IndexIsReadOncePerFolderChange) {
    const std::string other = "C:\\RECYCLER\\S-1-5-21-2\\";
    RecyclerLookup names(Serve({{kBin, MakeIndex(5, 800, {{1, u"C:\\x\\one.txt"}})},
                                {other, MakeIndex(5, 800, {{1, u"C:\\y\\two.txt"}})}}));
    const std::pair<std::string, const char*> seq[] = {
        {kBin, "one.txt"}, {kBin, "one.txt"}, {other, "two.txt"}, {kBin, "one.txt"}};
    for (const auto& [folder, expected] : seq) {
        auto rec = Found(folder, "Dc1.txt");
        names.Restore(rec);
        EXPECT_EQ(core::Text(rec.Name), expected);
    }
    // Three reads for four restores: only a change of folder reads again, and returning to kBin
    // after `other` reads it once more.
    EXPECT_EQ(reads_, 3);

    // A new drive starts afresh, even in a folder of the same name.
    RecyclerLookup next(Serve({}));
    auto rec = Found(kBin, "Dc1.txt");
    next.Restore(rec);
    // A new lookup reads again even for a folder its predecessor had read, and an empty serve
    // leaves the name unchanged.
    EXPECT_EQ(reads_, 4);
    EXPECT_EQ(core::Text(rec.Name), "Dc1.txt");
}

TEST_F(RecyclerTest, UnreadableIndexLeavesRecordsAndIsNotRetried) {
    int calls = 0;
    const IndexReader readers[] = {
        [&](const core::TDeletedFile&, std::string_view) -> std::optional<Buf> {
            ++calls;
            return std::nullopt;
        },
        [&](const core::TDeletedFile&, std::string_view) -> std::optional<Buf> {
            ++calls;
            throw std::runtime_error("read error");
        },
    };
    // Both a missing index and a throwing reader leave the record unchanged; the exception does
    // not leave Restore.
    for (const auto& reader : readers) {
        calls = 0;
        RecyclerLookup names(reader);
        for (int i = 0; i < 2; ++i) {
            auto rec = Found(kBin, "Dc1.txt");
            const auto before = rec;
            names.Restore(rec);
            EXPECT_EQ(rec.Name, before.Name);
            EXPECT_EQ(rec.Path, before.Path);
        }
        // The failed folder is remembered, so the second Restore in the same folder does not call
        // the reader again.
        EXPECT_EQ(calls, 1);
    }

    // Without a reader, or with no folder, nothing is read and nothing changes.
    RecyclerLookup readerless(nullptr);
    auto rec = Found(kBin, "Dc1.txt");
    readerless.Restore(rec);
    EXPECT_EQ(core::Text(rec.Name), "Dc1.txt");
    RecyclerLookup names(Serve({}));
    auto rootless = Found("", "Dc1.txt");
    names.Restore(rootless);
    // A record with an empty folder path never calls the reader.
    EXPECT_EQ(reads_, 0);
}

TEST_F(RecyclerTest, FolderNameFollowsTheSystem) {
    struct Case {
        std::int32_t family, version;
        const char* name;
    } cases[] = {{1, 410, "RECYCLED"},
                 {2, 400, "RECYCLER"},
                 {2, 599, "RECYCLER"},
                 {2, 600, "$Recycle.bin"},
                 {2, 1000, "$Recycle.bin"}};
    // In the cases here, family 1 gives "RECYCLED". Family 2 gives "RECYCLER" below version 600
    // and "$Recycle.bin" from 600 on.
    for (const auto& c : cases) {
        core::PlatformFamily = c.family;
        core::WindowsVersion = c.version;
        InitRecycleFolderName();
        EXPECT_EQ(RecycleFolderName, c.name) << c.family << " " << c.version;
    }
}

TEST_F(RecyclerTest, RecyclerPathComparesTheFirstFolderInUpperCase) {
    struct Case {
        const char* folderName;
        const char* path;
        bool is;
    } cases[] = {
        {"RECYCLER", "C:\\recycler\\Dc3.txt", true},
        {"RECYCLER", "C:\\RECYCLER\\S-1-5-21-1\\", true},
        {"RECYCLER", "C:\\RECYCLER", true},
        {"RECYCLER", "RECYCLER\\Dc3.txt", true}, // no drive part
        {"RECYCLED", "D:\\Recycled\\", true},
        {"RECYCLER", "C:\\RECYCLED\\Dc3.txt", false},
        {"RECYCLER", "C:\\Docs\\RECYCLER\\", false},
        {"RECYCLER", "C:\\RECYCLERS\\", false},
        {"RECYCLER", "C:\\", false},
        {"RECYCLER", "C:", false},
        {"RECYCLER", "", false},
        {"$Recycle.bin", "C:\\$Recycle.bin\\", false}, // the upper-cased name never equals it
        {"", "C:\\", false},                           // before start-up has named the folder
    };
    // Only the first folder after an optional drive part counts, compared upper-cased with
    // RecycleFolderName. The trailing separator is optional, and deeper or longer names fail. A
    // name with lower-case letters, or an empty one, never matches.
    for (const auto& c : cases) {
        RecycleFolderName = c.folderName;
        EXPECT_EQ(IsRecyclerPath(c.path), c.is) << c.folderName << " " << c.path;
    }
}

} // namespace
} // namespace kv::recycler
