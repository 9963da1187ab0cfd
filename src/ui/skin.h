// The picture-drawn controls of Kelvaro's windows: a panel and a progress bar drawn from
// three-slice skins, and a button drawn from one picture per state with a centred caption.
// Each control keeps its own copies of the pictures it is given.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

class QPainter;

namespace kv::ui {

// A picture as the skins draw it: pixels of the key colour made transparent.
QPixmap KeyedPixmap(const QImage& picture, QColor key);

// Draws `picture` into the rectangle from (left, top) to (right, bottom): its leftmost and rightmost
// `cap` columns stretched to the full height at either end, its middle stretched across the rest
// (extra pixels taller by `extraHeight`). Nothing smoothed; a middle narrower than 1 pixel is left out.
void DrawThreeSlice(QPainter& painter, int left, int top, int right, int bottom, const QPixmap& picture,
                    int extraHeight, int cap);

// A panel whose background is its picture stretched between two 16-pixel end caps (magenta
// transparent). Child widgets and layouts work as on any QWidget.
class TQuenbyPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TQuenbyPanel(QWidget* parent = nullptr);

    const QImage& Backgroundimage() const { return background_; }
    void SetBackgroundimage(const QImage& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage background_;
    QPixmap keyed_;
};

// A progress bar: a background skin (13-pixel caps, magenta transparent) and a foreground skin
// (12-pixel caps, white transparent) filled to Position percent.
class TQuenbyProgressBar : public QWidget {
    Q_OBJECT
  public:
    explicit TQuenbyProgressBar(QWidget* parent = nullptr);

    const QImage& Backgroundimage() const { return background_; }
    void SetBackgroundimage(const QImage& picture);
    const QImage& Foregroundimage() const { return foreground_; }
    void SetForegroundimage(const QImage& picture);

    int Position() const { return position_; }
    // Clamped to 0..100; a change repaints.
    void SetPosition(int percent);

    // The rectangle the foreground fills at the current width and position (empty at 0).
    QRect FillRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage background_, foreground_;
    QPixmap keyedBackground_, keyedForeground_;
    int position_ = 0;
};

// A picture button. Slots: 0 held down, 1 normal, 2 spare (never shown), 3 mouse over,
// 4 disabled. A slot without a picture of its own shows the default set's picture for that
// slot (Kelvaro's button faces; none for slot 4).
class TQuenbyButton : public QWidget {
    Q_OBJECT
  public:
    enum Slot { kDown = 0, kNormal = 1, kSpare = 2, kOver = 3, kDisabled = 4, kSlotCount = 5 };

    explicit TQuenbyButton(QWidget* parent = nullptr);

    // The slot's own picture (null when it has none).
    const QImage& Picture(int slot) const;
    // Copies `picture` into the slot (a null image clears it) and repaints.
    void SetPicture(int slot, const QImage& picture);
    // The picture the slot shows: its own, else the default set's; null when neither has one.
    QImage EffectivePicture(int slot) const;

    const QImage& img_normal() const { return Picture(kNormal); }
    void set_img_normal(const QImage& p) { SetPicture(kNormal, p); }
    const QImage& img_over() const { return Picture(kOver); }
    void set_img_over(const QImage& p) { SetPicture(kOver, p); }
    const QImage& img_down() const { return Picture(kDown); }
    void set_img_down(const QImage& p) { SetPicture(kDown, p); }
    const QImage& img_disable() const { return Picture(kDisabled); }
    void set_img_disable(const QImage& p) { SetPicture(kDisabled, p); }

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    int TextOffset() const { return textOffset_; }
    void SetTextOffset(int pixels);

    // Pictures without an alpha channel drawn with their bottom-left pixel's colour transparent.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    // Background for the semi-transparent pixels of the pictures; black blends them onto
    // whatever lies underneath.
    QColor Color() const { return color_; }
    void SetColor(QColor color);

    // On: the button takes the size of its normal picture, now and whenever one is assigned.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);

    // The slot the button shows in its present state.
    int ShownSlot() const;
    bool Pressed() const { return pressed_; }
    bool Hover() const { return hover_; }

    QSize sizeHint() const override;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Refresh(int slot);
    void ApplyAutoSize();

    std::array<QImage, kSlotCount> pictures_;
    std::array<QPixmap, kSlotCount> drawn_; // as painted: Color and Transparent applied
    QString caption_;
    int textOffset_ = 0;
    bool transparent_ = false;
    QColor color_ = Qt::black;
    bool autoSize_ = false;
    bool pressed_ = false;
    bool hover_ = false;
};

} // namespace kv::ui
