// PNG through libpng's simplified reader (which inflates with zlib).
#include "preview/images.h"

#include <png.h>

#include <cstring>

namespace kv::preview {

bool DecodePng(std::span<const std::uint8_t> data, QImage& image) {
    image = QImage();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return false;
    if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide || png.height > kMaxImageSide ||
        static_cast<std::int64_t>(png.width) * png.height > kMaxImagePixels) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    QImage out(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_RGBA8888);
    if (out.isNull()) {
        png_image_free(&png);
        return false;
    }
    // Decoded straight into the image's rows: the pixels are held once.
    if (!png_image_finish_read(&png, nullptr, out.bits(), static_cast<png_int_32>(out.bytesPerLine()),
                               nullptr)) {
        png_image_free(&png);
        return false;
    }
    // A warning means the reader patched something up (a bad CRC, data cut short): not a picture
    // the file really holds.
    if (png.warning_or_error != 0) return false;
    image = std::move(out);
    return true;
}

} // namespace kv::preview
