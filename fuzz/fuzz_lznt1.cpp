// LZNT1 over arbitrary bytes into one 64 KiB unit: no read or write may leave its buffer.
#include "ntfs/lznt1.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(16 * 4096, 0);
    const kv::ntfs::Lznt1Result r = kv::ntfs::DecompressLznt1({data, size}, out);
    if (r.Produced > out.size()) __builtin_trap();
    return 0;
}
