/*
 * Turns raw exFAT boot-sector and directory bytes into checked values: the geometry that locates
 * the active FAT and the cluster heap, the boot-region and entry-set checksums, decoded time
 * stamps, parsed File entry sets, and the up-case table and name hash used to test a damaged set's
 * name. Multi-byte fields are read with ReadLeOr and a fallback value. The parsers report failure
 * through nullopt or through flags on the result, never by throwing. ReadExfatGeometry has to
 * succeed before any cluster number is trusted, because IsDataCluster and ClusterOffset rely on
 * the bounds it checks.
 */
#include "exfat/exfat_layout.h"

#include "core/datetime.h"
#include "core/startup.h"

#include <algorithm>
#include <cstring>

namespace kv::exfat {

namespace {
// Writes the reason only when the caller asked for one, and returns nullopt_t, which converts to
// any std::optional, so every check below can be a single `return Fail(...)`.
std::nullopt_t Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
}
} // namespace

// Exactly 8 bytes are compared, so the trailing spaces must match and the null at the end of kName
// is never compared; a sector too short to hold bytes 3..10 gets no span and is rejected.
bool IsExfatBootSector(core::Bytes b) {
    static constexpr char kName[] = "EXFAT   ";
    auto name = core::SubSpan(b, boot::kFileSystemName, 8);
    return name && std::memcmp(name->data(), kName, 8) == 0;
}

std::optional<ExfatGeometry> ReadExfatGeometry(core::Bytes b, std::string* why) {
    using core::ReadLeOr;
    if (!IsExfatBootSector(b)) return Fail(why, "no exFAT signature");
    // The fallback values 0 and 0xFF would each fail the range checks below, so unreadable shifts
    // cannot pass as valid.
    const unsigned bpsShift = ReadLeOr<std::uint8_t>(b, boot::kBytesPerSectorShift, 0);
    const unsigned spcShift = ReadLeOr<std::uint8_t>(b, boot::kSectorsPerClusterShift, 0xFF);
    // Shifts 9..12 give sectors of 512..4096 bytes; for example 12 + 13 = 25 (32 MiB clusters)
    // passes the next check, while 12 + 14 fails.
    if (bpsShift < 9 || bpsShift > 12) return Fail(why, "bytes per sector shift " + std::to_string(bpsShift));
    // Clusters of at most 32 MiB (2^25 bytes).
    if (bpsShift + spcShift > 25) return Fail(why, "sectors per cluster shift " + std::to_string(spcShift));
    ExfatGeometry g;
    g.BytesPerSector = 1u << bpsShift;
    g.SectorsPerCluster = 1u << spcShift;
    // Shifting by spcShift equals multiplying by SectorsPerCluster, for example 512 << 6 = 32768;
    // the sum check above keeps the result within 2^25, so it cannot overflow.
    g.ClusterBytes = g.BytesPerSector << spcShift;
    g.VolumeSectors = ReadLeOr<std::uint64_t>(b, boot::kVolumeLength, 0);
    const std::uint64_t fatOffset = ReadLeOr<std::uint32_t>(b, boot::kFatOffset, 0);
    const std::uint64_t fatLength = ReadLeOr<std::uint32_t>(b, boot::kFatLength, 0);
    const std::uint64_t heap = ReadLeOr<std::uint32_t>(b, boot::kClusterHeapOffset, 0);
    g.ClusterCount = ReadLeOr<std::uint32_t>(b, boot::kClusterCount, 0);
    g.RootCluster = ReadLeOr<std::uint32_t>(b, boot::kRootCluster, 0);
    g.NumberOfFats = ReadLeOr<std::uint8_t>(b, boot::kNumberOfFats, 0);
    g.PercentInUse = ReadLeOr<std::uint8_t>(b, boot::kPercentInUse, 0xFF);
    if (g.NumberOfFats != 1 && g.NumberOfFats != 2)
        return Fail(why, "number of FATs " + std::to_string(g.NumberOfFats));
    // The volume's own length bounds everything; sector counts beyond 2^48 cannot be real.
    if (g.VolumeSectors == 0 || g.VolumeSectors >> 48) return Fail(why, "volume length");
    // The FAT must start after the main and backup boot regions, 2 × 12 = 24 sectors.
    if (fatOffset < std::uint64_t{boot::kRegionSectors} * 2 || fatLength == 0)
        return Fail(why, "FAT offset or length");
    // This cap keeps ClusterLimit() = ClusterCount + 2 at or below 0xFFFFFFF7 (kFatBad), so it
    // fits in 32 bits and no data cluster number equals a FAT marker. In the next check, 1000
    // clusters need (1000 + 2) × 4 = 4008 bytes of FAT: 8 sectors of 512 bytes are enough, 7 are
    // not.
    if (g.ClusterCount == 0 || g.ClusterCount > 0xFFFFFFF5u) return Fail(why, "cluster count");
    // A FAT entry is 4 bytes, and clusters 0 and 1 have entries too.
    if (fatLength * g.BytesPerSector < (static_cast<std::uint64_t>(g.ClusterCount) + 2) * 4)
        return Fail(why, "FAT shorter than the cluster count");
    // Every FAT copy, laid back to back, must end at or before the heap; all terms are sectors in
    // 64 bits, so the products cannot overflow.
    if (fatOffset + fatLength * g.NumberOfFats > heap) return Fail(why, "FAT overlaps the cluster heap");
    // Example: heap at sector 4096 with 1000 clusters of 64 sectors ends at sector 68096, which
    // must not pass VolumeSectors.
    if (heap + static_cast<std::uint64_t>(g.ClusterCount) * g.SectorsPerCluster > g.VolumeSectors)
        return Fail(why, "cluster heap past the end of the volume");
    // Needs ClusterCount, set and checked above, because IsDataCluster compares against
    // ClusterLimit().
    if (!g.IsDataCluster(g.RootCluster))
        return Fail(why, "root directory cluster " + std::to_string(g.RootCluster));
    const std::uint16_t flags = ReadLeOr<std::uint16_t>(b, boot::kVolumeFlags, 0);
    // With a single FAT the flag bit is ignored and the first copy is always the active one.
    g.ActiveFat = g.NumberOfFats == 2 ? (flags & 1) : 0;
    // The second copy follows the first directly, so with fatOffset 2048, fatLength 512 and
    // ActiveFat 1 it starts at sector 2560, that is byte 2560 × 512 = 1310720.
    g.FatOffset = (fatOffset + g.ActiveFat * fatLength) * g.BytesPerSector;
    g.FatBytes = fatLength * g.BytesPerSector;
    g.HeapOffset = heap * g.BytesPerSector;
    return g;
}

std::uint32_t BootChecksum(core::Bytes region, std::uint32_t bytesPerSector) {
    // Only the first 11 sectors are summed; a shorter region is summed as far as it goes, and
    // BootChecksumMatches then rejects it for lacking the checksum sector.
    const std::size_t n =
        std::min<std::size_t>(region.size(), std::size_t{boot::kChecksummedSectors} * bytesPerSector);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 106 || i == 107 || i == 112) continue;
        // A 32-bit rotate right by one (the low bit moves to bit 31), then the byte is added with
        // wraparound; for example sum 3 becomes 0x80000001 before the byte is added.
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    return sum;
}

bool BootChecksumMatches(core::Bytes region, std::uint32_t bytesPerSector) {
    // The checksum sector is the one at index 11, starting at byte 11 × bytesPerSector; it holds
    // the same 32-bit checksum in every 4-byte slot, and each slot must match.
    auto sector =
        core::SubSpan(region, std::size_t{boot::kChecksummedSectors} * bytesPerSector, bytesPerSector);
    if (!sector) return false;
    const std::uint32_t sum = BootChecksum(region, bytesPerSector);
    for (std::size_t i = 0; i < bytesPerSector; i += 4)
        if (core::ReadLeOr<std::uint32_t>(*sector, i, ~sum) != sum) return false;
    return true;
}

std::uint16_t EntrySetChecksum(core::Bytes set) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i == file::kSetChecksum || i == file::kSetChecksum + 1) continue;
        std::uint8_t v = set[i];
        // Only the type byte at the start of each 32-byte entry is changed, so a deleted File
        // entry's type 0x05 is summed as 0x85.
        if (i % kEntrySize == 0) v |= kInUse;
        // The same rotate-and-add as BootChecksum, over 16 bits.
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + v);
    }
    return sum;
}

double DecodeExfatTime(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset) {
    // Bit fields of the stamp: two-second units in bits 0..4, minutes 5..10, hours 11..15, day
    // 16..20, month 21..24, and years since 1980 in 25..31.
    const unsigned day = (stamp >> 16) & 0x1F, month = (stamp >> 21) & 0x0F;
    const int year = 1980 + static_cast<int>(stamp >> 25);
    // A stamp of 0 means no time was stored; day 0 and month 0 or above 12 cannot index kDays, so
    // they are rejected first.
    if (stamp == 0 || day < 1 || month < 1 || month > 12) return 0;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets a 29th day only in leap years under the Gregorian rule above; day 30 of month
    // 2 always gives 0.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
    unsigned sec = 2 * (stamp & 0x1F), min = (stamp >> 5) & 0x3F, hour = (stamp >> 11) & 0x1F;
    // A bad time of day does not void the date: for example a seconds field of 30 doubles to 60,
    // so the stamp is kept at midnight of its day.
    if (sec > 59 || min > 59 || hour > 23) sec = min = hour = 0;
    double v = core::DateTimeValue(year, month, day, hour, min, sec);
    // The value is in days, so 150 ten-millisecond units add 1.5 / 86400; values above 199 are
    // ignored.
    if (tenMs <= 199) v += tenMs / 100.0 / 86400.0;
    if (utcOffset & 0x80) {
        // Seven-bit two's complement, in quarter hours east of UTC.
        int quarters = utcOffset & 0x7F;
        // Sign-extends from bit 6: 0x84 gives 4 (one hour east, so one hour is subtracted to reach
        // UTC), while 0xFC gives 124 − 128 = −4, one hour west.
        if (quarters & 0x40) quarters -= 0x80;
        v = core::LocalFromUtc(v - quarters * 15 / 1440.0);
    }
    return v;
}

std::optional<EntrySet> ParseEntrySet(core::Bytes e) {
    // Only whole 32-byte entries count; the scan passes up to 18 (a File entry and the 17
    // secondaries allowed).
    const std::size_t available = e.size() / kEntrySize;
    if (available < 2) return std::nullopt;
    // ORing in the in-use bit makes live and deleted types compare alike, so one parse serves
    // both.
    if ((e[0] | kInUse) != kTypeFile || (e[kEntrySize] | kInUse) != kTypeStream) return std::nullopt;
    const core::Bytes st = e.subspan(kEntrySize, kEntrySize);
    const unsigned nameLength = st[stream::kNameLength];
    if (nameLength == 0) return std::nullopt;
    // Rounds up: a 16-character name needs 2 name entries, a 15-character one needs 1.
    const std::size_t nameEntries = (nameLength + kNameCharsPerEntry - 1) / kNameCharsPerEntry;
    if (2 + nameEntries > available) return std::nullopt;

    EntrySet s;
    for (std::size_t i = 0; i < nameEntries; ++i) {
        const core::Bytes n = e.subspan((2 + i) * kEntrySize, kEntrySize);
        if ((n[0] | kInUse) != kTypeName) return std::nullopt;
        // Stops at nameLength, so the unused slots of the last name entry are not appended.
        for (std::size_t k = 0; k < kNameCharsPerEntry && s.Name.size() < nameLength; ++k)
            s.Name.push_back(static_cast<char16_t>(core::ReadLeOr<std::uint16_t>(n, 2 + 2 * k, 0)));
    }
    using core::ReadLeOr;
    // Only the File entry's bit decides this, since deletion clears it in every entry of the set.
    s.Deleted = (e[0] & kInUse) == 0;
    s.SecondaryCount = e[file::kSecondaryCount];
    s.Attributes = ReadLeOr<std::uint16_t>(e, file::kAttributes, 0);
    s.Created = ReadLeOr<std::uint32_t>(e, file::kCreated, 0);
    s.Modified = ReadLeOr<std::uint32_t>(e, file::kModified, 0);
    s.Created10ms = e[file::kCreated10ms];
    s.Modified10ms = e[file::kModified10ms];
    s.CreatedUtc = e[file::kCreatedUtcOffset];
    s.ModifiedUtc = e[file::kModifiedUtcOffset];
    s.StreamFlags = st[stream::kFlags];
    s.NameHash = ReadLeOr<std::uint16_t>(st, stream::kNameHash, 0);
    s.ValidDataLength = ReadLeOr<std::uint64_t>(st, stream::kValidDataLength, 0);
    s.FirstCluster = ReadLeOr<std::uint32_t>(st, stream::kFirstCluster, 0);
    s.DataLength = ReadLeOr<std::uint64_t>(st, stream::kDataLength, 0);

    // The count must cover the stream and name entries; anything after them may only be a
    // secondary that is neither (vendor extensions), and the whole set must be in the data.
    const std::size_t count = s.SecondaryCount;
    // Example: a 20-character name needs 2 name entries, so the count must be at least 3, at most
    // 17, and the 4 entries must all lie in the given bytes.
    s.CountOk = count >= 1 + nameEntries && count <= kMaxSecondaryCount && 1 + count <= available;
    // Entry indices run from 0 (the File entry) to count, so the loop checks every secondary after
    // the names and stops at the first entry that is not a secondary, or is a second stream or
    // name entry.
    for (std::size_t i = 2 + nameEntries; s.CountOk && i <= count; ++i) {
        const std::uint8_t t = e[i * kEntrySize] | kInUse;
        if (!(t & kSecondaryBit) || t == kTypeStream || t == kTypeName) s.CountOk = false;
    }
    // When the count is unusable, the entries that were actually parsed still tell the walk how
    // far to advance.
    s.Entries = static_cast<std::uint32_t>(s.CountOk ? 1 + count : 2 + nameEntries);
    // The checksum covers exactly 1 + count entries, so it is only computed when the count is
    // known to fit the data.
    s.ChecksumOk = s.CountOk && EntrySetChecksum(e.subspan(0, (1 + count) * kEntrySize)) ==
                                    ReadLeOr<std::uint16_t>(e, file::kSetChecksum, 0);
    return s;
}

std::uint16_t NameHash(std::u16string_view name, const std::vector<char16_t>& upcase) {
    std::uint16_t hash = 0;
    for (char16_t c : name) {
        // Any table not exactly 65,536 entries long is skipped and the character hashes as it
        // stands; c never exceeds 65535, so the index stays in range.
        const char16_t u = upcase.size() == 65536 ? upcase[c] : c;
        // The low byte is hashed before the high byte, each with the same 16-bit rotate-and-add as
        // the entry-set checksum.
        for (std::uint8_t byte : {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)})
            hash = static_cast<std::uint16_t>(((hash & 1) ? 0x8000u : 0u) + (hash >> 1) + byte);
    }
    return hash;
}

std::optional<std::vector<char16_t>> ExpandUpcaseTable(core::Bytes table) {
    // Starts as the identity mapping, so characters past the table's end map to themselves.
    std::vector<char16_t> map(65536);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<char16_t>(i);
    std::size_t next = 0;
    // `next` is the character the following word maps; the `next < map.size()` test stops writing
    // once all 65,536 characters have a value.
    for (std::size_t i = 0; i + 1 < table.size() && next < map.size(); i += 2) {
        const std::uint16_t v = core::ReadLeOr<std::uint16_t>(table, i, 0);
        // Words 0xFFFF then 97 leave characters 0..96 as they are, and the word after them gives
        // character 97's mapping; a 0xFFFF with no count word after it is stored as a plain
        // mapping.
        if (v == 0xFFFF && i + 3 < table.size()) {
            next += core::ReadLeOr<std::uint16_t>(table, i + 2, 0); // that many characters map to themselves
            i += 2;
        } else {
            map[next++] = v;
        }
    }
    // An empty table, or one too short to hold a single word, gives no mapping at all.
    if (next == 0) return std::nullopt;
    return map;
}

bool IsValidExfatName(std::u16string_view name) {
    if (name.empty()) return false;
    // Anything below 0x20 is a control character and counts as forbidden, as do the nine listed
    // characters.
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
               c == u'?' || c == u'\\' || c == u'|';
    });
}

} // namespace kv::exfat
