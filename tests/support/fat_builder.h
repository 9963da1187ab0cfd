// A small FAT12/16/32 volume built in memory, and the drive-table glue that lets the FAT
// engine scan it under a drive letter. FAT12 or FAT16 follows from the cluster count, as the
// engine decides it (fewer than 4087 data clusters: FAT12).
#pragma once

#include "support/engine_calls.h"
#include "support/recovery_state.h"

#include "core/tables.h"
#include "fat/fat_engine.h"
#include "volume/source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

struct FatParams {
    bool Fat32 = false;
    std::uint16_t BytesPerSector = 512;
    std::uint8_t SectorsPerCluster = 1;
    std::uint16_t ReservedSectors = 1;
    std::uint8_t FatCount = 2;
    std::uint16_t RootEntries = 32; // FAT12/16 only
    std::uint32_t TotalSectors = 200;
};

constexpr std::uint16_t FatDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t FatTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

struct DirEntry {
    std::string Name;        // "REPORT.DOC", "." or ".."; packed into the 8.3 fields
    std::u16string LongName; // when set, a long-name group is written before the short entry
    std::uint8_t Attr = 0x20;
    bool Deleted = false; // 0xE5 in byte 0 of every entry of the group
    std::uint32_t Cluster = 0;
    std::uint32_t Size = 0;
    std::uint16_t ModDate = FatDate(2004, 2, 14), ModTime = FatTime(12, 0, 0);
    std::uint16_t CreateDate = FatDate(2004, 2, 14), CreateTime = FatTime(11, 0, 0);
    std::uint8_t CaseFlags = 0;   // byte 12: 0x08 base in lower case, 0x10 extension in lower case
    std::uint8_t CreateTenMs = 0; // byte 13
};

inline DirEntry Dir(std::string name, std::uint32_t cluster, bool deleted = false) {
    DirEntry e;
    e.Name = std::move(name);
    e.Attr = 0x10;
    e.Cluster = cluster;
    e.Deleted = deleted;
    return e;
}
inline DirEntry File(std::string name, std::uint32_t cluster, std::uint32_t size, bool deleted = true) {
    DirEntry e;
    e.Name = std::move(name);
    e.Cluster = cluster;
    e.Size = size;
    e.Deleted = deleted;
    return e;
}

class FatImage {
  public:
    explicit FatImage(const FatParams& p) : p_(p) {
        const std::uint32_t bps = p.BytesPerSector, spc = p.SectorsPerCluster;
        rootSectors_ = p.Fat32 ? 0 : (p.RootEntries * 32u + bps - 1) / bps;
        // Size the table for the largest cluster count the volume could have; the real count
        // (after the tables) is never larger, nor is its entry width.
        const std::uint32_t maxClusters = (p.TotalSectors - p.ReservedSectors - rootSectors_) / spc;
        const std::uint32_t guessWidth = p.Fat32 ? 32 : maxClusters < 4087 ? 12 : 16;
        spf_ = ((maxClusters + 2) * guessWidth / 8 + 1 + bps - 1) / bps;
        dataStart_ = p.ReservedSectors + p.FatCount * spf_ + rootSectors_;
        clusters_ = (p.TotalSectors - dataStart_) / spc;
        width_ = p.Fat32 ? 32 : clusters_ < 4087 ? 12 : 16;
        Bytes.assign(static_cast<std::size_t>(p.TotalSectors) * bps, 0);
        WriteBoot();
        SetFat(0, 0x0FFFFFF8);
        SetFat(1, EndMark());
        if (p.Fat32) SetFat(2, EndMark()); // the root directory
    }

    std::uint32_t ClusterBytes() const { return p_.BytesPerSector * p_.SectorsPerCluster; }
    std::uint32_t DataClusters() const { return clusters_; }
    std::uint32_t ClusterLimit() const { return clusters_ + 2; }
    int FatWidth() const { return width_; }
    std::uint8_t Kind() const { return p_.Fat32 ? core::kFsFat32 : core::kFsFat; }
    // The root directory as a directory argument: 0 (the fixed region) or cluster 2 on FAT32.
    std::uint32_t Root() const { return p_.Fat32 ? 2 : 0; }
    std::uint32_t EndMark() const { return width_ == 32 ? 0x0FFFFFFF : width_ == 16 ? 0xFFFF : 0xFFF; }
    std::size_t ClusterOffset(std::uint32_t c) const {
        return (static_cast<std::size_t>(dataStart_) +
                static_cast<std::size_t>(c - 2) * p_.SectorsPerCluster) *
               p_.BytesPerSector;
    }

    void SetFat(std::uint32_t c, std::uint32_t v) {
        for (std::uint32_t f = 0; f < p_.FatCount; ++f) {
            std::uint8_t* t =
                Bytes.data() + (p_.ReservedSectors + static_cast<std::size_t>(f) * spf_) * p_.BytesPerSector;
            if (width_ == 12) {
                std::uint8_t* e = t + c * 3 / 2;
                if (c & 1) {
                    e[0] = static_cast<std::uint8_t>((e[0] & 0x0F) | (v & 0x0F) << 4);
                    e[1] = static_cast<std::uint8_t>(v >> 4);
                } else {
                    e[0] = static_cast<std::uint8_t>(v);
                    e[1] = static_cast<std::uint8_t>((e[1] & 0xF0) | (v >> 8 & 0x0F));
                }
            } else {
                Put(t + static_cast<std::size_t>(c) * width_ / 8, v, width_ / 8);
            }
        }
    }
    std::uint32_t Fat(std::uint32_t c) const {
        const std::uint8_t* t =
            Bytes.data() + static_cast<std::size_t>(p_.ReservedSectors) * p_.BytesPerSector;
        if (width_ == 12) {
            const std::uint8_t* e = t + c * 3 / 2;
            const std::uint32_t v = e[0] | e[1] << 8;
            return c & 1 ? v >> 4 : v & 0xFFF;
        }
        std::uint32_t v = 0;
        for (int i = width_ / 8 - 1; i >= 0; --i)
            v = v << 8 | t[static_cast<std::size_t>(c) * width_ / 8 + i];
        return v;
    }
    // Links the clusters in order and ends the chain.
    void Chain(std::initializer_list<std::uint32_t> clusters) {
        const std::uint32_t* c = clusters.begin();
        for (std::size_t i = 0; i < clusters.size(); ++i)
            SetFat(c[i], i + 1 < clusters.size() ? c[i + 1] : EndMark());
    }

    std::uint8_t* ClusterData(std::uint32_t c) { return Bytes.data() + ClusterOffset(c); }
    // Fills a cluster with bytes that name it, so that extracted data shows where it came from.
    void Stamp(std::uint32_t c) {
        for (std::uint32_t i = 0; i < ClusterBytes(); ++i)
            ClusterData(c)[i] = static_cast<std::uint8_t>(c * 31 + i / 7);
    }

    // The 32 bytes of slot `index` of the directory starting at `dir`, following its chain.
    std::uint8_t* Slot(std::uint32_t dir, std::uint32_t index) {
        if (!p_.Fat32 && dir == 0) {
            if (index >= p_.RootEntries) throw std::out_of_range("root directory full");
            return Bytes.data() +
                   static_cast<std::size_t>(p_.ReservedSectors + p_.FatCount * spf_) * p_.BytesPerSector +
                   index * 32u;
        }
        const std::uint32_t perCluster = ClusterBytes() / 32;
        for (; index >= perCluster; index -= perCluster) {
            dir = Fat(dir);
            if (dir < 2 || dir >= ClusterLimit()) throw std::out_of_range("directory chain too short");
        }
        return ClusterData(dir) + index * 32u;
    }

    // Writes `e` (and its long-name group) at the next free slots of `dir`; returns the short entry.
    std::uint8_t* Add(std::uint32_t dir, const DirEntry& e) {
        std::uint32_t& next = cursor_[dir];
        const std::string packed = Packed(e.Name);
        const std::size_t parts = (e.LongName.size() + 12) / 13;
        for (std::size_t k = parts; k > 0; --k) {
            std::uint8_t* s = Slot(dir, next++);
            s[0] = static_cast<std::uint8_t>(k | (k == parts ? 0x40 : 0));
            if (e.Deleted) s[0] = 0xE5;
            s[11] = 0x0F;
            s[13] = Checksum(packed);
            static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (std::size_t i = 0; i < 13; ++i) {
                const std::size_t at = (k - 1) * 13 + i;
                const char16_t ch = at < e.LongName.size()    ? e.LongName[at]
                                    : at == e.LongName.size() ? 0
                                                              : 0xFFFF;
                Put(s + kAt[i], ch, 2);
            }
        }
        std::uint8_t* s = Slot(dir, next++);
        std::copy(packed.begin(), packed.end(), s);
        if (e.Deleted) s[0] = 0xE5;
        s[11] = e.Attr;
        s[12] = e.CaseFlags;
        s[13] = e.CreateTenMs;
        Put(s + 14, e.CreateTime, 2);
        Put(s + 16, e.CreateDate, 2);
        Put(s + 20, e.Cluster >> 16, 2);
        Put(s + 22, e.ModTime, 2);
        Put(s + 24, e.ModDate, 2);
        Put(s + 26, e.Cluster & 0xFFFF, 2);
        Put(s + 28, e.Size, 4);
        return s;
    }
    // The "." and ".." entries that open every subdirectory.
    void AddDots(std::uint32_t dir, std::uint32_t parent) {
        Add(dir, Dir(".", dir));
        Add(dir, Dir("..", parent == Root() ? 0 : parent));
    }

    std::uint32_t FreeClusters() const {
        std::uint32_t n = 0;
        for (std::uint32_t c = 2; c < ClusterLimit(); ++c)
            n += Fat(c) == 0;
        return n;
    }

    std::vector<std::uint8_t> Bytes;

  private:
    static void Put(std::uint8_t* p, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static std::string Packed(std::string_view name) {
        std::string r(11, ' ');
        if (name == "." || name == "..") return r.replace(0, name.size(), name);
        const auto dot = name.find('.');
        const std::string_view base = name.substr(0, dot);
        const std::string_view ext =
            dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
        if (base.size() > 8 || ext.size() > 3) throw std::invalid_argument("not an 8.3 name");
        r.replace(0, base.size(), base);
        return r.replace(8, ext.size(), ext);
    }
    static std::uint8_t Checksum(const std::string& packed) {
        std::uint8_t sum = 0;
        for (char c : packed)
            sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
        return sum;
    }
    void WriteBoot() {
        std::uint8_t* b = Bytes.data();
        const std::string oem = "KVTEST  ";
        b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
        std::copy(oem.begin(), oem.end(), b + 3);
        Put(b + 11, p_.BytesPerSector, 2);
        b[13] = p_.SectorsPerCluster;
        Put(b + 14, p_.ReservedSectors, 2);
        b[16] = p_.FatCount;
        Put(b + 17, p_.Fat32 ? 0 : p_.RootEntries, 2);
        Put(b + 19, !p_.Fat32 && p_.TotalSectors < 0x10000 ? p_.TotalSectors : 0, 2);
        b[21] = 0xF8;
        Put(b + 24, 63, 2);
        Put(b + 26, 255, 2);
        Put(b + 32, p_.Fat32 || p_.TotalSectors >= 0x10000 ? p_.TotalSectors : 0, 4);
        std::size_t ext = 36; // the extended boot record: signature 0x29 and the type label
        if (p_.Fat32) {
            Put(b + 36, spf_, 4);
            Put(b + 44, 2, 4);
            // An FS information sector needs a reserved sector of its own; its counts say "unknown".
            const bool info = p_.ReservedSectors >= 2;
            Put(b + 48, info ? 1 : 0, 2);
            if (info) {
                std::uint8_t* f = b + p_.BytesPerSector;
                Put(f, 0x41615252, 4);
                Put(f + 484, 0x61417272, 4);
                Put(f + 488, 0xFFFFFFFF, 4);
                Put(f + 492, 0xFFFFFFFF, 4);
                Put(f + 508, 0xAA550000, 4);
            }
            ext = 64;
        } else {
            Put(b + 22, spf_, 2);
        }
        b[ext] = 0x80;
        b[ext + 2] = 0x29;
        const std::string label = "NO NAME    ";
        const std::string type = width_ == 32 ? "FAT32   " : width_ == 16 ? "FAT16   " : "FAT12   ";
        std::copy(label.begin(), label.end(), b + ext + 7);
        std::copy(type.begin(), type.end(), b + ext + 18);
        b[510] = 0x55, b[511] = 0xAA;
    }

    FatParams p_;
    std::uint32_t rootSectors_ = 0, spf_ = 0, dataStart_ = 0, clusters_ = 0;
    int width_ = 12;
    std::map<std::uint32_t, std::uint32_t> cursor_;
};

// Drives attached for one test; everything the engine left in the tables goes with them.
class FatDrives {
  public:
    FatDrives() { core::StopRequested = false; }
    ~FatDrives() { ResetRecoveryState(); }
    FatDrives(const FatDrives&) = delete;
    FatDrives& operator=(const FatDrives&) = delete;

    // Attaches a copy of the image as `letter` and makes it the current drive; returns its index.
    std::int32_t Attach(char letter, const FatImage& img) {
        volume::AttachMemoryVolume(letter, std::make_shared<const std::vector<std::uint8_t>>(img.Bytes));
        core::TDriveInfo d;
        d.Letter = letter;
        d.FsKind = img.Kind();
        d.ClusterSize = static_cast<std::int32_t>(img.ClusterBytes());
        d.TotalBytes = static_cast<std::int64_t>(img.DataClusters()) * img.ClusterBytes();
        d.FreeBytes = static_cast<std::int64_t>(img.FreeClusters()) * img.ClusterBytes();
        d.SizeMB = static_cast<double>(d.TotalBytes) / (1 << 20);
        d.Ticked = true;
        core::DriveTable.push_back(std::move(d));
        return LastDrive();
    }
};

// The FAT engine's scan of a drive (the one attached last unless told), as the scan driver runs it.
inline bool ScanFat(std::int32_t drive = LastDrive()) {
    return ScanWith(fat::FatEngine(core::DriveTable[static_cast<std::size_t>(drive)].FsKind), drive);
}
// The undelete code of extracting one record alone.
inline int ExtractFat(const core::TDeletedFile& rec, std::ostream& out, core::EngineResult* full = nullptr) {
    return ExtractWith(fat::FatEngine(rec.FsKind), rec, out, full);
}
// The space figures of a volume.
inline std::optional<volume::VolumeSpace> FatSpace(char letter, std::uint8_t kind) {
    int error = 0;
    auto v = volume::Volume::Open(letter, error);
    return v ? fat::ReadFatSpace(*v, kind) : std::nullopt;
}

// What a test usually checks of a record.
struct Found {
    std::string Name, Path;
    std::int64_t Size;
    int Quality;
    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Found& f) {
        return o << f.Path << f.Name << " size " << f.Size << " quality " << f.Quality;
    }
};
inline std::vector<Found> FoundFiles() {
    std::vector<Found> r;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& f = core::FileTable[i];
        r.push_back({std::string(core::Text(f.Name)), std::string(core::Text(f.Path)), f.Size, f.Quality});
    }
    return r;
}

} // namespace kv::test
