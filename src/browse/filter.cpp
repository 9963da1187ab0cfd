#include "browse/filter.h"

#include "core/datetime.h"
#include "core/text.h"

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <limits>

namespace kv::browse {

TCustomFilter ActiveFilter;

namespace {

// Whether `needle` occurs in `hay`, upper-casing a to z in both; no allocation, as the list
// builder asks this for every record.
bool ContainsUpper(std::string_view hay, std::string_view needle) noexcept {
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && core::UpperAscii(hay[i + k]) == core::UpperAscii(needle[k]))
            ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool DriveListed(char letter) noexcept {
    const char up = core::UpperAscii(letter);
    for (const core::TDriveInfo& d : core::DriveTable)
        if (core::UpperAscii(d.Letter) == up) return true;
    return false;
}

constexpr std::int64_t kFirstDay = -693593; // 0001-01-01
constexpr std::int64_t kLastDay = 2958465;  // 9999-12-31
constexpr double kEndOfDay = 0.99999999;

} // namespace

bool PassesFilter(const core::TDeletedFile& rec, const TCustomFilter& f) noexcept {
    if (rec.DriveIndex < 0) return false;
    if (!DriveListed(rec.DriveLetter)) return false;
    const std::string_view name = core::Text(rec.Name);
    // An empty text occurs nowhere: with the name criterion on and no text, nothing passes.
    if (f.NameEnabled && (f.NameText.empty() || !ContainsUpper(name, f.NameText))) return false;
    if (f.DateEnabled) {
        const double d = f.DateKind == kDateModified ? rec.Modified : rec.Created;
        if (!(d > f.FromDate && d < f.ToDate)) return false;
    }
    if (f.SizeEnabled) {
        if (f.SizeKind == kSizeAtLeast && !(rec.Size > f.SizeBytes)) return false;
        if (f.SizeKind == kSizeAtMost && !(rec.Size < f.SizeBytes)) return false;
    }
    if (f.HideOverwritten && rec.Quality == 0) return false;
    if (f.HideTemporary && (ContainsUpper(name, "TEMP") || ContainsUpper(core::Text(rec.Path), "TEMP") ||
                            ContainsUpper(name, "TMP")))
        return false;
    return true;
}

bool FilterActive(const TCustomFilter& f) noexcept {
    return f.NameEnabled || f.DateEnabled || f.SizeEnabled || f.HideOverwritten || f.HideTemporary;
}

ShortDateFormat LocaleShortDateFormat() {
    std::string_view fmt = nl_langinfo(D_FMT);
    if (fmt == "%D") fmt = "%m/%d/%y";
    if (fmt == "%F") fmt = "%Y-%m-%d";
    ShortDateFormat out;
    char fields[3] = {};
    int n = 0;
    char sep = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size()) {
            char c = fmt[++i];
            if (c == 'e') c = 'd';
            if (c == 'Y') c = 'y';
            if ((c == 'd' || c == 'm' || c == 'y') && n < 3) fields[n++] = c;
        } else if (!sep && n > 0) {
            sep = fmt[i];
        }
    }
    if (n != 3 || !sep) return out;
    const std::string_view order(fields, 3);
    if (order == "ymd")
        out.FieldOrder = ShortDateFormat::YMD;
    else if (order == "dmy")
        out.FieldOrder = ShortDateFormat::DMY;
    else if (order == "mdy")
        out.FieldOrder = ShortDateFormat::MDY;
    else
        return out;
    out.Separator = sep;
    return out;
}

std::int64_t LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    return core::DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                               static_cast<unsigned>(tm.tm_mday));
}

std::optional<std::int64_t> ParseShortDate(std::string_view text, const ShortDateFormat& format,
                                           std::int64_t today) {
    text = core::TrimText(text);
    long value[3] = {};
    std::size_t digits[3] = {};
    std::size_t part = 0;
    for (const char c : text) {
        if (c == format.Separator) {
            if (++part > 2) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            if (++digits[part] > 4) return std::nullopt;
            value[part] = value[part] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (part != 2 || !digits[0] || !digits[1] || !digits[2]) return std::nullopt;
    int yi = 0, mi = 1, di = 2;
    if (format.FieldOrder == ShortDateFormat::DMY) yi = 2, mi = 1, di = 0;
    if (format.FieldOrder == ShortDateFormat::MDY) yi = 2, mi = 0, di = 1;
    long year = value[yi];
    if (digits[yi] <= 2) {
        // A short year is the one within 50 years of this one.
        const long thisYear = core::CivilFromDays(today).Year;
        year += thisYear - thisYear % 100;
        if (year > thisYear + 50)
            year -= 100;
        else if (year <= thisYear - 50)
            year += 100;
    }
    const long month = value[mi], day = value[di];
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    const auto days = core::DaysFromCivil(static_cast<int>(year), static_cast<unsigned>(month), 1);
    const auto next = month == 12
                          ? core::DaysFromCivil(static_cast<int>(year) + 1, 1, 1)
                          : core::DaysFromCivil(static_cast<int>(year), static_cast<unsigned>(month) + 1, 1);
    if (day > next - days) return std::nullopt;
    return days + day - 1;
}

bool DateTextValid(std::string_view text, const ShortDateFormat& format, std::int64_t today) {
    const auto day = ParseShortDate(text, format, today);
    return day && *day >= core::DaysFromCivil(1980, 1, 1);
}

std::string FormatShortDate(std::int64_t day, const ShortDateFormat& format) {
    if (day < kFirstDay || day > kLastDay) return {};
    const core::CivilDate c = core::CivilFromDays(day);
    char buf[32];
    const char s = format.Separator;
    switch (format.FieldOrder) {
    case ShortDateFormat::DMY:
        std::snprintf(buf, sizeof buf, "%02u%c%02u%c%04d", c.Day, s, c.Month, s, c.Year);
        break;
    case ShortDateFormat::MDY:
        std::snprintf(buf, sizeof buf, "%02u%c%02u%c%04d", c.Month, s, c.Day, s, c.Year);
        break;
    default:
        std::snprintf(buf, sizeof buf, "%04d%c%02u%c%02u", c.Year, s, c.Month, s, c.Day);
        break;
    }
    return buf;
}

std::int64_t DateEditValue(std::string_view text, const ShortDateFormat& format, std::int64_t today) {
    const std::string_view t = core::TrimText(text);
    if (t.empty() || t == "0") return today;
    return ParseShortDate(t, format, today).value_or(0);
}

TCustomFilter FilterFromDialog(const TFilterDialogState& s, const ShortDateFormat& format,
                               std::int64_t today) {
    TCustomFilter f;
    f.NameEnabled = s.NameChecked;
    f.NameText = core::CutUtf8(s.NameText, 255);
    f.DateEnabled = s.DateChecked;
    f.DateKind = s.DateListIndex == 1 ? kDateCreated : kDateModified;
    f.FromDate = static_cast<double>(DateEditValue(s.FromText, format, today));
    f.ToDate = static_cast<double>(DateEditValue(s.ToText, format, today)) + kEndOfDay;
    f.SizeEnabled = s.SizeChecked;
    f.SizeKind = s.SizeListIndex == 1 ? kSizeAtMost : kSizeAtLeast;
    constexpr std::int64_t kMaxKb = std::numeric_limits<std::int64_t>::max() / 1024;
    f.SizeBytes = s.SizeKb <= 0       ? 0
                  : s.SizeKb > kMaxKb ? std::numeric_limits<std::int64_t>::max()
                                      : s.SizeKb * 1024;
    f.HideOverwritten = s.HideOverwritten;
    f.HideTemporary = s.HideTemporary;
    return f;
}

void SetFilter(const TFilterDialogState& state, const ShortDateFormat& format, std::int64_t today) {
    ActiveFilter = FilterFromDialog(state, format, today);
}

void ClearFilter(TFilterDialogState& state, const ShortDateFormat& format, std::int64_t today) {
    state.NameChecked = false;
    state.DateListIndex = 0;
    state.DateChecked = false;
    state.SizeListIndex = 0;
    state.SizeChecked = false;
    state.HideOverwritten = false;
    state.HideTemporary = false;
    SetFilter(state, format, today);
}

void ResetDialogLists(TFilterDialogState& state) {
    state.DateListIndex = 0;
    state.SizeListIndex = 0;
}

} // namespace kv::browse
