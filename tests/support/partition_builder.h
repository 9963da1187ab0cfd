// Partitioned disk images built in memory: MBR with primaries and an extended chain of logical
// partitions, and GPT (protective MBR, primary and backup headers and entry arrays with their
// CRCs), in 512- or 4096-byte sectors. Partitions get a boot sector that names a file system.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kv::test {

class DiskImage {
  public:
    DiskImage(std::uint64_t sectors, std::uint32_t sectorSize = 512)
        : Bytes(sectors * sectorSize, 0), ss_(sectorSize) {}

    std::uint32_t SectorSize() const { return ss_; }
    std::uint64_t Sectors() const { return Bytes.size() / ss_; }

    // A boot sector at `lba` that names a file system: "exfat", "ntfs", "fat32", "fat16", or
    // anything else for none.
    void BootSector(std::uint64_t lba, const std::string& fs) {
        std::uint8_t* b = &Bytes[lba * ss_];
        std::memset(b, 0, 512);
        b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
        if (fs == "exfat") std::memcpy(b + 3, "EXFAT   ", 8);
        if (fs == "ntfs") std::memcpy(b + 3, "NTFS    ", 8);
        if (fs == "fat32" || fs == "fat16") {
            std::memcpy(b + 3, "MSWIN4.1", 8);
            Put(b + 11, 512, 2);
            b[13] = 8;
            Put(b + 14, 32, 2);
            b[16] = 2;
            std::memcpy(b + (fs == "fat32" ? 82 : 54), fs == "fat32" ? "FAT32   " : "FAT16   ", 8);
        }
        b[510] = 0x55, b[511] = 0xAA;
    }

    // An MBR partition entry in slot 0..3 of the sector at `lba` (the MBR or an EBR).
    void MbrEntry(std::uint64_t lba, int slot, std::uint8_t type, std::uint64_t start, std::uint64_t count) {
        std::uint8_t* e = &Bytes[lba * ss_ + 446 + 16 * slot];
        e[4] = type;
        Put(e + 8, start, 4);
        Put(e + 12, count, 4);
        Bytes[lba * ss_ + 510] = 0x55;
        Bytes[lba * ss_ + 511] = 0xAA;
    }

    struct GptPart {
        std::uint64_t First, Last; // LBAs, inclusive
    };
    // A GPT with its protective MBR, both headers and both entry arrays (128 entries of 128 bytes).
    void Gpt(const std::vector<GptPart>& parts) {
        const std::uint64_t last = Sectors() - 1;
        MbrEntry(0, 0, 0xEE, 1, std::min<std::uint64_t>(last, 0xFFFFFFFF));
        std::vector<std::uint8_t> entries(128 * 128, 0);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::uint8_t* e = &entries[i * 128];
            static const std::uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                        0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
            std::memcpy(e, kBasicData, 16);
            e[16] = static_cast<std::uint8_t>(i + 1); // unique GUID
            Put(e + 32, parts[i].First, 8);
            Put(e + 40, parts[i].Last, 8);
        }
        const std::uint64_t entrySectors = entries.size() / ss_;
        const auto entriesCrc =
            static_cast<std::uint32_t>(crc32(0, entries.data(), static_cast<uInt>(entries.size())));
        std::memcpy(&Bytes[2 * ss_], entries.data(), entries.size());
        std::memcpy(&Bytes[(last - entrySectors) * ss_], entries.data(), entries.size());
        Header(1, last, 2, entriesCrc);
        Header(last, 1, last - entrySectors, entriesCrc);
    }
    std::uint64_t GptFirstUsable() const { return 2 + 128 * 128 / ss_; }
    std::uint64_t GptLastUsable() const { return Sectors() - 2 - 128 * 128 / ss_; }

    static void Put(std::uint8_t* p, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t> Bytes;

  private:
    void Header(std::uint64_t at, std::uint64_t other, std::uint64_t entriesLba, std::uint32_t entriesCrc) {
        std::uint8_t* h = &Bytes[at * ss_];
        std::memcpy(h, "EFI PART", 8);
        Put(h + 8, 0x00010000, 4);
        Put(h + 12, 92, 4);
        Put(h + 24, at, 8);
        Put(h + 32, other, 8);
        Put(h + 40, GptFirstUsable(), 8);
        Put(h + 48, GptLastUsable(), 8);
        h[56] = 0x42; // disk GUID
        Put(h + 72, entriesLba, 8);
        Put(h + 80, 128, 4);
        Put(h + 84, 128, 4);
        Put(h + 88, entriesCrc, 4);
        Put(h + 16, 0, 4);
        Put(h + 16, crc32(0, h, 92), 4);
    }
    std::uint32_t ss_;
};

} // namespace kv::test
