#include "cli/output.h"

#include "core/catalog.h"
#include "core/datetime.h"
#include "core/startup.h"
#include "core/text.h"

#include <array>
#include <cmath>
#include <ctime>

#include <algorithm>

namespace kv::cli {

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

namespace {

// TSV cells keep one record per line: backslash, tab and line breaks are written as escapes.
std::string TsvCell(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Table cells show control characters of hostile names as "?", so a name cannot break the layout.
std::string Printable(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

bool g_utc = false;

bool IsFat(const core::TDeletedFile& r) {
    return r.FsKind == core::kFsFat || r.FsKind == core::kFsFat32 || r.FsKind == core::kFsExfat;
}

// A FAT time is the wall-clock time of the machine that wrote it and says no zone: it is taken
// as this machine's local time on that date (daylight saving of that date included).
double UtcOfLocalWallClock(double d) {
    const auto days = static_cast<std::int64_t>(std::floor(d));
    const auto seconds = static_cast<std::int64_t>(std::llround((d - static_cast<double>(days)) * 86400.0));
    const core::CivilDate c = core::CivilFromDays(days);
    std::tm tm{};
    tm.tm_year = c.Year - 1900;
    tm.tm_mon = static_cast<int>(c.Month) - 1;
    tm.tm_mday = static_cast<int>(c.Day);
    tm.tm_sec = static_cast<int>(seconds);
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm utc{};
    if (t == static_cast<std::time_t>(-1) || !::gmtime_r(&t, &utc)) return d + core::TimeZoneBias / 1440.0;
    return core::DateTimeValue(utc.tm_year + 1900, static_cast<unsigned>(utc.tm_mon + 1),
                               static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
                               static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec));
}

// A date as local time, or with --utc as UTC with its offset stated. `storedUtc`: the time was
// stored in UTC and turned into local time with the start-up bias (NTFS times, recycle-bin
// deletion times), so undo exactly that; FAT times are local wall-clock times.
std::string TimeText(double d, bool storedUtc) {
    if (!g_utc || d == 0) return core::FormatDateTime(d);
    const double utc = storedUtc ? d + core::TimeZoneBias / 1440.0 : UtcOfLocalWallClock(d);
    const std::string s = core::FormatDateTime(utc);
    return s.empty() ? s : s + "+00:00";
}
std::string TimeText(const core::TDeletedFile& r, double d) {
    return TimeText(d, !IsFat(r));
}
std::string DeletedText(const core::TDeletedFile& r) {
    return TimeText(core::DeletedTime(r), true);
}

std::string OrNull(const std::string& s) {
    return s.empty() ? "null" : JsonString(s);
}
std::string DateOrNull(const core::TDeletedFile& r, double d) {
    return OrNull(TimeText(r, d));
}

// Display width of UTF-8 text, counting characters (good enough for aligning the table).
std::size_t Width(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

void SetUtcTimes(bool utc) {
    g_utc = utc;
}

const char* FsText(std::uint8_t kind) {
    return core::FsKindText(kind);
}

std::string JsonManifestRow(const drivers::ManifestRow& row) {
    std::string s = "{";
    for (const auto& f : drivers::ManifestFields(row)) {
        if (s.size() > 1) s += ',';
        s += JsonString(f.Key) + ":" + (f.Number ? f.Value : JsonString(f.Value));
    }
    return s + "}";
}

// The partition the record's volume is on (0: a bare file system) and where that volume starts.
std::pair<std::int32_t, std::int64_t> PartitionOf(const core::TDeletedFile& r) {
    if (r.DriveIndex < 0 || static_cast<std::size_t>(r.DriveIndex) >= core::DriveTable.size()) return {0, 0};
    const core::TDriveInfo& d = core::DriveTable[static_cast<std::size_t>(r.DriveIndex)];
    return {d.Partition, d.Offset};
}

std::string JsonRecord(const core::TDeletedFile& r) {
    const auto [partition, offset] = PartitionOf(r);
    std::string s = "{";
    s += "\"drive\":" + JsonString(std::string(1, r.DriveLetter));
    s += ",\"fs\":" + JsonString(FsText(r.FsKind));
    s += ",\"entry_id\":" + std::to_string(r.EntryId);
    s += ",\"name\":" + JsonString(core::Text(r.Name));
    s += ",\"path\":" + JsonString(core::Text(r.Path));
    s += ",\"parent_id\":" + std::to_string(r.ParentId);
    s += ",\"size\":" + std::to_string(r.Size);
    s += ",\"quality\":" + std::to_string(r.Quality);
    s += ",\"status\":" + JsonString(core::QualityText(r.Quality, core::kEnglishBase)); // stable for scripts
    s += ",\"created\":" + DateOrNull(r, r.Created);
    s += ",\"modified\":" + DateOrNull(r, r.Modified);
    s += ",\"first_cluster\":" + (IsFat(r) ? std::to_string(r.FirstCluster) : std::string("null"));
    s += ",\"entry_cluster\":" + std::to_string(r.EntryCluster);
    s += ",\"entry_offset\":" + std::to_string(r.EntryOffset);
    s += ",\"type\":" + std::to_string(r.TypeIndex);
    s += ",\"deleted\":" + OrNull(DeletedText(r));
    // Last, so that the columns scripts already read keep their places.
    s += ",\"partition\":" + (partition ? std::to_string(partition) : std::string("null"));
    s += ",\"offset\":" + std::to_string(offset);
    return s + "}";
}

std::string UndeleteSummaryLine(const drivers::UndeleteSummary& s, std::int32_t notStarted) {
    auto count = [](std::int64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line = count(s.Written, "file written", "files written") + " (" +
                       count(s.BytesWritten, "byte", "bytes") + "), " + std::to_string(s.Failed) +
                       " failed, " + std::to_string(s.AlreadyThere) + " skipped as already there";
    if (notStarted > 0) line += ", " + std::to_string(notStarted) + " not started (stopped)";
    return line;
}

std::string TsvHeader() {
    return "drive\tfs\tentry_id\tname\tpath\tparent_id\tsize\tquality\tstatus\tcreated\tmodified\tfirst_"
           "cluster\t"
           "entry_cluster\tentry_offset\ttype\tdeleted\tpartition\toffset";
}

std::string TsvRecord(const core::TDeletedFile& r) {
    std::string s;
    auto add = [&s](std::string_view v) {
        if (!s.empty()) s += '\t';
        s += TsvCell(v);
    };
    add(std::string(1, r.DriveLetter));
    add(FsText(r.FsKind));
    add(std::to_string(r.EntryId));
    add(core::Text(r.Name));
    add(core::Text(r.Path));
    add(std::to_string(r.ParentId));
    add(std::to_string(r.Size));
    add(std::to_string(r.Quality));
    add(core::QualityText(r.Quality, core::kEnglishBase));
    add(TimeText(r, r.Created));
    add(TimeText(r, r.Modified));
    add(IsFat(r) ? std::to_string(r.FirstCluster) : "");
    add(std::to_string(r.EntryCluster));
    add(std::to_string(r.EntryOffset));
    add(std::to_string(r.TypeIndex));
    add(DeletedText(r));
    const auto [partition, offset] = PartitionOf(r);
    add(partition ? std::to_string(partition) : "");
    add(std::to_string(offset));
    return s;
}

void PrintRecords(std::FILE* out, Format f, const std::vector<std::int32_t>& rows) {
    if (f == Format::Json) {
        for (auto i : rows)
            std::fprintf(out, "%s\n", JsonRecord(core::FileTable[i]).c_str());
        return;
    }
    if (f == Format::Tsv) {
        std::fprintf(out, "%s\n", TsvHeader().c_str());
        for (auto i : rows)
            std::fprintf(out, "%s\n", TsvRecord(core::FileTable[i]).c_str());
        return;
    }
    // The six columns of the file list, as the window shows them.
    std::vector<std::array<std::string, 6>> cells;
    cells.push_back({core::LoadMessage(27), core::LoadMessage(28), core::LoadMessage(29),
                     core::LoadMessage(30), core::LoadMessage(31), core::LoadMessage(32)});
    for (auto i : rows) {
        const auto& r = core::FileTable[i];
        cells.push_back({Printable(core::Text(r.Name)), Printable(core::Text(r.Path)),
                         core::QualityText(r.Quality), core::FormatSize(r.Size), TimeText(r, r.Created),
                         TimeText(r, r.Modified)});
    }
    std::array<std::size_t, 6> width{};
    for (const auto& row : cells)
        for (std::size_t c = 0; c < 6; ++c)
            width[c] = std::max(width[c], Width(row[c]));
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < 6; ++c) {
            line += row[c];
            if (c + 1 < 6) line += std::string(width[c] - Width(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

} // namespace kv::cli
