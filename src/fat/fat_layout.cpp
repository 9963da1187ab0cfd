/*
 * Turns a FAT boot sector into a checked geometry, decodes the packed date and time words of
 * directory entries into day counts, and turns raw 8.3 name bytes into display names. ReadGeometry
 * reads every field first and validates afterwards. It derives the region offsets and cluster
 * bounds only from values that passed the checks, so a geometry it returns is consistent. Short
 * names go through ShortNamePart twice per entry, once for the base and once for the extension,
 * each with its own case flag.
 */
#include "fat/fat_layout.h"

#include "core/datetime.h"
#include "core/text.h"

#include <algorithm>

namespace kv::fat {

namespace {
// Clearing the lowest set bit leaves zero only for a single set bit, so 512 & 511 is 0; zero
// itself would pass that test, hence the explicit check.
bool PowerOfTwo(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
// Returns nullopt so a validation step can be written as one return statement; `why` may be null
// when the caller wants no reason.
std::nullopt_t Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
}

// Code page 850 for the upper half of 8.3 names, as FAT stores them.
constexpr char16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
} // namespace

// Every field defaults to 0 when the buffer is too short, and the checks below then reject the
// zeros. Any kind other than 2 is read as FAT12/16.
std::optional<FatGeometry> ReadGeometry(core::Bytes b, std::uint8_t kind, std::string* why) {
    using core::ReadLeOr;
    FatGeometry g;
    g.Kind = kind == 2 ? 2 : 1;
    g.BytesPerSector = ReadLeOr<std::uint16_t>(b, boot::kBytesPerSector, 0);
    g.SectorsPerCluster = ReadLeOr<std::uint8_t>(b, boot::kSectorsPerCluster, 0);
    g.ReservedSectors = ReadLeOr<std::uint16_t>(b, boot::kReservedSectors, 0);
    g.FatCount = ReadLeOr<std::uint8_t>(b, boot::kFatCount, 0);
    g.RootEntryCount = ReadLeOr<std::uint16_t>(b, boot::kRootEntryCount, 0);
    const std::uint16_t total16 = ReadLeOr<std::uint16_t>(b, boot::kTotalSectors16, 0);
    // A zero 16-bit count means the total lives in the 32-bit field.
    g.TotalSectors = total16 ? total16 : ReadLeOr<std::uint32_t>(b, boot::kTotalSectors32, 0);
    g.SectorsPerFat = g.Kind == 2 ? ReadLeOr<std::uint32_t>(b, boot::kSectorsPerFat32, 0)
                                  : ReadLeOr<std::uint16_t>(b, boot::kSectorsPerFat16, 0);
    g.RootCluster = g.Kind == 2 ? ReadLeOr<std::uint32_t>(b, boot::kRootCluster, 0) : 0;

    const std::uint32_t bps = g.BytesPerSector;
    if (bps < 512 || bps > 4096 || !PowerOfTwo(bps))
        return Fail(why, "bytes per sector " + std::to_string(bps));
    if (!PowerOfTwo(g.SectorsPerCluster))
        return Fail(why, "sectors per cluster " + std::to_string(g.SectorsPerCluster));
    if (g.FatCount == 0 || g.SectorsPerFat == 0 || g.ReservedSectors == 0)
        return Fail(why, "no allocation table");
    if (g.Kind == 2 ? g.RootCluster < 2 : g.RootEntryCount == 0) return Fail(why, "no root directory");

    g.FatStart = static_cast<std::int64_t>(g.ReservedSectors) * bps;
    const std::int64_t fats = static_cast<std::int64_t>(g.FatCount) * g.SectorsPerFat;
    g.RootBytes = static_cast<std::int64_t>(g.RootEntryCount) * 32;
    // The fixed root region sits right after the reserved sectors and all copies of the table.
    g.RootStart = (g.ReservedSectors + fats) * bps;
    // Root sectors round up: a root that does not fill its last sector still owns it.
    const std::int64_t rootSectors = g.Kind == 2 ? 0 : (g.RootBytes + bps - 1) / bps;
    // Example: 512-byte sectors, 1 reserved sector, 2 tables of 9 sectors and 224 root entries
    // give RootBytes 7168, 14 root sectors and data starting at sector 1 + 18 + 14 = 33.
    g.DataStartSector = rootSectors + fats + g.ReservedSectors;
    if (static_cast<std::uint64_t>(g.DataStartSector) >= g.TotalSectors)
        return Fail(why, "data area beyond the end of the volume");
    g.ClusterBytes = g.SectorsPerCluster * bps;
    const std::uint64_t clusters =
        (g.TotalSectors - static_cast<std::uint64_t>(g.DataStartSector)) / g.SectorsPerCluster;
    g.DataClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters, 0x0FFFFFF5));
    if (g.DataClusters == 0) return Fail(why, "no data clusters");
    // The width follows the cluster count, not the boot sector: 2847 clusters gives 12 bits and
    // 5000 gives 16.
    g.FatWidth = g.Kind == 2 ? 32 : (g.DataClusters < 4087 ? 12 : 16);
    // Cluster numbers run from 2 to DataClusters + 1; a table too small for them bounds them instead.
    const std::uint64_t tableEntries = static_cast<std::uint64_t>(g.SectorsPerFat) * bps * 8 / g.FatWidth;
    g.ClusterLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(g.DataClusters + 2ULL, tableEntries));
    return g;
}

// Day is bits 0-4, month bits 5-8 and year bits 9-15, counted from 1980. A bad date gives 0, but a
// bad time only falls back to midnight and keeps the date.
double DecodeFatDateTime(std::uint16_t date, std::uint16_t time) {
    if (date == 0) return 0;
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year > 2050) return 0;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 and 2100 are not leap years, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
    // Seconds are stored in 2-second units, so a stored 29 reads as 58.
    unsigned sec = 2 * (time & 0x1F), min = (time >> 5) & 0x3F, hour = time >> 11;
    if (sec > 59 || min > 59 || hour > 23) sec = min = hour = 0;
    return core::DateTimeValue(year, month, day, hour, min, sec);
}

double DecodeFatCreation(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs) {
    // The time fields are decoded again here to tell whether DecodeFatDateTime dropped them to
    // midnight.
    const double value = DecodeFatDateTime(date, time);
    const unsigned sec = 2 * (time & 0x1F), min = (time >> 5) & 0x3F, hour = time >> 11;
    // A time that fell back to midnight has no seconds to refine.
    if (value == 0 || tenMs > 199 || sec > 59 || min > 59 || hour > 23) return value;
    // The units are converted to days: tenMs 150 adds 1.5 seconds.
    return value + tenMs / (100.0 * 86400.0);
}

bool IsValidFatName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return false;
    return name.front() != 0x14 && name.back() != 0x14;
}

bool IsAcceptedAttribute(std::uint8_t a) {
    if (a & 0xC0) return false;
    // The long-name value 0x0F carries the volume-label bit, so it has to be let through by exact
    // match.
    return !(a & kAttrVolumeLabel) || a == kAttrLongName;
}

std::string ShortNamePart(core::Bytes raw, bool lower) {
    std::string bytes;
    for (std::uint8_t c : raw) {
        // The part is cut at a NUL before trimming, so padding after a NUL never reaches the name.
        if (c == 0) break;
        bytes.push_back(static_cast<char>(c));
    }
    std::u16string wide;
    for (unsigned char c : core::TrimText(bytes)) {
        // Bytes from 0x80 up index the table at c - 0x80.
        char16_t w = c < 0x80 ? c : kCp850[c - 0x80];
        // Short names are stored in upper case; the letters of code page 850 are ASCII and Latin-1.
        if (lower && ((w >= u'A' && w <= u'Z') || (w >= 0xC0 && w <= 0xDE && w != 0xD7))) w += 0x20;
        wide.push_back(w);
    }
    return core::WideToAnsi(wide);
}

std::string ShortEntryName(const std::uint8_t* e) {
    std::uint8_t base[8];
    // The bytes are copied so that replacing the deleted mark leaves the entry itself unchanged.
    std::copy(e, e + 8, base);
    // The lost first letter, also of a one-letter name (whose 0xE5 would read as a letter of its own).
    if (base[0] == kDeletedMark) base[0] = '_';
    const std::uint8_t flags = e[dirent::kCaseFlags];
    const std::string b = ShortNamePart(core::Bytes(base, 8), flags & kLowerBase);
    const std::string x = ShortNamePart(core::Bytes(e + dirent::kExt, 3), flags & kLowerExt);
    // "README  " with an empty extension comes out as "README", with no trailing dot.
    return x.empty() ? b : b + "." + x;
}

} // namespace kv::fat
