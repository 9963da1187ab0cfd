// The filter: which records the file list may show (name, date range, size, hide overwritten,
// hide temporary), the one active filter, and the conversion of the filter dialog's inputs into
// it on Set and Clear. The criteria live in memory only and start all off.
#pragma once

#include "core/tables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::browse {

struct TCustomFilter {
    bool NameEnabled = false;
    std::string NameText; // at most 255 bytes
    bool DateEnabled = false;
    std::uint8_t DateKind = 0; // 0 modified, otherwise created
    double FromDate = 0;       // midnight of the first day
    double ToDate = 0;         // the last day + 0.99999999
    bool SizeEnabled = false;
    std::uint8_t SizeKind = 0; // 0 at least, 1 at most
    std::int64_t SizeBytes = 0;
    bool HideOverwritten = false;
    bool HideTemporary = false;
};

constexpr std::uint8_t kDateModified = 0;
constexpr std::uint8_t kDateCreated = 1;
constexpr std::uint8_t kSizeAtLeast = 0;
constexpr std::uint8_t kSizeAtMost = 1;

// The process-wide active filter; only Set and Clear of the dialog (and the command-line
// tool's options) change it.
extern TCustomFilter ActiveFilter;

// True when the record may be shown: its drive is still in DriveTable, then each enabled
// criterion in turn. Names and paths are compared as bytes, upper-casing a to z only.
bool PassesFilter(const core::TDeletedFile& rec, const TCustomFilter& filter = ActiveFilter) noexcept;

// True when any criterion is on (the filter link then reads "Filter ON").
bool FilterActive(const TCustomFilter& filter = ActiveFilter) noexcept;

// ---- Dates as the user types them --------------------------------------------------------

// The user's short date form: the order of day, month and year and the separator.
struct ShortDateFormat {
    enum Order : std::uint8_t { YMD, DMY, MDY } FieldOrder = YMD;
    char Separator = '-';
};

// The C library's current locale's form (nl_langinfo D_FMT); year-month-day with "-" when it
// cannot be told.
ShortDateFormat LocaleShortDateFormat();

// Today's local date as a day number (days since 1899-12-30).
std::int64_t LocalToday();

// The day number of a date written in `format`: three numbers, the year with one or two digits
// read within 50 years of `today`'s year. Nothing when the text is not a valid date of the
// years 1 to 9999. Blanks around the text are ignored.
std::optional<std::int64_t> ParseShortDate(std::string_view text, const ShortDateFormat& format,
                                           std::int64_t today);

// The date edits' colour rule: true (normal colour) when the text reads as a date on or after
// 1 January 1980, false (red).
bool DateTextValid(std::string_view text, const ShortDateFormat& format, std::int64_t today);

// A day in `format`, day and month with two digits, the year with four.
std::string FormatShortDate(std::int64_t day, const ShortDateFormat& format);

// ---- The filter dialog ---------------------------------------------------------------------

// What the dialog's controls hold.
struct TFilterDialogState {
    bool NameChecked = false;
    std::string NameText;
    bool DateChecked = false;
    std::int32_t DateListIndex = 0; // 0 "Modified Date", 1 "Created Date"
    std::string FromText;
    std::string ToText;
    bool SizeChecked = false;
    std::int32_t SizeListIndex = 0; // 0 "at least", 1 "at most"
    std::int64_t SizeKb = 0;
    bool HideOverwritten = false;
    bool HideTemporary = false;
};

// The value a date edit gives on Set: today for an empty text or "0", day 0 (30 December
// 1899) for a text that does not read as a date.
std::int64_t DateEditValue(std::string_view text, const ShortDateFormat& format, std::int64_t today);

// The filter the dialog's controls describe. Sizes are KB x 1024; a negative KB value counts
// as 0 (the edit's minimum) and one too large for bytes as the largest byte count.
TCustomFilter FilterFromDialog(const TFilterDialogState& state, const ShortDateFormat& format,
                               std::int64_t today);

// Set: the controls become the active filter.
void SetFilter(const TFilterDialogState& state, const ShortDateFormat& format, std::int64_t today);

// Clear: every box unticked and both lists back on their first entry (texts, dates and size stay
// in their edits), then Set.
void ClearFilter(TFilterDialogState& state, const ShortDateFormat& format, std::int64_t today);

// Each showing of the dialog puts both lists back on their first entry.
void ResetDialogLists(TFilterDialogState& state);

} // namespace kv::browse
