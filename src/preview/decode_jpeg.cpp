// JPEG through libjpeg-turbo. Its "corrupt data" warnings (data cut short, a bad Huffman code)
// end the decode as errors: libjpeg would otherwise fill the rest with grey and call it done.
#include "preview/images.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the warning codes are only defined then.
#include <jerror.h>

namespace kv::preview {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        OnError(cinfo);
    default:
        break;
    }
}

void Silent(j_common_ptr) {}

// The decode itself, kept apart from any C++ object with a destructor because of longjmp.
bool Decode(jpeg_decompress_struct& cinfo, ErrorManager& err, std::span<const std::uint8_t> data,
            int longSide, QImage*& out) {
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxImageSide ||
        cinfo.image_height > kMaxImageSide ||
        static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height > kMaxImagePixels)
        return false;
    // The preview shows at most 300 pixels a side: libjpeg can skip most of the work by scaling
    // in the transform, as long as the result stays at least that long.
    const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    unsigned denom = 1;
    while (longSide > 0 && denom < 8 && longer / (denom * 2) >= static_cast<unsigned>(longSide))
        denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    cinfo.out_color_space = JCS_EXT_BGRX; // the byte order of QImage::Format_RGB32 on little-endian
    jpeg_start_decompress(&cinfo);
    out = new QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                     QImage::Format_RGB32);
    if (out->isNull()) return false;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

bool DecodeJpeg(std::span<const std::uint8_t> data, QImage& image, int longSide, QSize* size) {
    image = QImage();
    if (size) *size = QSize();
    if (data.empty()) return false;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.pub.output_message = Silent;
    QImage* out = nullptr;
    const bool ok = Decode(cinfo, err, data, longSide, out);
    if (ok && size) *size = QSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    jpeg_destroy_decompress(&cinfo);
    if (ok && out) image = std::move(*out);
    delete out;
    return ok && !image.isNull();
}

} // namespace kv::preview
