// The picture previewers: PNG, JPEG, GIF and BMP, each an image scaled into the preview with a
// column of info lines beside it.
#pragma once

#include "preview/preview.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::preview {

// Decoders refuse pictures of more pixels than this (or a side above 32767) before allocating:
// a damaged header can claim any size.
constexpr std::int64_t kMaxImagePixels = 48LL * 1024 * 1024;
constexpr int kMaxImageSide = 32767;

struct FitResult {
    int Width = 0;
    int Height = 0;
};
// The fitted size: the longer side is raised to 64 when below, cut to 300 when above.
FitResult FitSize(std::uint32_t width, std::uint32_t height);
// Sizes the canvas to the fitted size of `size` (the source's own size when not given) and
// stretches the whole source over it.
bool FitToPreview(const QImage& source, Canvas& target, QSize size = {});

// Widens the canvas by 200 white pixels and writes the lines in a 195-pixel column at its right
// edge, raising it to the text's height when lower. Nothing for an empty list.
constexpr int kInfoColumnWidth = 200;
constexpr int kInfoTextWidth = 195;
// Info lines longer than this are cut: an EXIF field may claim megabytes.
constexpr std::size_t kMaxInfoLine = 256;
bool AddInfoColumn(Canvas& target, const std::vector<std::string>& lines);

// Decoders: the complete file bytes to an image; false (and a null image) on anything they cannot
// decode, including truncated data.
bool DecodePng(std::span<const std::uint8_t> data, QImage& image);
// With `longSide` above 0 the JPEG decoder may deliver a picture reduced by 2, 4 or 8 (much
// faster), never with a longer side below `longSide`; `size` gets the picture's full size.
bool DecodeJpeg(std::span<const std::uint8_t> data, QImage& image, int longSide = 0, QSize* size = nullptr);
// The first frame of the file drawn on its logical screen.
bool DecodeGif(std::span<const std::uint8_t> data, QImage& image);
bool DecodeBmp(std::span<const std::uint8_t> data, QImage& image);

// The baseline-frame walk of the JPEG detector.
bool HasBaselineFrame(std::span<const std::uint8_t> data);

std::unique_ptr<TWorkAreaData> DetectPng(std::string_view extension, std::span<const std::uint8_t> data);
std::unique_ptr<TWorkAreaData> DetectJpeg(std::string_view extension, std::span<const std::uint8_t> data);
std::unique_ptr<TWorkAreaData> DetectGif(std::string_view extension, std::span<const std::uint8_t> data);
std::unique_ptr<TWorkAreaData> DetectBmp(std::string_view extension, std::span<const std::uint8_t> data);

enum class PictureKind { Png, Jpeg, Gif, Bmp };
// What the picture renderers do: decode, fit into the canvas, add the info column. `lines` gets
// the info lines written. False only when the canvas could not be sized.
bool DrawPicture(PictureKind kind, std::span<const std::uint8_t> data, Canvas& target,
                 std::vector<std::string>& lines);

bool RenderPng(Canvas& target, TWorkAreaData& work);
bool RenderJpeg(Canvas& target, TWorkAreaData& work);
bool RenderGif(Canvas& target, TWorkAreaData& work);
bool RenderBmp(Canvas& target, TWorkAreaData& work);

} // namespace kv::preview
