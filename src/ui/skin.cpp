/*
 * Custom-painted widgets for the skinned window: a panel and a progress bar that draw their
 * pictures in three slices (fixed end caps, stretched middle), and a button that tiles one of its
 * slot pictures according to its state. Before drawing, pictures lose a key colour: magenta for
 * backgrounds, white for the progress fill, and for a button without alpha the colour of its
 * bottom-left pixel. Each button keeps one drawn pixmap per slot, rebuilt by Refresh whenever the
 * picture, colour or transparency changes; paintEvent only reads that cache.
 */
#include "ui/skin.h"

#include "ui/skin_art.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace kv::ui {

namespace {

// The key colour for panel and progress-bar backgrounds; pixels with exactly this RGB become fully
// transparent.
constexpr QRgb kMagenta = qRgb(255, 0, 255);

// Kelvaro's button faces, loaded once, by slot; slot 4 (disabled) has none.
const std::array<QImage, TQuenbyButton::kSlotCount>& DefaultButtonSet() {
    // Loaded on first use and shared by every button; a slot with no picture of its own falls back
    // to these. With no disabled picture set, a disabled button draws no face, only its embossed
    // caption.
    static const std::array<QImage, TQuenbyButton::kSlotCount> set = {
        ArtPicture(500), ArtPicture(505), ArtPicture(501), ArtPicture(506), QImage()};
    return set;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < TQuenbyButton::kSlotCount;
}

// Semi-transparent pixels blended onto `background` and made opaque; fully transparent ones stay so.
QImage BlendOnto(const QImage& picture, QColor background) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0 || a == 255) continue;
            // A rounded blend. For a = 128, fg = 255 and bg = 0 it gives (32640 + 127) / 255 =
            // 128.
            auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
            row[x] = qRgb(mix(qRed(row[x]), background.red()), mix(qGreen(row[x]), background.green()),
                          mix(qBlue(row[x]), background.blue()));
        }
    }
    return img;
}

} // namespace

QPixmap KeyedPixmap(const QImage& picture, QColor key) {
    if (picture.isNull()) return {};
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so a key-coloured pixel becomes transparent whatever its
    // alpha. Writing 0 clears both its colour and its alpha.
    const QRgb k = key.rgb() & RGB_MASK;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & RGB_MASK) == k) row[x] = 0;
    }
    return QPixmap::fromImage(img);
}

// The first and last cap pixels of the picture go to the two ends of the target and stretch only
// vertically; the middle stretches over the rest. With a picture 40 wide, cap 12 and a target 100
// wide, the caps cover 0–12 and 88–100, and the middle 16 source pixels stretch over 76.
// extraHeight makes only the middle taller.
void DrawThreeSlice(QPainter& painter, int left, int top, int right, int bottom, const QPixmap& picture,
                    int extraHeight, int cap) {
    if (picture.isNull()) return;
    const int pw = picture.width(), ph = picture.height();
    const int height = bottom - top;
    painter.save();
    // Smoothing is off, so the stretched pixels stay sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(QRect(left, top, cap, height), picture, QRect(0, 0, cap, ph));
    painter.drawPixmap(QRect(right - cap, top, cap, height), picture, QRect(pw - cap, 0, cap, ph));
    const int w = right - left - 2 * cap;
    // A target narrower than two caps skips the middle, and the caps then overlap.
    if (w >= 1 && pw - 2 * cap > 0)
        painter.drawPixmap(QRect(left + cap, top, w, height + extraHeight), picture,
                           QRect(cap, 0, pw - 2 * cap, ph));
    painter.restore();
}

// ---- TQuenbyPanel ----

TQuenbyPanel::TQuenbyPanel(QWidget* parent) : QWidget(parent) {}

void TQuenbyPanel::SetBackgroundimage(const QImage& picture) {
    // copy() detaches the picture from the caller's image; the keyed pixmap is made once here
    // rather than on every paint.
    background_ = picture.copy();
    keyed_ = KeyedPixmap(background_, QColor(kMagenta));
    update();
}

void TQuenbyPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawThreeSlice(p, 0, 0, width(), height(), keyed_, 0, 16);
}

// ---- TQuenbyProgressBar ----

TQuenbyProgressBar::TQuenbyProgressBar(QWidget* parent) : QWidget(parent) {}

void TQuenbyProgressBar::SetBackgroundimage(const QImage& picture) {
    background_ = picture.copy();
    keyedBackground_ = KeyedPixmap(background_, QColor(kMagenta));
    update();
}

void TQuenbyProgressBar::SetForegroundimage(const QImage& picture) {
    foreground_ = picture.copy();
    keyedForeground_ = KeyedPixmap(foreground_, QColor(Qt::white));
    update();
}

void TQuenbyProgressBar::SetPosition(int percent) {
    // Clamped, so out-of-range values draw as empty or full. An unchanged value skips the repaint.
    percent = std::clamp(percent, 0, 100);
    if (percent == position_) return;
    position_ = percent;
    update();
}

QRect TQuenbyProgressBar::FillRect() const {
    if (position_ <= 0) return {};
    // Inset 3 pixels left and right, 2 at the top; at 100 % the fill stops 27 pixels short of the end.
    const int right = 3 + (width() - 30) * position_ / 100;
    // A bar 30 pixels wide or less, or a position too small to reach one pixel, draws no fill.
    if (right <= 3) return {};
    return QRect(3, 2, right - 3, height() - 2);
}

void TQuenbyProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background uses cap 13 and one extra pixel of height in its middle; the fill uses cap
    // 12.
    if (!keyedBackground_.isNull()) DrawThreeSlice(p, 0, 0, width(), height(), keyedBackground_, 1, 13);
    const QRect fill = FillRect();
    if (!fill.isEmpty())
        DrawThreeSlice(p, fill.left(), fill.top(), fill.left() + fill.width(), fill.top() + fill.height(),
                       keyedForeground_, 0, 12);
}

// ---- TQuenbyButton ----

TQuenbyButton::TQuenbyButton(QWidget* parent) : QWidget(parent) {
    setFont(ArialFont(12, true));
    // Kelvaro's faces are dark: captions are white unless a window says otherwise.
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Every slot is filled before the first paint, so drawn_ already holds the default faces.
    for (int s = 0; s < kSlotCount; ++s)
        Refresh(s);
    const QImage normal = EffectivePicture(kNormal);
    if (!normal.isNull()) resize(normal.size());
}

const QImage& TQuenbyButton::Picture(int slot) const {
    static const QImage none;
    return ValidSlot(slot) ? pictures_[slot] : none;
}

QImage TQuenbyButton::EffectivePicture(int slot) const {
    if (!ValidSlot(slot)) return {};
    return pictures_[slot].isNull() ? DefaultButtonSet()[slot] : pictures_[slot];
}

void TQuenbyButton::SetPicture(int slot, const QImage& picture) {
    if (!ValidSlot(slot)) return;
    pictures_[slot] = picture.copy();
    Refresh(slot);
    if (slot == kNormal && autoSize_) ApplyAutoSize();
    update();
}

void TQuenbyButton::Refresh(int slot) {
    QImage img = EffectivePicture(slot);
    if (img.isNull()) {
        drawn_[slot] = QPixmap();
        return;
    }
    // Blending applies only when a colour other than black is set and the picture has alpha.
    // Keying by the bottom-left pixel applies only to pictures without alpha.
    if (color_ != QColor(Qt::black) && img.hasAlphaChannel()) img = BlendOnto(img, color_);
    if (transparent_ && !img.hasAlphaChannel())
        drawn_[slot] = KeyedPixmap(img, img.pixelColor(0, img.height() - 1));
    else
        drawn_[slot] = QPixmap::fromImage(img);
}

void TQuenbyButton::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void TQuenbyButton::SetTextOffset(int pixels) {
    textOffset_ = pixels;
    update();
}

void TQuenbyButton::SetTransparent(bool on) {
    transparent_ = on;
    for (int s = 0; s < kSlotCount; ++s)
        Refresh(s);
    update();
}

void TQuenbyButton::SetColor(QColor color) {
    color_ = color;
    for (int s = 0; s < kSlotCount; ++s)
        Refresh(s);
    update();
}

void TQuenbyButton::SetAutoSize(bool on) {
    autoSize_ = on;
    if (on) ApplyAutoSize();
}

void TQuenbyButton::ApplyAutoSize() {
    const QImage normal = EffectivePicture(kNormal);
    if (!normal.isNull()) resize(normal.size());
}

// Precedence: disabled, then pressed, then hover, then normal.
int TQuenbyButton::ShownSlot() const {
    if (!isEnabled()) return kDisabled;
    if (pressed_) return kDown;
    if (hover_) return kOver;
    return kNormal;
}

QSize TQuenbyButton::sizeHint() const {
    const QImage normal = EffectivePicture(kNormal);
    // Without any normal picture, the button hints 126 x 36.
    return normal.isNull() ? QSize(126, 36) : normal.size();
}

void TQuenbyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& pic = drawn_[ShownSlot()];
    // Nothing is drawn at all unless some normal picture exists.
    if (!drawn_[kNormal].isNull() && !pic.isNull()) {
        // The picture is tiled from the top-left to cover the whole widget; a widget smaller than
        // the picture shows only the clipped top-left part.
        for (int y = 0; y < height(); y += pic.height())
            for (int x = 0; x < width(); x += pic.width())
                p.drawPixmap(x, y, pic);
    }
    if (!caption_.isEmpty()) {
        p.setFont(font());
        const int th =
            p.fontMetrics().boundingRect(QRect(0, 0, width(), 0), Qt::AlignHCenter, caption_).height();
        // The caption is centred vertically by its measured height, then shifted by textOffset_.
        const QRect r(0, (height() - th) / 2 + textOffset_, width(), th);
        const int flags = Qt::AlignHCenter | Qt::AlignTop;
        if (isEnabled()) {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r, flags, caption_);
        } else {
            // Embossed: a highlight one pixel up and left, the shadow in place.
            p.setPen(palette().color(QPalette::Light));
            p.drawText(r.translated(-1, -1), flags, caption_);
            p.setPen(palette().color(QPalette::Dark));
            p.drawText(r, flags, caption_);
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void TQuenbyButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void TQuenbyButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // A click is emitted only for a release inside the button after a press there; dragging off
    // before releasing cancels it.
    if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}

void TQuenbyButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void TQuenbyButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void TQuenbyButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Auto-repeat is ignored, so holding a key clicks only once.
        if (!event->isAutoRepeat()) emit clicked();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TQuenbyButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Disabling mid-press clears pressed_, so the button does not later come back drawn as
        // down.
        if (!isEnabled()) pressed_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace kv::ui
