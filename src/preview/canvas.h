// The bitmap a preview is drawn into, and the drawing helpers the previewers share.
//
// A canvas keeps its own width and height because a side may be 0 while the other is not
// (a 1 x 1000 picture fits to 0 x 300 and then gets its info column); a QImage cannot hold
// such a size. The image is null while either side is 0.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::preview {

// No side of a preview bitmap may exceed this, nor its area kMaxCanvasPixels: a bitmap the
// system could not allocate fails the renderer instead of the process.
constexpr int kMaxCanvasSide = 32767;
constexpr std::int64_t kMaxCanvasPixels = 64LL * 1024 * 1024;

class Canvas {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Resizes, keeping what is drawn at the top left; new area is white. False (and the canvas
    // unchanged) when the size is negative or too large.
    bool SetSize(int width, int height);
    QImage& Image() { return image_; }
    const QImage& Image() const { return image_; }

  private:
    int width_ = 0;
    int height_ = 0;
    QImage image_;
};

// The canvas font of a previewer: the named family (fontconfig picks the metric-compatible
// face when it is missing) at 8 points on a 96 dpi canvas, which is 11 pixels.
QFont CanvasFont(const char* family);

// 8-bit text from a scanned file or an EXIF field as Qt text: UTF-8 when it is valid UTF-8,
// else Latin-1, so every byte shows as something.
QString FromEightBit(std::string_view text);

} // namespace kv::preview
