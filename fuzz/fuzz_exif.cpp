// The EXIF reader over arbitrary bytes (taken as a JPEG file): offsets, counts and lengths are
// all hostile here.
#include "preview/exif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::preview::TExif exif;
    exif.ReadFromStream({data, size});
    // A field can never hold more bytes than the data.
    if (exif.ImageDescription.size() > size || exif.Make.size() > size) __builtin_trap();
    return 0;
}
