#include "browse/file_list.h"

#include "browse_fixture.h"

#include <limits>

namespace kv::browse::test {
namespace {

class FileListTest : public BrowseTest {
  protected:
    // Names of the rows of the view, in row order.
    static std::string Rows(const FileList& list) {
        std::string s;
        for (const std::int32_t i : list.VisibleIndex())
            s += (s.empty() ? "" : " ") + Name(i);
        return s;
    }
    // Names of the table, in table order.
    static std::string Table() {
        std::string s;
        for (std::int32_t i = 0; i < core::FileCount; ++i)
            s += (s.empty() ? "" : " ") + Name(i);
        return s;
    }
    // Names of the checked records, in table order.
    static std::string Checked() {
        std::string s;
        for (std::int32_t i = 0; i < core::FileCount; ++i)
            if (Rec(i).Checked == 1) s += (s.empty() ? "" : " ") + Name(i);
        return s;
    }
    // Ten files r0..r9 of 1, 2, 4, ... bytes, so the total tells exactly which are checked.
    static void TenFiles() {
        AddDrive('c');
        for (int i = 0; i < 10; ++i)
            AddFile({"r" + std::to_string(i), "C:\\", std::int64_t{1} << i});
    }
};

TEST_F(FileListTest, TheViewListsTheRecordsOfTheSelectedNode) {
    AddDrive('c');
    AddDrive('e');
    AddFile({"root.txt"});
    AddFile({"docs.txt", "C:\\Docs\\", 1, 1, 0, 0, 'c', 40, 42});
    AddFile({"pic.jpg", "C:\\Docs\\", 1, 1, 0, 0, 'c', 40, 9});
    AddFile({"", "C:\\Docs\\", 1, 1, 0, 0, 'c', 40, 9}); // a record without a name is never a row
    AddFile({"e-root.jpg", "E:\\", 1, 1, 0, 0, 'e', 5, 9});
    AddFile({"e-docs.txt", "E:\\Docs\\", 1, 1, 0, 0, 'e', 40, 42});
    AddFile({"gone.jpg", "Z:\\", 1, 1, 0, 0, 'z', 5, 9}); // its drive is not in the table

    FileList list;
    const struct {
        ViewRequest Request;
        const char* Rows;
    } cases[] = {
        {{0, 0, 0}, "root.txt docs.txt pic.jpg e-root.jpg e-docs.txt"},
        {{5, 'c', 0}, "root.txt"},
        {{5, 'e', 0}, "e-root.jpg"},
        {{40, 'c', 0}, "docs.txt pic.jpg"},
        {{40, 'e', 0}, "e-docs.txt"},
        {{40, 0, 0}, ""},
        {{0, 0, 9}, "pic.jpg e-root.jpg"},
        {{0, 'e', 42}, "docs.txt e-docs.txt"}, // a type view spans every drive
        {{0, 0, 11}, ""},
    };
    for (const auto& c : cases) {
        list.BuildView(c.Request);
        EXPECT_EQ(Rows(list), c.Rows);
        EXPECT_EQ(list.RowCount(), static_cast<std::int32_t>(list.VisibleIndex().size()));
        EXPECT_EQ(list.Request(), c.Request);
    }

    // The filter applies on top of the view, and a refresh rebuilds the remembered view.
    list.BuildView(0, 0, 9);
    ActiveFilter.NameEnabled = true;
    ActiveFilter.NameText = "ROOT";
    list.RefreshView();
    EXPECT_EQ(Rows(list), "e-root.jpg");

    list.ClearForScan();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.AnchorRow(), -1);
}

TEST_F(FileListTest, RowDataGivesTheSixTextsWithoutCopies) {
    AddDrive('c');
    AddFile({"Delta notes.txt", "C:\\Work\\", 5000, 60, Day(2021, 5, 10, 16, 20, 59),
             Day(2020, 2, 3, 10, 15, 20)});
    AddFile({"bad\xff.bin", "C:\\", 0, -3, 0, std::numeric_limits<double>::quiet_NaN()});
    AddFile({"far", "C:\\", 1000000, 0, 1e300, -1e300});
    core::FileTable[1].Checked = 1;

    FileList list;
    TRowData row;
    EXPECT_FALSE(list.RowData(0, row)); // no rows
    list.BuildView(0, 0, 0);
    ASSERT_TRUE(list.RowData(0, row));
    EXPECT_EQ(row.Record, 0);
    EXPECT_EQ(row.StatePicture, 0);
    EXPECT_EQ(row.Background, 0xFFFFFFu);
    const std::array<std::string_view, 6> first = {"Delta notes.txt",  "C:\\Work\\",      "Good", "5 Kb",
                                                   "2020-02-03 10:15", "2021-05-10 16:20"};
    EXPECT_EQ(row.Columns, first);

    ASSERT_TRUE(list.RowData(1, row));
    EXPECT_EQ(row.StatePicture, 1);
    EXPECT_EQ(row.Background, 0xEFF3FEu);
    const std::array<std::string_view, 6> second = {"bad\xff.bin", "C:\\", "Encrypted",
                                                    "0 b",         "",     "1899-12-30 00:00"};
    EXPECT_EQ(row.Columns, second);

    list.SetTimeSeparator('.');
    ASSERT_TRUE(list.RowData(2, row));
    const std::array<std::string_view, 6> third = {"far", "C:\\", "Overwritten", "1.00 Mb", "", ""};
    EXPECT_EQ(row.Columns, third);
    ASSERT_TRUE(list.RowData(0, row));
    EXPECT_EQ(row.Columns[5], "2021-05-10 16.20");

    EXPECT_FALSE(list.RowData(3, row));
    EXPECT_FALSE(list.RowData(-1, row));

    // The size cell is FormatSize's text.
    for (const std::int64_t v :
         {std::int64_t{0}, std::int64_t{1023}, std::int64_t{1024}, std::int64_t{999999},
          std::int64_t{1000000}, std::int64_t{4294967295}, std::int64_t{-7},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        char buf[32];
        EXPECT_EQ(std::string_view(buf, FormatSizeTo(buf, sizeof buf, v)), core::FormatSize(v)) << v;
    }
}

TEST_F(FileListTest, SortFileTableOrdersEachColumnBothWays) {
    AddDrive('c');
    // name, path, size, quality, modified, created; "alpha" ties with "Alpha" on name and path
    // and with "beta" on every other column, so each sort shows that equal records keep their order.
    const auto fill = [] {
        core::ClearFileTable();
        AddFile({"beta", "C:\\b\\", 300, 100, Day(2021, 1, 3), Day(2020, 1, 1)});
        AddFile({"Alpha", "C:\\a\\", -1, -3, Day(2021, 1, 1), Day(2020, 1, 3)});
        AddFile({"IMG_00001.JPG", "C:\\Users\\Photos\\2020\\", std::numeric_limits<std::int64_t>::max(), 0,
                 Day(2021, 1, 2), 0});
        AddFile({"img_00000.jpg", "C:\\Users\\Photos\\2019\\", 0, 50, Day(1980, 1, 1), Day(2020, 1, 2)});
        AddFile({"\xff\xfe", "C:\\", 5, 51, -2.5, Day(1601, 1, 1)});
        AddFile({"alpha", "C:\\a\\", 300, 100, Day(2021, 1, 3), Day(2020, 1, 1)});
    };
    const struct {
        std::int32_t Column;
        SortDirection Direction;
        const char* Order;
    } cases[] = {
        {kColumnName, SortDirection::Ascending, "Alpha alpha beta img_00000.jpg IMG_00001.JPG \xff\xfe"},
        {kColumnName, SortDirection::Descending, "\xff\xfe IMG_00001.JPG img_00000.jpg beta Alpha alpha"},
        {kColumnPath, SortDirection::Ascending, "\xff\xfe Alpha alpha beta img_00000.jpg IMG_00001.JPG"},
        {kColumnPath, SortDirection::Descending, "IMG_00001.JPG img_00000.jpg beta Alpha alpha \xff\xfe"},
        {kColumnStatus, SortDirection::Ascending, "beta alpha \xff\xfe img_00000.jpg IMG_00001.JPG Alpha"},
        {kColumnStatus, SortDirection::Descending, "Alpha IMG_00001.JPG img_00000.jpg \xff\xfe beta alpha"},
        {kColumnSize, SortDirection::Ascending, "IMG_00001.JPG beta alpha \xff\xfe img_00000.jpg Alpha"},
        {kColumnSize, SortDirection::Descending, "Alpha img_00000.jpg \xff\xfe beta alpha IMG_00001.JPG"},
        {kColumnCreated, SortDirection::Ascending, "Alpha img_00000.jpg beta alpha IMG_00001.JPG \xff\xfe"},
        {kColumnCreated, SortDirection::Descending, "\xff\xfe IMG_00001.JPG beta alpha img_00000.jpg Alpha"},
        {kColumnModified, SortDirection::Ascending, "beta alpha IMG_00001.JPG Alpha img_00000.jpg \xff\xfe"},
        {kColumnModified, SortDirection::Descending, "\xff\xfe img_00000.jpg Alpha IMG_00001.JPG beta alpha"},
    };
    for (const auto& c : cases) {
        fill();
        EXPECT_TRUE(SortFileTable(c.Column, c.Direction));
        EXPECT_EQ(Table(), c.Order) << c.Column
                                    << (c.Direction == SortDirection::Ascending ? " up" : " down");
    }

    // Whole records move: each keeps its own fields.
    for (std::int32_t i = 0; i < core::FileCount; ++i)
        if (Name(i) == "beta") {
            EXPECT_EQ(Rec(i).Size, 300);
            EXPECT_EQ(core::Text(Rec(i).Path), "C:\\b\\");
        }

    // Any other column sorts nothing.
    const std::string before = Table();
    EXPECT_FALSE(SortFileTable(kNoColumn, SortDirection::Ascending));
    EXPECT_FALSE(SortFileTable(6, SortDirection::Descending));
    EXPECT_EQ(Table(), before);
}

TEST_F(FileListTest, SortReadsWholeTextsPastTheirFirstBytes) {
    AddDrive('c');
    const auto fill = [] {
        core::ClearFileTable();
        AddFile({"Holiday photos 2020 part 2.jpg", "C:\\Users\\Someone\\Pictures\\Trip\\"});
        AddFile({"HOLIDAY PHOTOS 2020 PART 10.jpg", "C:\\USERS\\SOMEONE\\PICTURES\\TRIP\\"});
        AddFile({"Holiday photos 2020", "C:\\Users\\Someone\\Pictures\\"});
        AddFile({std::string("Holiday photos 2020\0x", 21), "C:\\Users\\Someone\\Pictures\\Trip 2\\"});
        AddFile({"holiday photos 2020 PART 2.JPG", "C:\\Users\\Someone\\Pictures\\Trip\\"});
    };
    const struct {
        std::int32_t Column;
        SortDirection Direction;
        const char* Ids; // EntryIds in table order
    } cases[] = {
        {kColumnName, SortDirection::Ascending, "2 3 1 0 4"},
        {kColumnName, SortDirection::Descending, "0 4 1 3 2"},
        {kColumnPath, SortDirection::Ascending, "2 3 0 1 4"}, // paths equal but for case tie
        {kColumnPath, SortDirection::Descending, "0 1 4 3 2"},
    };
    for (const auto& c : cases) {
        fill();
        ASSERT_TRUE(SortFileTable(c.Column, c.Direction));
        std::string ids;
        for (std::int32_t i = 0; i < core::FileCount; ++i)
            ids += (i ? " " : "") + std::to_string(Rec(i).EntryId);
        EXPECT_EQ(ids, c.Ids) << c.Column;
    }
}

TEST_F(FileListTest, HeaderClicksKeepColumnAndDirection) {
    AddDrive('c');
    AddFile({"b", "C:\\", 1});
    AddFile({"c", "C:\\", 3});
    AddFile({"a", "C:\\", 2});
    FileList list;
    EXPECT_EQ(list.SortColumn(), kNoColumn);
    EXPECT_FALSE(list.SortByListColumn());       // no column chosen: the scan order stays
    EXPECT_FALSE(list.ColumnClick(kColumnName)); // no rows: only the header changes
    EXPECT_EQ(Table(), "b c a");
    EXPECT_EQ(list.SortColumn(), kColumnName);
    EXPECT_EQ(list.Direction(), SortDirection::Ascending);

    list.BuildView(0, 0, 0);
    const struct {
        std::int32_t Column;
        const char* Rows;
        SortDirection Direction;
    } clicks[] = {
        {kColumnName, "c b a", SortDirection::Descending}, // the same column flips the direction
        {kColumnName, "a b c", SortDirection::Ascending},
        {kColumnSize, "c a b", SortDirection::Ascending}, // largest first
        {kColumnSize, "b a c", SortDirection::Descending},
        {kColumnName, "c b a", SortDirection::Descending}, // another column keeps the direction
    };
    for (const auto& c : clicks) {
        EXPECT_TRUE(list.ColumnClick(c.Column));
        EXPECT_EQ(Rows(list), c.Rows);
        EXPECT_EQ(list.Direction(), c.Direction);
    }
}

TEST_F(FileListTest, ClicksCheckRowsAndKeepTheTotal) {
    // Rows r0..r9 hold 1, 2, 4, ... bytes. Each case checks its rows by plain clicks, then sets
    // its anchor by clicking that row twice (which leaves its check as it was).
    const struct {
        std::int32_t Anchor; // -1: none
        std::vector<std::int32_t> Checked;
        std::int32_t Row, Column;
        bool Shift;
        const char* After;
        std::int32_t NewAnchor;
    } cases[] = {
        {-1, {}, 4, 0, false, "r4", 4},
        {-1, {4}, 4, 0, false, "", 4},
        {2, {}, 4, 1, false, "", 2},           // another column: nothing (the row is only selected)
        {3, {}, 10, 0, false, "", 3},          // no such row
        {3, {}, 10, 0, true, "", 3},           // no such row, with Shift
        {3, {}, 6, 0, true, "r3 r4 r5 r6", 6}, // the range takes the clicked row's new state
        {3, {5}, 6, 0, true, "r3 r4 r5 r6", 6},
        {3, {3, 4, 5, 6}, 6, 0, true, "", 6},
        {7, {}, 4, 0, true, "r4 r5 r6 r7", 4}, // anchor below the click
        {-1, {}, 2, 0, true, "r0 r1 r2", 2},   // no anchor: from row 0
        {3, {}, 6, 2, true, "", 6},            // Shift in another column only moves the anchor
    };
    for (const auto& c : cases) {
        TenFiles();
        FileList list;
        list.BuildView(0, 0, 0);
        for (const std::int32_t r : c.Checked)
            list.ClickCell(r, 0, false);
        if (c.Anchor >= 0) {
            list.ClickCell(c.Anchor, 0, false);
            list.ClickCell(c.Anchor, 0, false);
        }
        list.ClickCell(c.Row, c.Column, c.Shift);
        EXPECT_EQ(Checked(), c.After) << c.Row;
        EXPECT_EQ(core::CheckedTotal, SumChecked()) << c.Row;
        EXPECT_EQ(list.AnchorRow(), c.NewAnchor) << c.Row;
        TearDown();
        SetUp();
    }
}

TEST_F(FileListTest, AnAnchorFromALongerViewSkipsRowsThatAreGone) {
    TenFiles();
    FileList list;
    list.BuildView(0, 0, 0);
    list.ClickCell(9, 0, false);
    list.ClickCell(9, 0, false); // anchor 9, nothing checked
    ActiveFilter.SizeEnabled = true;
    ActiveFilter.SizeKind = kSizeAtMost;
    ActiveFilter.SizeBytes = 16; // r0..r3 remain
    list.RefreshView();
    ASSERT_EQ(list.RowCount(), 4);
    list.ClickCell(1, 0, true);
    EXPECT_EQ(Checked(), "r1 r2 r3");
    EXPECT_EQ(core::CheckedTotal, 2 + 4 + 8);
    EXPECT_EQ(list.AnchorRow(), 1);
}

TEST_F(FileListTest, SelectAllReverseAndSpaceActOnTheViewOnly) {
    AddDrive('c');
    AddFile({"a1", "C:\\A\\", 1000, 1, 0, 0, 'c', 10});
    AddFile({"b1", "C:\\B\\", 2048, 1, 0, 0, 'c', 20});
    AddFile({"a2", "C:\\A\\", 24, 1, 0, 0, 'c', 10});
    AddFile({"b2", "C:\\B\\", 1, 1, 0, 0, 'c', 20});
    FileList list;

    EXPECT_FALSE(UpdateTotalLabel().Visible);
    list.BuildView(20, 'c', 0);
    list.ToggleSelectedRow(0); // Space on b1
    list.ToggleSelectedRow(-1);
    list.ToggleSelectedRow(2);
    EXPECT_EQ(Checked(), "b1");
    TTotalLabel label = UpdateTotalLabel();
    EXPECT_TRUE(label.Visible);
    EXPECT_EQ(label.Html, "Total file size:  <b>2 Kb</b>");

    list.BuildView(10, 'c', 0);
    list.CheckAllVisible(true);
    EXPECT_EQ(Checked(), "a1 b1 a2");
    list.BuildView(20, 'c', 0);
    list.CheckAllVisible(false);
    EXPECT_EQ(Checked(), "a1 a2"); // folder A keeps its checks and its share of the total
    EXPECT_EQ(core::CheckedTotal, 1024);
    EXPECT_EQ(UpdateTotalLabel().Html, "Total file size:  <b>1 Kb</b>");

    list.BuildView(0, 0, 0);
    list.ReverseVisible();
    EXPECT_EQ(Checked(), "b1 b2");
    EXPECT_EQ(core::CheckedTotal, 2049);
    list.ReverseVisible();
    list.CheckAllVisible(false);
    EXPECT_EQ(core::CheckedTotal, 0);
    EXPECT_FALSE(UpdateTotalLabel().Visible);

    // A total that drifted below zero is put back to 0 by the label.
    core::CheckedTotal = -5;
    EXPECT_FALSE(UpdateTotalLabel().Visible);
    EXPECT_EQ(core::CheckedTotal, 0);
}

TEST_F(FileListTest, TheTotalStaysExactWithHugeSizes) {
    AddDrive('c');
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    AddFile({"a", "C:\\", std::int64_t{1} << 62});
    AddFile({"b", "C:\\", (std::int64_t{1} << 62) - 10});
    AddFile({"c", "C:\\", 5});
    FileList list;
    list.BuildView(0, 0, 0);
    list.CheckAllVisible(true);
    EXPECT_EQ(core::CheckedTotal, kMax - 4);
    list.ClickCell(2, 0, false);
    EXPECT_EQ(core::CheckedTotal, kMax - 9);

    // Past the 64-bit range the sum wraps, and unchecking still comes back to exactly 0.
    AddFile({"d", "C:\\", kMax});
    AddFile({"e", "C:\\", kMax});
    list.RefreshView();
    list.CheckAllVisible(true);
    list.CheckAllVisible(false);
    EXPECT_EQ(core::CheckedTotal, 0);
}

} // namespace
} // namespace kv::browse::test
