// BMP: the header is checked here (sizes, bit depth, the pixel data really in the file), then
// Qt's reader converts the pixels. Qt's reader alone would show a file cut short as a picture
// with a blank tail.
#include "preview/images.h"

#include "core/bytes.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdlib>

namespace kv::preview {

bool DecodeBmp(std::span<const std::uint8_t> data, QImage& image) {
    using core::ReadLe;
    image = QImage();
    if (data.size() < 14 || data[0] != 'B' || data[1] != 'M') return false;
    const auto offBits = ReadLe<std::uint32_t>(data, 10);
    const auto headerSize = ReadLe<std::uint32_t>(data, 14);
    if (!offBits || !headerSize) return false;
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0, sizeImage = 0;
    if (*headerSize == 12) {
        const auto w = ReadLe<std::int16_t>(data, 18), h = ReadLe<std::int16_t>(data, 20);
        const auto b = ReadLe<std::uint16_t>(data, 24);
        if (!w || !h || !b) return false;
        width = *w, height = *h, bpp = *b;
    } else if (*headerSize >= 40 && *headerSize <= 124) {
        const auto w = ReadLe<std::int32_t>(data, 18), h = ReadLe<std::int32_t>(data, 22);
        const auto b = ReadLe<std::uint16_t>(data, 28);
        const auto c = ReadLe<std::uint32_t>(data, 30), s = ReadLe<std::uint32_t>(data, 34);
        if (!w || !h || !b || !c || !s) return false;
        width = *w, height = *h, bpp = *b, compression = *c, sizeImage = *s;
    } else {
        return false;
    }
    height = std::llabs(height); // negative: rows stored top-down
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (*offBits >= data.size()) return false;
    const std::uint64_t available = data.size() - *offBits;
    switch (compression) {
    case 0: // plain rows
    case 3: // bit fields
    {
        const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
        if (stride * static_cast<std::uint64_t>(height) > available) return false;
        break;
    }
    case 1: // RLE8
    case 2: // RLE4
        if (sizeImage == 0 || sizeImage > available) return false;
        break;
    default:
        return false;
    }
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage out;
    if (!reader.read(&out) || out.isNull()) return false;
    if (out.width() != width || out.height() != height) return false;
    image = std::move(out);
    return true;
}

} // namespace kv::preview
