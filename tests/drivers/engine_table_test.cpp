#include "core/tables.h"
#include "drivers/engines.h"
#include "volume/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace kv::drivers {
namespace {

std::vector<std::uint8_t> Sector0(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> s(512);
    in.read(reinterpret_cast<char*>(s.data()), 512);
    return s;
}

// Each kind has its entry, and a boot sector finds the entry that reads it, or none.
TEST(EngineTable, KindsAndBootSectorsFindTheirEngine) {
    InstallEngines();
    for (std::uint8_t kind : {core::kFsFat, core::kFsFat32, core::kFsNtfs}) {
        ASSERT_NE(volume::EngineFor(kind), nullptr) << int{kind};
        EXPECT_EQ(volume::EngineFor(kind)->Kind(), kind);
    }
    EXPECT_EQ(volume::EngineFor(core::kFsOther), nullptr);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> sector;
        int kind; // -1: none
    };
    std::vector<std::uint8_t> exfat = Sector0(KV_TEST_DATA "/fat12.img");
    std::memcpy(exfat.data() + 3, "EXFAT   ", 8);
    const Case cases[] = {
        {"FAT12", Sector0(KV_TEST_DATA "/fat12.img"), core::kFsFat},
        {"NTFS", Sector0(KV_PUBLIC_DATA "/dftt-07-ntfs-undel/7-ntfs-undel.dd"), core::kFsNtfs},
        {"FAT32", Sector0(KV_PUBLIC_DATA "/dftt-06-fat-undel/6-fat-undel.dd"), -2},
        {"zeros", std::vector<std::uint8_t>(512, 0), -1},
        {"an exFAT name over FAT fields: exFAT's to judge, never FAT's", exfat, core::kFsExfat},
    };
    for (const auto& c : cases) {
        const volume::FsEngine* e = volume::EngineForBootSector(c.sector);
        if (c.kind == -2) { // whichever FAT the image is, a FAT entry reads it
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_TRUE(e->Kind() == core::kFsFat || e->Kind() == core::kFsFat32) << c.what;
        } else if (c.kind < 0) {
            EXPECT_EQ(e, nullptr) << c.what;
        } else {
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_EQ(e->Kind(), c.kind) << c.what;
        }
    }
}

} // namespace
} // namespace kv::drivers
