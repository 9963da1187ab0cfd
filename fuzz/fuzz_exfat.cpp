// The exFAT engine over hostile volumes: a sound boot region (the geometry checks have their own
// tests) followed by arbitrary bytes for the FAT, the bitmap, the up-case table and every folder.
// Each found record is then extracted, so the cluster rules run over the same damage.
#include "core/tables.h"
#include "exfat/exfat_engine.h"
#include "support/exfat_builder.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

namespace {
// 512-byte clusters, 96 of them: the whole volume is 60 KiB, so inputs reach every structure.
const std::vector<std::uint8_t>& Base() {
    static const std::vector<std::uint8_t> base = [] {
        kv::test::ExfatImage img(96, 9, 0);
        img.Add(kv::test::ExfatImage::kRoot, kv::test::ExFile(u"seed.txt", 10, 700));
        return img.Finish();
    }();
    return base;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> volume = Base();
    // The input is a list of patches (two bytes of position, one of value) to everything after the
    // two boot regions, so that a short input can reach the FAT, the bitmap, the up-case table and
    // the entry sets of the root alike.
    const std::size_t from = 24 * 512;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::size_t at =
            from + static_cast<std::size_t>(data[i] | data[i + 1] << 8) % (volume.size() - from);
        volume[at] = data[i + 2];
    }
    kv::test::ExfatDrives drives;
    drives.Attach('c', std::move(volume));
    kv::test::ScanExfat();
    for (std::int32_t i = 0; i < kv::core::FileCount; ++i) {
        std::stringstream out;
        kv::test::ExtractExfat(kv::core::FileTable[i], out);
        if (out.str().size() > static_cast<std::size_t>(kv::core::FileTable[i].Size)) __builtin_trap();
    }
    return 0;
}
