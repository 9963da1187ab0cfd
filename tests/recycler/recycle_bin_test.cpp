/*
 * Tests the Recycle Bin reader in four parts: ReadRecycleInfo parsing `$I` metadata files,
 * IsRecycleBinName, RecycleKey, and RestoreRecycleBinNames rewriting the records found in a bin
 * user's folder. InfoFile builds the `$I` files in both versions. The fixture puts drive 'e' and a
 * small folder tree into the core tables and undoes it in its destructor. A RecycleBinReader's two
 * callbacks supply the `$I` bytes. FoundFile looks them up by FileTable index among deleted
 * records, and LiveFile by folder id and name among live files.
 */
#include "recycler/recycle_bin.h"

#include "core/datetime.h"
#include "core/startup.h"
#include "core/tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace kv::recycler {
namespace {

using Buf = std::vector<std::uint8_t>;

// Writes the low `n` bytes of `v` little-endian at `off`, so Put(b, 0, 0x0102, 2) sets b[0] to
// 0x02 and b[1] to 0x01; `b` must already be long enough.
void Put(Buf& b, std::size_t off, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 2024-05-06 07:08:09 UTC as a Windows time stamp.
constexpr std::int64_t kDeletedAt = (std::int64_t{1714979289} + 11644473600) * 10000000;

// A `$I` file: version 1 with its fixed 520-byte path field, version 2 with a length-prefixed path
// (`units` overrides the length, NUL included).
Buf InfoFile(int version, std::u16string_view path, std::int64_t size = 5000, std::int64_t units = -1) {
    const bool v1 = version == 1;
    const std::size_t at = v1 ? kInfoHeaderSize : kInfoV2PathOffset;
    // Version 1 always gets the full fixed path field, whatever the path's length. Version 2 gets
    // two bytes per unit plus a NUL unit, so u"C:\\a.txt" (8 units) makes kInfoV2PathOffset + 18
    // bytes. The zero fill supplies every terminator.
    Buf b(v1 ? kInfoHeaderSize + kInfoV1PathBytes : at + 2 * (path.size() + 1));
    Put(b, 0, static_cast<std::uint64_t>(version), 8);
    Put(b, 8, static_cast<std::uint64_t>(size), 8);
    Put(b, 16, static_cast<std::uint64_t>(kDeletedAt), 8);
    // The length counts UTF-16 units with the NUL, so it is 9 for an 8-unit path; `units` lets a
    // case write a length that disagrees with the bytes.
    if (!v1) Put(b, kInfoV2LengthOffset, units >= 0 ? static_cast<std::uint64_t>(units) : path.size() + 1, 4);
    for (std::size_t i = 0; i < path.size(); ++i)
        Put(b, at + 2 * i, path[i], 2);
    return b;
}

TEST(RecycleInfo, ReadsBothVersionsAndIgnoresDamagedFiles) {
    const auto v1 = ReadRecycleInfo(InfoFile(1, u"C:\\Docs\\a.txt", 1234));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->Path, "C:\\Docs\\a.txt");
    EXPECT_EQ(v1->Size, 1234);
    EXPECT_EQ(v1->DeletedAt, kDeletedAt);
    const auto v2 = ReadRecycleInfo(InfoFile(2, u"C:\\M\u00FCller\\b.docx"));
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->Path, "C:\\M\xC3\xBCller\\b.docx");
    EXPECT_EQ(v2->Size, 5000);

    Buf shortV1 = InfoFile(1, u"C:\\a.txt");
    // One byte short of the fixed v1 size must fail, even though the path itself is intact.
    shortV1.pop_back();
    Buf v2Cut = InfoFile(2, u"C:\\a.txt");
    // Cutting the last byte leaves half of the NUL unit that the length field still counts.
    v2Cut.pop_back();
    Buf unterminated = InfoFile(2, u"C:\\a.txt");
    unterminated.resize(unterminated.size() - 2); // the path fills its length, with no NUL
    // After dropping the NUL unit, a length of 8 equals the path's own units, so the path fills
    // its length exactly; this is the one case expected to read.
    Put(unterminated, kInfoV2LengthOffset, 8, 4);
    struct Case {
        const char* what;
        Buf file;
        bool read;
    } cases[] = {
        {"empty", {}, false},
        {"header only", Buf(kInfoHeaderSize, 0), false},
        {"version 1, one byte short", shortV1, false},
        {"version 3", InfoFile(3, u"C:\\a.txt"), false},
        {"version 0", InfoFile(0, u"C:\\a.txt"), false},
        {"version 2, path past the end", InfoFile(2, u"C:\\a.txt", 0, 100), false},
        {"version 2, last unit cut", v2Cut, false},
        {"version 2, length 0", InfoFile(2, u"C:\\a.txt", 0, 0), false},
        {"version 2, huge length", InfoFile(2, u"C:\\a.txt", 0, 0xFFFFFFFF), false},
        {"version 1, empty path", InfoFile(1, u""), false},
        {"version 2, empty path", InfoFile(2, u""), false},
        {"version 2, path without NUL", unterminated, true},
    };
    // Each case checks only whether a value comes back, not its fields.
    for (const auto& c : cases)
        EXPECT_EQ(ReadRecycleInfo(c.file).has_value(), c.read) << c.what;
}

// Bin names match case-insensitively, with '_' accepted for '$'. RecycleKey wants '$' or '_', then
// the asked kind letter in either case, then six characters and an optional extension. It returns
// the rest upper-cased. A wrong kind, five or seven characters, a hyphen, or a plain name gives an
// empty key.
TEST(RecycleInfo, NamesOfTheBinAndItsFiles) {
    EXPECT_TRUE(IsRecycleBinName("$Recycle.Bin"));
    EXPECT_TRUE(IsRecycleBinName("$RECYCLE.BIN"));
    EXPECT_TRUE(IsRecycleBinName("_RECYCLE.BIN"));
    EXPECT_FALSE(IsRecycleBinName("RECYCLER"));
    EXPECT_FALSE(IsRecycleBinName("$Recycle.Bin2"));
    struct Case {
        const char* name;
        char kind;
        const char* key;
    } cases[] = {
        {"$RA1B2C3.txt", 'R', "A1B2C3.TXT"},
        {"_RA1B2C3.txt", 'R', "A1B2C3.TXT"},
        {"$rx9y8z7", 'R', "X9Y8Z7"},
        {"$IA1B2C3.txt", 'I', "A1B2C3.TXT"},
        {"$IA1B2C3.txt", 'R', ""},
        {"$RA1B2C.txt", 'R', ""},
        {"$RA1B2C3x.txt", 'R', ""},
        {"$RA1-2C3.txt", 'R', ""},
        {"DC12.txt", 'R', ""},
        {"", 'R', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecycleKey(c.name, c.kind), c.key) << c.name;
}

class RecycleBinTest : public ::testing::Test {
  protected:
    // The bias is set to 0 so deleted times format as UTC; the destructor puts the saved value
    // back.
    RecycleBinTest() : bias_(core::TimeZoneBias) {
        core::TimeZoneBias = 0;
        core::TDriveInfo d;
        d.Letter = 'e';
        // Drive 'e' becomes DriveTable[0], which Folder updates, so it must exist before any
        // Folder call.
        core::DriveTable.push_back(std::move(d));
        // \$Recycle.Bin (10) \S-1-5-21-1 (11) \$RF0LDR1 (12) \sub (13); a second bin user (14).
        Folder(10, 5, "$Recycle.Bin");
        Folder(11, 10, "S-1-5-21-1");
        Folder(12, 11, "$RF0LDR1");
        Folder(13, 12, "sub");
        Folder(14, 10, "S-1-5-21-2");
    }
    // Clears every table and pool the constructor and the tests filled, so each test starts with
    // empty globals.
    ~RecycleBinTest() override {
        core::TimeZoneBias = bias_;
        core::ClearFileTable();
        core::ClearFolders();
        core::DriveTable.clear();
        core::ResetPools();
    }

    // Appends a folder with this id and parent on drive 'e' and counts it on the drive.
    static void Folder(std::int32_t id, std::int32_t parent, std::string_view name) {
        core::TFolderItem& f = core::AppendFolderItem(0);
        f = core::TFolderItem{id, parent, core::StoreText(name), core::kFsNtfs, 'e', true, false};
        ++core::DriveTable[0].FolderCount;
    }
    // EntryId and the returned value are both the table index before the increment. FoundFile
    // recovers the same index from the record's address.
    static std::int32_t Record(std::string_view path, std::string_view name, std::int32_t parent) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        r.DriveLetter = 'e';
        r.EntryId = core::FileCount;
        r.Path = core::StorePath(path);
        r.Name = core::StoreText(name);
        r.ParentId = parent;
        return core::FileCount++;
    }
    // Stored paths end in a backslash, so path plus name gives the full location.
    static std::string Where(std::int32_t i) {
        return std::string(core::Text(core::FileTable[i].Path)) +
               std::string(core::Text(core::FileTable[i].Name));
    }

    std::int32_t bias_;
};

TEST_F(RecycleBinTest, RecycledFilesAndFoldersGetTheirOriginalNames) {
    const std::string user = "E:\\$Recycle.Bin\\S-1-5-21-1\\";
    const auto report = Record(user, "$RA1B2C3.txt", 11);
    const auto reportInfo = Record(user, "$IA1B2C3.txt", 11);
    // The '_' spelling must be restored like '$', using its `$I` found as a live file.
    const auto letter = Record(user, "_RX9Y8Z7.DOC", 11); // a FAT short name lost its "$"
    const auto photo = Record(user + "$RF0LDR1\\sub\\", "photo.jpg", 13);
    // Its `$I` exists but has version 7, which ReadRecycleInfo rejects, so the record stays as
    // found.
    const auto damaged = Record(user, "$RDAMAG1.txt", 11);
    const auto damagedInfo = Record(user, "$IDAMAG1.txt", 11);
    // No `$I` exists for it anywhere, so it keeps its bin name.
    const auto orphan = Record(user, "$RN0INF0.txt", 11);
    const auto plain = Record(user, "notes.txt", 11);
    const auto elsewhere = Record("E:\\Docs\\", "$RA1B2C3.txt", 20);
    // Its `$I` sits in folder 11, not in its own folder 14, so it must not be used.
    const auto otherUser = Record("E:\\$Recycle.Bin\\S-1-5-21-2\\", "$RA1B2C3.txt", 14);

    const std::map<std::int32_t, Buf> deleted = {
        {reportInfo, InfoFile(2, u"C:\\Users\\Zid\\Quarterly report.txt")},
        {damagedInfo, InfoFile(7, u"C:\\x.txt")}, // a version no one writes
    };
    // Live keys use the upper-cased form RecycleKey produces, for example "$IX9Y8Z7.DOC" for
    // "_RX9Y8Z7.DOC".
    const std::map<std::pair<std::int32_t, std::string>, Buf> live = {
        {{11, "$IX9Y8Z7.DOC"}, InfoFile(1, u"C:\\Users\\Zid\\Brief.doc")},
        {{11, "$IF0LDR1"}, InfoFile(2, u"C:\\Users\\Zid\\Holiday 2023")},
    };
    std::vector<std::pair<std::int32_t, std::string>> liveAsked;
    RecycleBinReader reader;
    reader.FoundFile = [&](const core::TDeletedFile& rec) -> std::optional<Buf> {
        // Pointer difference from FileTable[0] gives the record's index; this only works because
        // the reader passes records that live in FileTable.
        const auto it = deleted.find(static_cast<std::int32_t>(&rec - &core::FileTable[0]));
        return it == deleted.end() ? std::nullopt : std::optional<Buf>(it->second);
    };
    reader.LiveFile = [&](std::int32_t folder, std::string_view name) -> std::optional<Buf> {
        liveAsked.emplace_back(folder, name);
        const auto it = live.find({folder, std::string(name)});
        return it == live.end() ? std::nullopt : std::optional<Buf>(it->second);
    };
    RestoreRecycleBinNames(0, 0, reader);

    EXPECT_EQ(Where(report), "C:\\Users\\Zid\\Quarterly report.txt");
    EXPECT_EQ(Where(letter), "C:\\Users\\Zid\\Brief.doc");
    // The folder's `$I` replaces the bin folders above the file, while "sub\\" below it stays.
    EXPECT_EQ(Where(photo), "C:\\Users\\Zid\\Holiday 2023\\sub\\photo.jpg");
    EXPECT_EQ(core::FileTable[photo].ParentId, 13); // the folder tree keeps the bin's folders
    EXPECT_EQ(Where(damaged), user + "$RDAMAG1.txt");
    EXPECT_EQ(Where(orphan), user + "$RN0INF0.txt");
    EXPECT_EQ(Where(reportInfo), user + "$IA1B2C3.txt");
    EXPECT_EQ(Where(plain), user + "notes.txt");
    EXPECT_EQ(Where(elsewhere), "E:\\Docs\\$RA1B2C3.txt");
    EXPECT_EQ(Where(otherUser), "E:\\$Recycle.Bin\\S-1-5-21-2\\$RA1B2C3.txt")
        << "another user's $I does not count";

    const std::string deletedAt = "2024-05-06 07:08:09";
    // Only restored records get a deletion time, read from the `$I` (kDeletedAt) and formatted at
    // zero bias.
    for (auto i : {report, letter, photo})
        EXPECT_EQ(core::FormatDateTime(core::DeletedTime(core::FileTable[i])), deletedAt) << Where(i);
    for (auto i : {damaged, orphan, reportInfo, plain, elsewhere})
        EXPECT_EQ(core::DeletedTime(core::FileTable[i]), 0) << Where(i);
    // The folder's `$I` is looked for in the bin user's folder, two levels above the photo.
    EXPECT_THAT(liveAsked, ::testing::Contains(std::pair<std::int32_t, std::string>{11, "$IF0LDR1"}));
    // The other user's lookup went to its own folder 14 with the upper-cased key name and found
    // nothing there.
    EXPECT_THAT(liveAsked, ::testing::Contains(std::pair<std::int32_t, std::string>{14, "$IA1B2C3.TXT"}));
}

} // namespace
} // namespace kv::recycler
