#include "preview/canvas.h"

#include <QPainter>
#include <QStringDecoder>

namespace kv::preview {

bool Canvas::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxCanvasSide || height > kMaxCanvasSide ||
        static_cast<std::int64_t>(width) * height > kMaxCanvasPixels)
        return false;
    if (width == width_ && height == height_) return true;
    QImage next;
    if (width > 0 && height > 0) {
        next = QImage(width, height, QImage::Format_RGB32);
        if (next.isNull()) return false;
        next.fill(Qt::white);
        if (!image_.isNull()) {
            QPainter p(&next);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, image_);
        }
    }
    image_ = std::move(next);
    width_ = width;
    height_ = height;
    return true;
}

QFont CanvasFont(const char* family) {
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(11);
    return f;
}

QString FromEightBit(std::string_view text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kv::preview
