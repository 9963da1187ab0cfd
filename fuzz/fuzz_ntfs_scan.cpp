// The NTFS engine over an in-memory volume: boot sector, MFT, every record, the path rebuild, the
// cluster bitmap, the recycle bins and the copy. It must end, never crash, never read outside the
// volume and never copy more than a record's size.
#include "fuzz_volume.h"
#include "ntfs/ntfs_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::ScanAndCopy(kv::ntfs::NtfsEngine(), kv::core::kFsNtfs, data, size, 16, [] {});
    return 0;
}
