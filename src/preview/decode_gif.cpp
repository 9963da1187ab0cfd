// GIF through giflib: the first frame, drawn on the logical screen. Only that frame is read, so a
// file of many frames costs no more than one.
#include "preview/images.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv::preview {

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    if (len <= 0) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(len), r->data.size() - r->pos);
    std::memcpy(buf, r->data.data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

bool FitsLimits(std::int64_t w, std::int64_t h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

} // namespace

bool DecodeGif(std::span<const std::uint8_t> data, QImage& image) {
    image = QImage();
    MemoryReader reader{data};
    int err = 0;
    GifCloser closer{DGifOpen(&reader, ReadFromMemory, &err)};
    GifFileType* gif = closer.gif;
    if (!gif) return false;
    if (!FitsLimits(gif->SWidth, gif->SHeight)) return false;

    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false; // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
            while (ext) {
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        break;
    }

    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return false;
    // The frame is decoded whole even where it leaves the screen, so its size is bounded too.
    if (!FitsLimits(desc.Width, desc.Height) || desc.Left < 0 || desc.Top < 0) return false;

    QImage out(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
    if (out.isNull()) return false;
    out.fill(Qt::white);
    std::vector<GifPixelType> row(static_cast<std::size_t>(desc.Width));
    auto putRow = [&](int y) {
        const int sy = desc.Top + y;
        if (sy >= gif->SHeight) return;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(sy));
        for (int x = 0; x < desc.Width; ++x) {
            const int sx = desc.Left + x;
            if (sx >= gif->SWidth) break;
            const int index = row[static_cast<std::size_t>(x)];
            if (index == transparent) continue;
            if (index >= map->ColorCount) {
                dst[sx] = qRgb(0, 0, 0);
                continue;
            }
            const GifColorType c = map->Colors[index];
            dst[sx] = qRgb(c.Red, c.Green, c.Blue);
        }
    };
    if (desc.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
                if (DGifGetLine(gif, row.data(), desc.Width) == GIF_ERROR) return false;
                putRow(y);
            }
    } else {
        for (int y = 0; y < desc.Height; ++y) {
            if (DGifGetLine(gif, row.data(), desc.Width) == GIF_ERROR) return false;
            putRow(y);
        }
    }
    image = std::move(out);
    return true;
}

} // namespace kv::preview
