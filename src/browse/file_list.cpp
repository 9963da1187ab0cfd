#include "browse/file_list.h"

#include "browse/filter.h"
#include "core/catalog.h"
#include "core/datetime.h"
#include "core/settings.h"
#include "core/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <vector>

namespace kv::browse {

namespace {

constexpr std::int32_t kTotalMessage = 91; // "Total file size: "

// ---- Sorting ----
//
// The table is not sorted record against record: each record gets a compact key and its index,
// the keys are sorted, and then each record is moved once into its place. Numbers and dates
// make 8-byte keys. Names make keys of their first 16 upper-cased bytes and length, and the rest
// of the text is read only when those are equal. Paths are shared by many records, so the
// distinct paths are put in order once and each record sorts by its path's rank.

struct SortKey {
    std::uint64_t Key;
    std::uint32_t Index;
};

struct TextKey {
    std::uint64_t Head;
    std::uint64_t Next;
    std::uint32_t Index;
    std::uint32_t Length;
};

std::uint64_t Prefix8(std::string_view s, std::size_t from) noexcept {
    std::uint64_t k = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        k = k << 8 | (i < s.size() ? static_cast<unsigned char>(core::UpperAscii(s[i])) : 0u);
    return k;
}

TextKey MakeTextKey(std::string_view s, std::uint32_t index) noexcept {
    return {Prefix8(s, 0), Prefix8(s, 8), index, static_cast<std::uint32_t>(s.size())};
}

int CompareUpper(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(core::UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(core::UpperAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string_view Tail(std::string_view s) noexcept {
    return s.size() > 16 ? s.substr(16) : std::string_view{};
}

// Text order of two keys; `text(index)` gives a key's whole text. Equal heads mean that the
// shorter text, zero-padded, matches the other's start, so length or the tails decide.
template <class TextFn>
int CompareKeys(const TextKey& a, const TextKey& b, const TextFn& text) noexcept {
    if (a.Head != b.Head) return a.Head < b.Head ? -1 : 1;
    if (a.Next != b.Next) return a.Next < b.Next ? -1 : 1;
    if (a.Length <= 16 && b.Length <= 16) return a.Length == b.Length ? 0 : a.Length < b.Length ? -1 : 1;
    return CompareUpper(Tail(text(a.Index)), Tail(text(b.Index)));
}

template <class TextFn>
void SortTextKeys(std::vector<TextKey>& keys, bool descending, const TextFn& text) {
    std::sort(keys.begin(), keys.end(), [&text, descending](const TextKey& a, const TextKey& b) {
        if (const int c = CompareKeys(a, b, text); c != 0) return descending ? c > 0 : c < 0;
        return a.Index < b.Index;
    });
}

void SortNumberKeys(std::vector<SortKey>& keys) {
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Index < b.Index;
    });
}

// Each record's key is its path's rank among the distinct path texts (texts that differ only
// in the case of a to z share a rank).
void PathRankKeys(std::vector<SortKey>& keys, bool descending) {
    const auto n = static_cast<std::int32_t>(keys.size());
    std::vector<std::uint32_t> paths(keys.size());
    for (std::int32_t i = 0; i < n; ++i)
        paths[static_cast<std::size_t>(i)] = core::FileTable[i].Path.Off;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    const auto text = [&paths](std::uint32_t i) { return core::Text(core::PStr{paths[i]}); };
    std::vector<TextKey> order(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        order[i] = MakeTextKey(text(static_cast<std::uint32_t>(i)), static_cast<std::uint32_t>(i));
    SortTextKeys(order, false, text);
    std::vector<std::uint32_t> rank(paths.size());
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && CompareKeys(order[i - 1], order[i], text) != 0) ++r;
        rank[order[i].Index] = r;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const auto at = std::lower_bound(paths.begin(), paths.end(), core::FileTable[i].Path.Off);
        const std::uint64_t k = rank[static_cast<std::size_t>(at - paths.begin())];
        keys[static_cast<std::size_t>(i)] = {descending ? ~k : k, static_cast<std::uint32_t>(i)};
    }
}

// Doubles as unsigned numbers in the same order (negative values below positive ones).
std::uint64_t DoubleOrder(double d) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t NumberKey(const core::TDeletedFile& r, std::int32_t column) noexcept {
    switch (column) {
    case kColumnStatus:
        return static_cast<std::uint8_t>(r.Quality + 128);
    case kColumnSize:
        return static_cast<std::uint64_t>(r.Size) ^ (std::uint64_t{1} << 63);
    case kColumnCreated:
        return DoubleOrder(r.Created);
    default:
        return DoubleOrder(r.Modified);
    }
}

// Moves every record to its place: keys[k].Index is the old position of the record that
// belongs at k. Each cycle of the permutation is walked once with one record in hand.
template <class Key>
void Permute(std::vector<Key>& keys) noexcept {
    const auto n = static_cast<std::uint32_t>(keys.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (keys[i].Index == i) continue;
        const core::TDeletedFile held = core::FileTable[static_cast<std::int32_t>(i)];
        std::uint32_t j = i;
        for (;;) {
            const std::uint32_t from = keys[j].Index;
            keys[j].Index = j;
            if (from == i) {
                core::FileTable[static_cast<std::int32_t>(j)] = held;
                break;
            }
            core::FileTable[static_cast<std::int32_t>(j)] = core::FileTable[static_cast<std::int32_t>(from)];
            j = from;
        }
    }
}

// ---- Drawing ----

constexpr std::int64_t kFirstDay = -693593; // 0001-01-01
constexpr std::int64_t kEndDay = 2958466;   // 10000-01-01

} // namespace

bool SortFileTable(std::int32_t column, SortDirection direction) noexcept {
    if (column < kColumnName || column > kColumnModified) return false;
    const std::int32_t n = core::FileCount;
    if (n <= 1 || !core::FileTable.Exists()) return n <= 1;
    const bool descending = direction == SortDirection::Descending;
    try {
        if (column == kColumnName) {
            std::vector<TextKey> keys(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i)
                keys[static_cast<std::size_t>(i)] =
                    MakeTextKey(core::Text(core::FileTable[i].Name), static_cast<std::uint32_t>(i));
            SortTextKeys(keys, descending, [](std::uint32_t i) {
                return core::Text(core::FileTable[static_cast<std::int32_t>(i)].Name);
            });
            Permute(keys);
            return true;
        }
        std::vector<SortKey> keys(static_cast<std::size_t>(n));
        if (column == kColumnPath) {
            PathRankKeys(keys, descending);
        } else {
            // For numbers and dates "ascending" is the largest first: the keys are turned over.
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint64_t k = NumberKey(core::FileTable[i], column);
                keys[static_cast<std::size_t>(i)] = {descending ? k : ~k, static_cast<std::uint32_t>(i)};
            }
        }
        SortNumberKeys(keys);
        Permute(keys);
        return true;
    } catch (...) {
        return false; // out of memory before any record moved
    }
}

std::size_t FormatSizeTo(char* buf, std::size_t bufSize, std::int64_t bytes) noexcept {
    int n;
    if (bytes >= 1000000)
        n = std::snprintf(buf, bufSize, "%.2f Mb", static_cast<double>(bytes) / 1000000.0);
    else if (bytes < 1024)
        n = std::snprintf(buf, bufSize, "%lld b", static_cast<long long>(bytes));
    else
        n = std::snprintf(buf, bufSize, "%lld Kb",
                          static_cast<long long>(std::llround(static_cast<double>(bytes) / 1024.0)));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), bufSize ? bufSize - 1 : 0);
}

std::size_t FormatListDate(char* buf, std::size_t bufSize, double value, char timeSeparator) noexcept {
    if (bufSize) buf[0] = 0;
    if (!std::isfinite(value) || value < static_cast<double>(kFirstDay) ||
        value >= static_cast<double>(kEndDay))
        return 0;
    // The record's whole seconds; the cell shows the minute.
    std::int64_t seconds = core::WholeSeconds(value);
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    if (days >= kEndDay) return 0;
    const core::CivilDate c = core::CivilFromDays(days);
    const int n =
        std::snprintf(buf, bufSize, "%04d-%02u-%02u %02d%c%02d", c.Year, c.Month, c.Day,
                      static_cast<int>(rest / 3600), timeSeparator, static_cast<int>(rest / 60 % 60));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), bufSize ? bufSize - 1 : 0);
}

char LocaleTimeSeparator() {
    std::string_view fmt = nl_langinfo(T_FMT);
    if (fmt == "%T" || fmt == "%R") return ':';
    // The character after the hour field: "%H:%M:%S" gives ':', "%H.%M.%S" gives '.'.
    for (std::size_t i = 0; i + 2 < fmt.size(); ++i)
        if (fmt[i] == '%' &&
            (fmt[i + 1] == 'H' || fmt[i + 1] == 'I' || fmt[i + 1] == 'k' || fmt[i + 1] == 'l') &&
            fmt[i + 2] != '%')
            return fmt[i + 2];
    return ':';
}

void AddToCheckedTotal(std::int64_t size) noexcept {
    core::CheckedTotal = static_cast<std::int64_t>(static_cast<std::uint64_t>(core::CheckedTotal) +
                                                   static_cast<std::uint64_t>(size));
}

void SubtractFromCheckedTotal(std::int64_t size) noexcept {
    core::CheckedTotal = static_cast<std::int64_t>(static_cast<std::uint64_t>(core::CheckedTotal) -
                                                   static_cast<std::uint64_t>(size));
}

TTotalLabel UpdateTotalLabel() {
    TTotalLabel label;
    if (core::CheckedTotal > 0) {
        label.Visible = true;
        label.Html =
            core::LoadMessage(kTotalMessage) + " <b>" + core::FormatSize(core::CheckedTotal) + "</b>";
    } else {
        core::CheckedTotal = 0;
    }
    return label;
}

namespace {

// Sets a record's check, keeping CheckedTotal in step; true when it changed. A record whose
// drive has gone is never newly checked.
bool SetChecked(core::TDeletedFile& r, bool checked) noexcept {
    if ((r.Checked == 1) == checked) return false;
    if (checked && r.DriveIndex < 0) return false;
    r.Checked = checked ? 1 : 0;
    if (checked)
        AddToCheckedTotal(r.Size);
    else
        SubtractFromCheckedTotal(r.Size);
    return true;
}

} // namespace

void FileList::BuildView(std::int32_t folderId, char driveLetter, std::uint16_t typeGroup) noexcept {
    request_ = {folderId, driveLetter, typeGroup};
    count_ = 0;
    try {
        for (std::int32_t i = 0; i < core::FileCount; ++i) {
            const core::TDeletedFile& r = core::FileTable[i];
            if (folderId != 0) {
                if (r.ParentId != folderId || r.DriveLetter != driveLetter) continue;
            } else if (typeGroup != 0 && r.TypeIndex != typeGroup) {
                continue;
            }
            if (r.Name == core::PStr{} || !PassesFilter(r)) continue;
            rows_.SlotAt(count_) = i;
            ++count_;
        }
    } catch (...) {
        // Out of memory: the view keeps the rows found so far.
    }
}

void FileList::BuildView(const ViewRequest& r) noexcept {
    BuildView(r.FolderId, r.DriveLetter, r.TypeGroup);
}

void FileList::RefreshView() noexcept {
    BuildView(request_);
}

void FileList::ClearForScan() noexcept {
    count_ = 0;
    anchor_ = -1;
}

bool FileList::LoadWords() noexcept {
    const std::int32_t language = core::Settings().Language;
    if (wordsLoaded_ && wordsLanguage_ == language) return true;
    static constexpr std::int32_t kQualities[7] = {-1, -2, -3, 0, 1, 100, -4};
    try {
        for (std::size_t i = 0; i < words_.size(); ++i)
            words_[i] = core::QualityText(kQualities[i]);
    } catch (...) {
        wordsLoaded_ = false;
        return false;
    }
    wordsLanguage_ = language;
    wordsLoaded_ = true;
    return true;
}

bool FileList::RowData(std::int32_t row, TRowData& out) noexcept {
    if (row < 0 || row >= count_) return false;
    const std::int32_t index = rows_[row];
    if (index < 0 || index >= core::FileCount) return false;
    const core::TDeletedFile& r = core::FileTable[index];
    out.Record = index;
    out.StatePicture = r.Checked == 1 ? 1 : 0;
    out.Background = row % 2 ? kOddRowColour : kEvenRowColour;
    out.Columns[0] = core::Text(r.Name);
    out.Columns[1] = core::Text(r.Path);
    std::string_view status;
    if (LoadWords()) {
        switch (r.Quality) {
        case -1:
            status = words_[0];
            break;
        case -2:
            status = words_[1];
            break;
        case -3:
            status = words_[2];
            break;
        case 0:
            status = words_[3];
            break;
        default:
            status = r.Quality < 0 ? words_[6] : r.Quality > 50 ? words_[5] : words_[4];
        }
    }
    out.Columns[2] = status;
    out.Columns[3] = {out.SizeText, FormatSizeTo(out.SizeText, sizeof out.SizeText, r.Size)};
    out.Columns[4] = {out.CreatedText,
                      FormatListDate(out.CreatedText, sizeof out.CreatedText, r.Created, timeSeparator_)};
    out.Columns[5] = {out.ModifiedText,
                      FormatListDate(out.ModifiedText, sizeof out.ModifiedText, r.Modified, timeSeparator_)};
    return true;
}

bool FileList::ColumnClick(std::int32_t column) noexcept {
    if (column == sortColumn_)
        direction_ =
            direction_ == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
    else
        sortColumn_ = column;
    if (count_ == 0) return false;
    SortFileTable(sortColumn_, direction_);
    RefreshView();
    return true;
}

void FileList::ClickCell(std::int32_t row, std::int32_t column, bool shift) noexcept {
    if (row < 0 || row >= count_) return;
    if (!shift) {
        if (column != 0) return;
        core::TDeletedFile& r = RecordAt(row);
        SetChecked(r, r.Checked != 1);
        anchor_ = row;
        return;
    }
    if (column == 0) {
        core::TDeletedFile& clicked = RecordAt(row);
        SetChecked(clicked, clicked.Checked != 1);
        const bool value = clicked.Checked == 1;
        // The anchor may be left from a longer view: rows past this view's end are skipped.
        const std::int32_t end = anchor_ < 0 ? 0 : anchor_;
        const std::int32_t step = end < row ? -1 : 1;
        for (std::int32_t r = row + step; end < row ? r >= end : r <= end && r < count_; r += step)
            SetChecked(RecordAt(r), value);
    }
    anchor_ = row;
}

void FileList::ToggleSelectedRow(std::int32_t selectedRow) noexcept {
    if (selectedRow < 0 || selectedRow >= count_) return;
    core::TDeletedFile& r = RecordAt(selectedRow);
    SetChecked(r, r.Checked != 1);
}

void FileList::CheckAllVisible(bool checked) noexcept {
    for (std::int32_t row = 0; row < count_; ++row)
        SetChecked(RecordAt(row), checked);
}

void FileList::ReverseVisible() noexcept {
    for (std::int32_t row = 0; row < count_; ++row) {
        core::TDeletedFile& r = RecordAt(row);
        SetChecked(r, r.Checked != 1);
    }
}

} // namespace kv::browse
