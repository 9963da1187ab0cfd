#include "preview/images.h"

#include "preview/exif.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kv::preview {

FitResult FitSize(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = width, h = height, m = std::max(w, h);
    if (m == 0) return {1, 1};
    if (m < 64) return {static_cast<int>(w * 64 / m), static_cast<int>(h * 64 / m)};
    if (m <= 300) return {static_cast<int>(w), static_cast<int>(h)};
    return {static_cast<int>(w * 300 / m), static_cast<int>(h * 300 / m)};
}

bool FitToPreview(const QImage& source, Canvas& target, QSize size) {
    if (!size.isValid()) size = source.size();
    const FitResult fit = FitSize(static_cast<std::uint32_t>(std::max(0, size.width())),
                                  static_cast<std::uint32_t>(std::max(0, size.height())));
    if (!target.SetSize(fit.Width, fit.Height)) return false;
    if (target.Image().isNull() || source.isNull()) return true;
    const QImage scaled =
        source.size() == QSize(fit.Width, fit.Height)
            ? source
            : source.scaled(fit.Width, fit.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Transparent parts show the canvas's white.
    QPainter p(&target.Image());
    p.drawImage(0, 0, scaled);
    return true;
}

namespace {

std::string CutLine(const std::string& line) {
    if (line.size() <= kMaxInfoLine) return line;
    std::size_t n = kMaxInfoLine;
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80)
        --n;
    return line.substr(0, n);
}

constexpr int kColumnFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

bool AddInfoColumn(Canvas& target, const std::vector<std::string>& lines) {
    if (lines.empty()) return true;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += CutLine(lines[i]);
    }
    const QString text = FromEightBit(joined);
    const QFont font = CanvasFont("Arial");
    const QFontMetrics fm(font);
    const QRect measured = fm.boundingRect(QRect(0, 0, kInfoTextWidth, 0), kColumnFlags, text);
    if (!target.SetSize(target.Width() + kInfoColumnWidth, std::max(target.Height(), measured.height())))
        return false;
    if (target.Image().isNull()) return true;
    QPainter p(&target.Image());
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(target.Width() - kInfoTextWidth, 0, measured.width(), measured.height()), kColumnFlags,
               text);
    return true;
}

bool HasBaselineFrame(std::span<const std::uint8_t> data) {
    std::size_t p = 2;
    while (p < data.size() && data[p] == 0xFF) {
        if (data.size() - p < 4) return false;
        const std::uint8_t marker = data[p + 1];
        const std::size_t length = (std::size_t{data[p + 2]} << 8) | data[p + 3];
        if (marker == 0xC0) {
            if (data.size() - p < 9) return false;
            const unsigned height = (unsigned{data[p + 5]} << 8) | data[p + 6];
            if (height != 0) return true;
        }
        p += length + 2;
    }
    return false;
}

namespace {

std::unique_ptr<TWorkAreaData> Accept(Renderer r) {
    auto work = std::make_unique<TWorkAreaData>();
    work->Render = r;
    return work;
}

bool StartsWith(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

} // namespace

std::unique_ptr<TWorkAreaData> DetectPng(std::string_view, std::span<const std::uint8_t> data) {
    return StartsWith(data, "\x89PNG") ? Accept(RenderPng) : nullptr;
}

std::unique_ptr<TWorkAreaData> DetectJpeg(std::string_view, std::span<const std::uint8_t> data) {
    // An executable may well have FF at offset 2; "MZ" rules it out first.
    if (StartsWith(data, "MZ")) return nullptr;
    return HasBaselineFrame(data) ? Accept(RenderJpeg) : nullptr;
}

std::unique_ptr<TWorkAreaData> DetectGif(std::string_view, std::span<const std::uint8_t> data) {
    return data.size() >= 10 && StartsWith(data, "GIF8") ? Accept(RenderGif) : nullptr;
}

std::unique_ptr<TWorkAreaData> DetectBmp(std::string_view, std::span<const std::uint8_t> data) {
    return data.size() >= 14 && StartsWith(data, "BM") ? Accept(RenderBmp) : nullptr;
}

namespace {

// Blanks (codes up to 32) trimmed from both ends.
std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 32)
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32)
        --b;
    return s.substr(a, b - a);
}

} // namespace

bool DrawPicture(PictureKind kind, std::span<const std::uint8_t> data, Canvas& target,
                 std::vector<std::string>& lines) {
    static constexpr const char* kNames[] = {"PNG", "JPEG", "GIF", "BMP"};
    const char* name = kNames[static_cast<int>(kind)];
    lines.clear();
    bool ok = false;
    {
        QImage image;
        QSize size; // the picture's own size; the JPEG decoder may deliver it reduced
        switch (kind) {
        case PictureKind::Png:
            ok = DecodePng(data, image);
            break;
        case PictureKind::Jpeg:
            ok = DecodeJpeg(data, image, 300, &size);
            break;
        case PictureKind::Gif:
            ok = DecodeGif(data, image);
            break;
        case PictureKind::Bmp:
            ok = DecodeBmp(data, image);
            break;
        }
        if (ok) {
            if (!size.isValid()) size = image.size();
            lines.push_back(std::string("Detected format: ") + name);
            lines.push_back("Dimensions: " + std::to_string(size.width()) + " x " +
                            std::to_string(size.height()));
            ok = FitToPreview(image, target, size);
        }
    }
    if (ok && kind == PictureKind::Jpeg) {
        TExif exif;
        exif.ReadFromStream(data);
        if (!exif.ImageDescription.empty()) lines.push_back("Description: " + exif.ImageDescription);
        if (!exif.DateTime.empty()) lines.push_back("Date: " + exif.DateTime);
        if (!exif.Make.empty() || !exif.Model.empty())
            lines.push_back("Camera: " + Trim(exif.Make + " " + exif.Model));
    }
    // A damaged BMP says so too: an empty pane with no word would pass a failure off as a preview.
    if (!ok) lines.push_back(std::string("Corrupted ") + name + " image");
    return AddInfoColumn(target, lines);
}

namespace {

bool Render(PictureKind kind, Canvas& target, TWorkAreaData& work) {
    std::vector<std::string> lines;
    return DrawPicture(kind, work.Data, target, lines);
}

} // namespace

bool RenderPng(Canvas& target, TWorkAreaData& work) {
    return Render(PictureKind::Png, target, work);
}
bool RenderJpeg(Canvas& target, TWorkAreaData& work) {
    return Render(PictureKind::Jpeg, target, work);
}
bool RenderGif(Canvas& target, TWorkAreaData& work) {
    return Render(PictureKind::Gif, target, work);
}
bool RenderBmp(Canvas& target, TWorkAreaData& work) {
    return Render(PictureKind::Bmp, target, work);
}

} // namespace kv::preview
