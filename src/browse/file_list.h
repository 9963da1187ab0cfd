// The file list without its window: which records are rows (the view), what each row shows,
// how the columns sort FileTable, and how checks and the checked total follow the clicks.
//
// Rows are never materialised: the window's virtual list asks RowData for a row only when it
// draws it. Nothing here throws; on allocation failure a view keeps the rows found so far and
// a sort leaves the table as it was.
#pragma once

#include "browse/trees.h"
#include "core/tables.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::browse {

// Columns of the list, as the sort numbers them; any other number sorts nothing.
enum FileColumn : std::int32_t {
    kNoColumn = -1,
    kColumnName = 0,
    kColumnPath = 1,
    kColumnStatus = 2,
    kColumnSize = 3,
    kColumnCreated = 4,
    kColumnModified = 5,
};

// For names and paths "ascending" is A to Z; for status, size and dates it puts the largest
// (best, newest) first.
enum class SortDirection : std::uint8_t { Ascending, Descending };

// Sorts the whole FileTable in place by the column. Names and paths compare as bytes with a to
// z upper-cased; status as signed 8-bit, sizes as signed 64-bit. Records that compare equal keep
// their order. False (table unchanged) for a column that does not sort or when memory ran out.
bool SortFileTable(std::int32_t column, SortDirection direction) noexcept;

// Row backgrounds, 0xRRGGBB: light blue for odd rows (counting from 0), white for even ones.
constexpr std::uint32_t kOddRowColour = 0xEFF3FE;
constexpr std::uint32_t kEvenRowColour = 0xFFFFFF;

// One row's contents, filled by FileList::RowData. Name and path view the text pool, the
// status word the list's own copy, and the other texts this object's buffers, so it is filled
// in place and not copied; it stays valid until the next scan or language change.
struct TRowData {
    TRowData() = default;
    TRowData(const TRowData&) = delete;
    TRowData& operator=(const TRowData&) = delete;

    std::int32_t Record = -1; // index into FileTable: the row's data
    int StatePicture = 0;     // 0 unticked, 1 ticked
    std::uint32_t Background = kEvenRowColour;
    // Filename, Path, Status, Size, Date Created, Date Modified.
    std::array<std::string_view, 6> Columns;

    char SizeText[32] = {};
    char CreatedText[32] = {};
    char ModifiedText[32] = {};
};

// The text FormatSize gives, written into `buf` (at least 32 bytes); returns its length.
std::size_t FormatSizeTo(char* buf, std::size_t bufSize, std::int64_t bytes) noexcept;

// A date cell: year-month-day hour, `timeSeparator`, minute ("2021-05-10 16:20"); a date of 0
// reads 1899-12-30 00:00. Empty for a value that is no date of the years 1 to 9999.
std::size_t FormatListDate(char* buf, std::size_t bufSize, double value, char timeSeparator) noexcept;

// The C library's current locale's time separator (nl_langinfo T_FMT); ":" when it cannot be told.
char LocaleTimeSeparator();

// The total label under the list: visible with message 91 and the size in bold while
// CheckedTotal is above 0; otherwise hidden, and CheckedTotal is set to 0.
struct TTotalLabel {
    bool Visible = false;
    std::string Html;
};
TTotalLabel UpdateTotalLabel();

// Adds a record's size to CheckedTotal or takes it off. The arithmetic wraps instead of
// overflowing, so every add is undone exactly by its subtract.
void AddToCheckedTotal(std::int64_t size) noexcept;
void SubtractFromCheckedTotal(std::int64_t size) noexcept;

class FileList {
  public:
    // ---- The view ----
    // Remembers the request and lists, in table order, every record with a name that passes
    // PassesFilter and the request: folder id other than 0, the records of that folder on that
    // drive; else type group other than 0, the records of that group; else every record.
    void BuildView(std::int32_t folderId, char driveLetter, std::uint16_t typeGroup) noexcept;
    void BuildView(const ViewRequest& request) noexcept;
    // The remembered view again (after a sort, a filter change, a drive removal).
    void RefreshView() noexcept;
    // A scan starts: no rows, and no anchor.
    void ClearForScan() noexcept;

    std::span<const std::int32_t> VisibleIndex() const noexcept {
        return {rows_.Data(), static_cast<std::size_t>(count_)};
    }
    std::int32_t RowCount() const noexcept { return count_; }
    const ViewRequest& Request() const noexcept { return request_; }
    std::int32_t AnchorRow() const noexcept { return anchor_; }

    // ---- Drawing ----
    // Fills `out` for a row; false (nothing filled) for a row that does not exist.
    bool RowData(std::int32_t row, TRowData& out) noexcept;
    void SetTimeSeparator(char separator) noexcept { timeSeparator_ = separator; }

    // ---- Column headers ----
    // A header click: the current sort column again flips the direction, another column becomes
    // the sort column with the direction kept. With rows, the table is then sorted and the view
    // rebuilt; true when that happened.
    bool ColumnClick(std::int32_t column) noexcept;
    std::int32_t SortColumn() const noexcept { return sortColumn_; }
    SortDirection Direction() const noexcept { return direction_; }
    // The end of a scan sorts by the list's column and direction (none chosen: scan order).
    bool SortByListColumn() noexcept { return SortFileTable(sortColumn_, direction_); }

    // ---- Checks; each keeps CheckedTotal the sum of the checked sizes ----
    // A left click. Without Shift, a click in column 0 flips the row and makes it the anchor.
    // With Shift, a click in column 0 flips the row and gives every existing row between it and
    // the anchor (row 0 without one) the same state; any Shift click then becomes the anchor.
    // A row that does not exist changes nothing.
    void ClickCell(std::int32_t row, std::int32_t column, bool shift) noexcept;
    // Space: flips the selected row (-1: none).
    void ToggleSelectedRow(std::int32_t selectedRow) noexcept;
    // Select All / UnSelect All Files: the rows of the view only.
    void CheckAllVisible(bool checked) noexcept;
    // Reverse selection: flips every row of the view.
    void ReverseVisible() noexcept;

  private:
    core::TDeletedFile& RecordAt(std::int32_t row) noexcept { return core::FileTable[rows_[row]]; }
    bool LoadWords() noexcept;

    core::GrowBlock<std::int32_t, 5000> rows_;
    std::int32_t count_ = 0;
    ViewRequest request_;
    std::int32_t anchor_ = -1;
    std::int32_t sortColumn_ = kNoColumn;
    SortDirection direction_ = SortDirection::Ascending;
    char timeSeparator_ = ':';
    // The status words of the current language, so drawing a row allocates nothing.
    std::array<std::string, 7> words_;
    std::int32_t wordsLanguage_ = -1;
    bool wordsLoaded_ = false;
};

} // namespace kv::browse
