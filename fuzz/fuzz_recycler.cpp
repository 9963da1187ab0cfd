// The recycle bins' files over arbitrary bytes: INFO/INFO2 index files and `$I` files.
#include "recycler/recycle_bin.h"
#include "recycler/recycler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kv::core::Bytes bytes(data, size);
    kv::recycler::TRecycler index;
    index.LoadIndex(bytes);
    for (std::size_t i = 0; i < index.Entries().size(); ++i) {
        (void)index.PathOf(i);
        (void)index.DeletedAt(i);
    }
    (void)index.FormerPath("DC1.TXT");
    (void)index.FormerPath("_C2");
    if (auto info = kv::recycler::ReadRecycleInfo(bytes))
        if (info->Path.empty()) __builtin_trap(); // an empty path is damage, never a result
    return 0;
}
