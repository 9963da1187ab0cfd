// A small exFAT volume built in memory: boot region with its checksum, one FAT, the allocation
// bitmap (cluster 2), an up-case table (cluster 3) and the root directory (cluster 4); entry sets
// written where a test wants them, in use or deleted, sound or damaged. And the drive-table glue
// that lets the engine scan it under a drive letter.
#pragma once

#include "support/engine_calls.h"
#include "support/recovery_state.h"

#include "core/tables.h"
#include "exfat/exfat_engine.h"
#include "exfat/exfat_layout.h"
#include "volume/source.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kv::test {

// A date-time in exFAT's packed form (two-second steps).
constexpr std::uint32_t ExfatStamp(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                                      (minute << 5) | (second / 2));
}

struct ExfatSet {
    std::u16string Name;
    std::uint16_t Attributes = 0x20;
    bool Deleted = true;
    std::uint32_t First = 0;
    std::uint64_t Size = 0;
    std::uint64_t Valid = ~0ULL; // valid data length; ~0 = Size
    bool NoFatChain = true;
    std::uint32_t Created = ExfatStamp(2020, 5, 6, 7, 8, 10);
    std::uint32_t Modified = ExfatStamp(2021, 6, 7, 8, 9, 10);
    std::uint8_t Modified10ms = 0, ModifiedUtc = 0;
    bool BreakChecksum = false;
    int SecondaryCountDelta = 0; // added to the true count after the checksum is made
    bool WrongHash = false;
};

inline ExfatSet ExFile(std::u16string name, std::uint32_t first, std::uint64_t size, bool deleted = true) {
    ExfatSet s;
    s.Name = std::move(name);
    s.First = first;
    s.Size = size;
    s.Deleted = deleted;
    return s;
}
inline ExfatSet ExDir(std::u16string name, std::uint32_t first, std::uint64_t size, bool deleted = false) {
    ExfatSet s = ExFile(std::move(name), first, size, deleted);
    s.Attributes = 0x10;
    return s;
}

class ExfatImage {
  public:
    static constexpr std::uint32_t kBitmap = 2, kUpcase = 3, kRoot = 4;

    explicit ExfatImage(std::uint32_t clusters = 256, unsigned bpsShift = 9, unsigned spcShift = 3)
        : bps_(1u << bpsShift), spc_(1u << spcShift) {
        cb_ = bps_ * spc_;
        fatOffset_ = 32;
        fatLength_ = ((clusters + 2) * 4 + bps_ - 1) / bps_;
        heap_ = fatOffset_ + fatLength_ + 8;
        const std::uint64_t sectors = heap_ + std::uint64_t{clusters} * spc_;
        Bytes.assign(sectors * bps_, 0);
        std::uint8_t* b = Bytes.data();
        b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
        std::memcpy(b + 3, "EXFAT   ", 8);
        Put64(72, sectors);
        Put32(80, fatOffset_);
        Put32(84, fatLength_);
        Put32(88, heap_);
        Put32(92, clusters);
        Put32(96, kRoot);
        Put16(104, 0x0100);
        b[108] = static_cast<std::uint8_t>(bpsShift);
        b[109] = static_cast<std::uint8_t>(spcShift);
        b[110] = 1;
        b[510] = 0x55, b[511] = 0xAA;
        Put32(FatAt(0), 0xFFFFFFF8);
        Put32(FatAt(1), 0xFFFFFFFF);
        for (std::uint32_t c : {kBitmap, kUpcase, kRoot}) {
            Use(c);
            Put32(FatAt(c), 0xFFFFFFFF);
        }
        // Up-case table: a..z to A..Z, everything else to itself.
        std::vector<std::uint16_t> up = {0xFFFF, 'a'};
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            up.push_back(c);
        up.push_back(0xFFFF);
        up.push_back(static_cast<std::uint16_t>(65536 - 'z' - 1));
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < up.size(); ++i) {
            Put16(Cluster(kUpcase) + 2 * i, up[i]);
            for (int k = 0; k < 2; ++k)
                sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + Bytes[Cluster(kUpcase) + 2 * i + k];
        }
        upcaseLength_ = up.size() * 2;
        const std::uint64_t r = Cluster(kRoot);
        Bytes[r] = 0x81;
        Put32(r + 20, kBitmap);
        Put64(r + 24, (clusters + 7) / 8);
        Bytes[r + 32] = 0x82;
        Put32(r + 36, sum);
        Put32(r + 52, kUpcase);
        Put64(r + 56, upcaseLength_);
        cursor_[kRoot] = 64;
        upcase_.resize(65536);
        for (std::size_t i = 0; i < upcase_.size(); ++i)
            upcase_[i] = static_cast<char16_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }

    std::uint32_t ClusterBytes() const { return cb_; }
    std::uint64_t Cluster(std::uint32_t c) const { return (heap_ + std::uint64_t{c - 2} * spc_) * bps_; }
    std::uint64_t FatAt(std::uint32_t c) const { return std::uint64_t{fatOffset_} * bps_ + 4ULL * c; }

    // Marks clusters in use (or free) in the bitmap.
    void Use(std::uint32_t c, bool used = true) {
        std::uint8_t& byte = Bytes[Cluster(kBitmap) + (c - 2) / 8];
        byte = static_cast<std::uint8_t>(used ? byte | (1u << ((c - 2) % 8)) : byte & ~(1u << ((c - 2) % 8)));
    }
    void UseRun(std::uint32_t first, std::uint32_t n, bool used = true) {
        for (std::uint32_t i = 0; i < n; ++i)
            Use(first + i, used);
    }
    // Links clusters in the FAT, the last one ending the chain.
    void Chain(const std::vector<std::uint32_t>& cs) {
        for (std::size_t i = 0; i < cs.size(); ++i)
            Put32(FatAt(cs[i]), i + 1 < cs.size() ? cs[i + 1] : 0xFFFFFFFF);
    }
    void Fill(std::uint32_t c, std::uint8_t value) { std::memset(&Bytes[Cluster(c)], value, cb_); }

    // Writes an entry set at the next free slot of the folder that starts at `dir` (a folder runs on
    // into the clusters after its first); returns the byte offset of its File entry.
    std::uint64_t Add(std::uint32_t dir, const ExfatSet& s) {
        const std::size_t nameEntries = (s.Name.size() + 14) / 15;
        const std::size_t count = 1 + nameEntries;
        std::vector<std::uint8_t> e((1 + count) * 32, 0);
        e[0] = 0x85;
        e[1] = static_cast<std::uint8_t>(count);
        Le(e, 4, s.Attributes, 2);
        Le(e, 8, s.Created, 4);
        Le(e, 12, s.Modified, 4);
        Le(e, 16, s.Modified, 4);
        e[21] = s.Modified10ms;
        e[23] = s.ModifiedUtc;
        e[32] = 0xC0;
        e[33] = static_cast<std::uint8_t>(0x01 | (s.NoFatChain ? 0x02 : 0));
        e[35] = static_cast<std::uint8_t>(s.Name.size());
        Le(e, 36, exfat::NameHash(s.Name, upcase_) ^ (s.WrongHash ? 0x5555 : 0), 2);
        Le(e, 40, s.Valid == ~0ULL ? s.Size : s.Valid, 8);
        Le(e, 52, s.First, 4);
        Le(e, 56, s.Size, 8);
        for (std::size_t i = 0; i < nameEntries; ++i) {
            e[(2 + i) * 32] = 0xC1;
            for (std::size_t k = 0; k < 15 && i * 15 + k < s.Name.size(); ++k)
                Le(e, (2 + i) * 32 + 2 + 2 * k, s.Name[i * 15 + k], 2);
        }
        Le(e, 2, exfat::EntrySetChecksum(e) ^ (s.BreakChecksum ? 1 : 0), 2);
        e[1] = static_cast<std::uint8_t>(count + s.SecondaryCountDelta);
        if (s.Deleted)
            for (std::size_t i = 0; i < e.size(); i += 32)
                e[i] &= 0x7F;
        const std::uint64_t at = Cluster(dir) + cursor_[dir];
        std::memcpy(&Bytes[at], e.data(), e.size());
        cursor_[dir] += static_cast<std::uint32_t>(e.size());
        return at;
    }
    // Puts the boot checksum in place; call when the boot sector is final.
    std::vector<std::uint8_t> Finish() {
        const std::uint32_t sum = exfat::BootChecksum(core::Bytes(Bytes.data(), 11 * bps_), bps_);
        for (std::uint32_t i = 0; i < bps_; i += 4)
            Put32(11 * bps_ + i, sum);
        // The backup region is a copy of the main one.
        std::memcpy(&Bytes[12 * bps_], Bytes.data(), 12 * bps_);
        return Bytes;
    }

    void Put16(std::uint64_t at, std::uint64_t v) { Le(Bytes, at, v, 2); }
    void Put32(std::uint64_t at, std::uint64_t v) { Le(Bytes, at, v, 4); }
    void Put64(std::uint64_t at, std::uint64_t v) { Le(Bytes, at, v, 8); }

    std::vector<std::uint8_t> Bytes;

  private:
    static void Le(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t bps_, spc_, cb_;
    std::uint32_t fatOffset_, fatLength_, heap_;
    std::uint64_t upcaseLength_ = 0;
    std::map<std::uint32_t, std::uint32_t> cursor_;
    std::vector<char16_t> upcase_;
};

// exFAT drives attached for one test.
class ExfatDrives : public KindDrives {
  public:
    ExfatDrives() : KindDrives(core::kFsExfat) {}
};

// The exFAT engine's scan of a drive (the one attached last unless told), as the scan driver runs it.
inline bool ScanExfat(std::int32_t drive = LastDrive()) {
    return ScanWith(exfat::ExfatEngine(), drive);
}
// The undelete code of extracting one record alone.
inline int ExtractExfat(const core::TDeletedFile& rec, std::ostream& out,
                        core::EngineResult* full = nullptr) {
    return ExtractWith(exfat::ExfatEngine(), rec, out, full);
}
// The space figures of a volume.
inline std::optional<volume::VolumeSpace> ExfatSpace(char letter) {
    int error = 0;
    auto v = volume::Volume::Open(letter, error);
    return v ? exfat::ReadExfatSpace(*v) : std::nullopt;
}

} // namespace kv::test
