// The JPEG decoder over arbitrary bytes: it must refuse or decode, never crash,
// hang or allocate without bound.
#include "preview/images.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The detector's segment walk too: it reads the same untrusted lengths.
    kv::preview::HasBaselineFrame({data, size});
    QImage image;
    const bool ok = kv::preview::DecodeJpeg({data, size}, image, 300); // as the preview decodes
    if (ok && (image.isNull() || image.width() > kv::preview::kMaxImageSide)) __builtin_trap();
    return 0;
}
