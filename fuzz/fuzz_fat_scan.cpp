// The FAT engine over an in-memory volume: boot sector, tables, the directory and long-name walk,
// deleted folders, quality, the conflict pass and the copy. It must end, never crash, never read
// outside the volume and never copy more than a record's size.
#include "fat/fat_engine.h"
#include "fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks FAT12/16 or FAT32; the rest is the volume.
    if (size < 1) return 0;
    const std::uint8_t kind = data[0] & 1 ? kv::core::kFsFat32 : kv::core::kFsFat;
    kv::fuzz::ScanAndCopy(kv::fat::FatEngine(kind), kind, data + 1, size - 1, 16,
                          [] { kv::fat::ResolveClusterConflicts(0); });
    return 0;
}
