// The skinned controls: three-slice drawing, the progress fill, the button's slots and looks.
#include "ui/skin.h"
#include "ui/skin_art.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kv::ui {
namespace {

// Fills the whole image with one colour. ARGB32 is the default so that alpha survives; the tests
// pass RGB32 when they need a picture with no alpha channel.
QImage Solid(int w, int h, QColor c, QImage::Format f = QImage::Format_ARGB32) {
    QImage img(w, h, f);
    img.fill(c);
    return img;
}

// A skin whose left cap, middle and right cap are red, green and blue.
QImage ThreeColours(int width, int height, int cap) {
    // The caps are painted over a green base, and blue is painted last. If cap exceeds width / 2,
    // the caps overlap and blue wins in the overlap.
    QImage img = Solid(width, height, Qt::green);
    QPainter p(&img);
    p.fillRect(0, 0, cap, height, Qt::red);
    p.fillRect(width - cap, 0, cap, height, Qt::blue);
    return img;
}

// White is none of the skin colours, so any pixel left white was never drawn on.
QImage Canvas(int w, int h) {
    return Solid(w, h, Qt::white);
}

// Scans every pixel and needs an exact QColor match, so a colour one step away does not count. An
// empty image gives false.
bool HasColour(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) return true;
    return false;
}

// A 40x5 skin with 16-pixel caps is drawn 100 wide. The left cap covers x 0..15, the right cap
// starts at 100 - 16 = 84, and the middle is stretched over 16..83. With the 1 passed here, the
// middle is expected at row 10 while the caps stop at row 9.
TEST(ThreeSlice, CapsKeepTheirWidthAndTheMiddleStretches) {
    QImage out = Canvas(100, 12);
    QPainter p(&out);
    DrawThreeSlice(p, 0, 0, 100, 10, QPixmap::fromImage(ThreeColours(40, 5, 16)), 1, 16);
    p.end();
    EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(15, 9), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(16, 0), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(83, 9), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(84, 0), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(99, 9), QColor(Qt::blue));
    // The extra height reaches one row below the caps, in the middle only.
    EXPECT_EQ(out.pixelColor(50, 10), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(5, 10), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(95, 10), QColor(Qt::white));
}

// With 16-pixel caps in 20 pixels, the left cap covers 0..15 and the right cap covers 4..19, so no
// middle is left. Only x = 2 and x = 19 are probed, both outside the overlap, so the winner inside
// the overlap is not checked.
TEST(ThreeSlice, NarrowerThanBothCapsShowsOnlyTheCaps) {
    QImage out = Canvas(20, 8);
    QPainter p(&out);
    DrawThreeSlice(p, 0, 0, 20, 8, QPixmap::fromImage(ThreeColours(40, 4, 16)), 0, 16);
    p.end();
    EXPECT_FALSE(HasColour(out, Qt::green));
    EXPECT_EQ(out.pixelColor(2, 4), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(19, 4), QColor(Qt::blue)); // the right cap starts at 20 - 16
}

// (254, 0, 255) differs from the key by a single red step and must stay opaque, so the key match
// is exact.
TEST(KeyedPixmap, OnlyTheKeyColourBecomesTransparent) {
    QImage img = Solid(3, 1, Qt::magenta);
    img.setPixelColor(1, 0, QColor(254, 0, 255));
    img.setPixelColor(2, 0, Qt::white);
    const QImage keyed = KeyedPixmap(img, Qt::magenta).toImage();
    EXPECT_EQ(keyed.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(keyed.pixelColor(1, 0), QColor(254, 0, 255));
    EXPECT_EQ(keyed.pixelColor(2, 0), QColor(Qt::white));
}

// At width 328 the fill runs from x = 3 to at most 328 - 27 = 301, an inner span of 298. At 50 the
// right edge is 3 + 298 * 50 / 100 = 152. Vertically the fill spans rows 2 to 20, a height of 18.
// At position 0 there is no fill rectangle at all.
TEST(ProgressBar, FillFollowsPositionWithTheFixedInsets) {
    TQuenbyProgressBar bar;
    bar.resize(328, 20);
    EXPECT_TRUE(bar.FillRect().isEmpty());
    bar.SetPosition(50);
    EXPECT_EQ(bar.FillRect().left(), 3);
    EXPECT_EQ(bar.FillRect().left() + bar.FillRect().width(), 152);
    EXPECT_EQ(bar.FillRect().top(), 2);
    EXPECT_EQ(bar.FillRect().top() + bar.FillRect().height(), 20);
    bar.SetPosition(100);
    EXPECT_EQ(bar.FillRect().left() + bar.FillRect().width(), 328 - 27);
    // Out-of-range positions are clamped into 0..100 rather than rejected. Negative values store 0
    // and anything above 100 stores 100.
    const struct {
        int In, Stored;
    } cases[] = {{-1, 0}, {-500, 0}, {0, 0}, {37, 37}, {100, 100}, {101, 100}, {1000, 100}};
    for (const auto& c : cases) {
        bar.SetPosition(c.In);
        EXPECT_EQ(bar.Position(), c.Stored) << c.In;
    }
}

// Width 200 gives an inner span of 200 - 3 - 27 = 170. At 40 the fill reaches 3 + 68 = 71, so x =
// 10 is red foreground and x = 190 is still blue background.
TEST(ProgressBar, AtZeroOnlyTheBackgroundIsDrawn) {
    TQuenbyProgressBar bar;
    bar.resize(200, 20);
    bar.SetBackgroundimage(Solid(40, 20, Qt::blue));
    bar.SetForegroundimage(Solid(40, 16, Qt::red));
    EXPECT_FALSE(HasColour(bar.grab().toImage(), Qt::red));
    bar.SetPosition(40);
    const QImage shown = bar.grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(190, 10), QColor(Qt::blue));
}

// At 100 the fill covers the whole span with a white picture, yet no white pixel appears. White in
// the foreground is treated as transparent.
TEST(ProgressBar, ForegroundWhiteIsTransparent) {
    TQuenbyProgressBar bar;
    bar.resize(200, 20);
    bar.SetBackgroundimage(Solid(40, 20, Qt::blue));
    bar.SetForegroundimage(Solid(40, 16, Qt::white));
    bar.SetPosition(100);
    EXPECT_FALSE(HasColour(bar.grab().toImage(), Qt::white));
}

// The magenta strip at x 20..23 lies in the skin's middle slice (16..23), so it is stretched
// across the panel. The yellow palette background must show there, while (2, 2) keeps the red left
// cap.
TEST(Panel, MagentaShowsWhatIsUnderneath) {
    TQuenbyPanel panel;
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    panel.setPalette(pal);
    panel.resize(100, 20);
    QImage skin = ThreeColours(40, 20, 16);
    QPainter(&skin).fillRect(20, 0, 4, 20, Qt::magenta);
    panel.SetBackgroundimage(skin);
    const QImage shown = panel.grab().toImage();
    EXPECT_FALSE(HasColour(shown, Qt::magenta));
    EXPECT_TRUE(HasColour(shown, Qt::yellow));
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::red));
}

// A new button takes its size and faces from the built-in art. Picture() reports only faces
// assigned to the button itself, while EffectivePicture() falls back to the art, for example 505
// for the normal face. The disabled slot has no default.
TEST(Button, DefaultFacesAreKelvarosAndSizeTheButton) {
    TQuenbyButton b;
    EXPECT_EQ(b.size(), QSize(126, 36));
    for (int slot : {0, 1, 2, 3})
        EXPECT_FALSE(b.EffectivePicture(slot).isNull()) << slot;
    EXPECT_TRUE(b.EffectivePicture(TQuenbyButton::kDisabled).isNull());
    EXPECT_TRUE(b.Picture(TQuenbyButton::kNormal).isNull()) << "defaults are not the button's own";
    EXPECT_EQ(b.EffectivePicture(TQuenbyButton::kNormal), ArtPicture(505));
}

// Enter shows kOver, a press shows kDown, and a release inside returns to kOver and emits one
// click. A release at x = 500, outside the button, emits nothing. Leave restores kNormal, and
// disabling shows kDisabled whatever the mouse state.
TEST(Button, SlotFollowsMouseAndEnabledState) {
    TQuenbyButton b;
    QSignalSpy clicks(&b, &TQuenbyButton::clicked);
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kNormal);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kOver);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kDown);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kOver);
    EXPECT_EQ(clicks.count(), 1);
    // Released outside the button: no click.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(clicks.count(), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kNormal);
    b.setEnabled(false);
    EXPECT_EQ(b.ShownSlot(), TQuenbyButton::kDisabled);
}

// Space and Return each emit clicked once, so the count is 2.
TEST(Button, KeyboardActivates) {
    TQuenbyButton b;
    QSignalSpy clicks(&b, &TQuenbyButton::clicked);
    QTest::keyClick(&b, Qt::Key_Space);
    QTest::keyClick(&b, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);
}

// The Dark colour is set to a distinct value because the embossed caption of a disabled button is
// drawn with it. The red normal face must not stand in for the missing disabled face, but once a
// disabled picture is assigned it is shown.
TEST(Button, DisabledWithoutAPictureShowsOnlyTheEmbossedCaption) {
    TQuenbyButton b;
    b.SetPicture(TQuenbyButton::kNormal, Solid(126, 36, Qt::red));
    b.SetCaption(QStringLiteral("Start Undelete"));
    b.setEnabled(false);
    QPalette pal = b.palette();
    pal.setColor(QPalette::Dark, QColor(10, 20, 30));
    b.setPalette(pal);
    const QImage shown = b.grab().toImage();
    EXPECT_FALSE(HasColour(shown, Qt::red));
    EXPECT_TRUE(HasColour(shown, QColor(10, 20, 30)));
    b.SetPicture(TQuenbyButton::kDisabled, Solid(126, 36, Qt::gray));
    EXPECT_TRUE(HasColour(b.grab().toImage(), Qt::gray));
}

// A 10x10 tile carries a red marker at its top-left corner. On a 25x25 button the markers land at
// 0, 10 and 20 on both axes, the last tile clipped to 5 pixels. (5, 5) lies inside the first tile,
// so it stays blue.
TEST(Button, PicturesAreTiledFromTheTopLeft) {
    TQuenbyButton b;
    QImage tile = Solid(10, 10, Qt::blue);
    tile.setPixelColor(0, 0, Qt::red);
    b.SetPicture(TQuenbyButton::kNormal, tile);
    b.resize(25, 25);
    const QImage shown = b.grab().toImage();
    for (QPoint at : {QPoint(0, 0), QPoint(10, 0), QPoint(20, 0), QPoint(0, 10), QPoint(20, 20)})
        EXPECT_EQ(shown.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
}

// Normal, hover and pressed grabs are compared with the same face in all three slots. Any visible
// difference between these states can then come only from the pictures, never from how the caption
// is drawn.
TEST(Button, CopiesOfTheNormalFaceLookTheSameInEveryEnabledState) {
    TQuenbyButton b;
    b.SetCaption(QStringLiteral("Set"));
    const QImage face = b.EffectivePicture(TQuenbyButton::kNormal);
    b.SetPicture(TQuenbyButton::kDown, face);
    b.SetPicture(TQuenbyButton::kOver, face);
    const QImage normal = b.grab().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.grab().toImage(), normal);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b.grab().toImage(), normal);
}

// With auto-size on, the button takes the normal picture's 50x20 size. Refilling the caller's
// image afterwards leaves the stored face blue. With auto-size off, a 70x30 picture leaves the
// size alone.
TEST(Button, AssignedPicturesAreCopiesAndAutoSizeFollowsTheNormalOne) {
    TQuenbyButton b;
    QImage face = Solid(50, 20, Qt::blue);
    b.SetAutoSize(true);
    b.SetPicture(TQuenbyButton::kNormal, face);
    EXPECT_EQ(b.size(), QSize(50, 20));
    face.fill(Qt::red);
    EXPECT_EQ(b.Picture(TQuenbyButton::kNormal).pixelColor(0, 0), QColor(Qt::blue));
    b.SetAutoSize(false);
    b.SetPicture(TQuenbyButton::kNormal, Solid(70, 30, Qt::blue));
    EXPECT_EQ(b.size(), QSize(50, 20));
}

// A red pixel at alpha 128 over a black background gives red near 128. Over white, red stays 255
// and green and blue come out near 127, half of white's 255.
TEST(Button, ColorBlendsSemiTransparentPixelsAndTransparentKeysPlainPictures) {
    TQuenbyButton b;
    b.setAutoFillBackground(true);
    QPalette pal = b.palette();
    pal.setColor(QPalette::Window, Qt::black);
    b.setPalette(pal);
    b.resize(4, 4);
    b.SetPicture(TQuenbyButton::kNormal, Solid(4, 4, QColor(255, 0, 0, 128)));
    EXPECT_NEAR(b.grab().toImage().pixelColor(1, 1).red(), 128, 2) << "black: onto what is underneath";
    b.SetColor(Qt::white);
    const QColor onWhite = b.grab().toImage().pixelColor(1, 1);
    EXPECT_EQ(onWhite.red(), 255);
    EXPECT_NEAR(onWhite.green(), 127, 2);

    // Without an alpha channel the bottom-left pixel's colour is the transparent one.
    QImage plain = Solid(4, 4, Qt::green, QImage::Format_RGB32);
    // (1, 1) is blue, but the bottom-left pixel (0, 3) stays green. Only green should become
    // transparent once SetTransparent is on, letting the black background show at (2, 2) while
    // blue stays.
    plain.setPixelColor(1, 1, Qt::blue);
    b.SetColor(Qt::black);
    b.SetPicture(TQuenbyButton::kNormal, plain);
    EXPECT_EQ(b.grab().toImage().pixelColor(2, 2), QColor(Qt::green));
    b.SetTransparent(true);
    const QImage shown = b.grab().toImage();
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::blue));
}

// Unknown numbers give a null picture. A name with a parent-folder part, such as "../splash", is
// rejected rather than looked up.
TEST(Art, EveryNumberedAndNamedPictureIsThere) {
    for (int id : {100, 101, 130, 500, 501, 505, 506})
        EXPECT_FALSE(ArtPicture(id).isNull()) << id;
    EXPECT_EQ(ArtPicture(100).size(), QSize(13, 13));
    EXPECT_EQ(ArtPicture(130).size(), QSize(404, 284));
    EXPECT_EQ(ArtPicture(QStringLiteral("splash")).size(), QSize(502, 292));
    EXPECT_TRUE(ArtPicture(999).isNull());
    EXPECT_TRUE(ArtPicture(QStringLiteral("../splash")).isNull());
    EXPECT_FALSE(AppIcon().isNull());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(FolderPicture(i).pixmap(16).isNull()) << i;
    for (int i = 0; i <= 68; ++i)
        EXPECT_FALSE(TypePicture(i).pixmap(16).isNull()) << i;
    EXPECT_FALSE(TypeGroupPicture(-1).isNull());
}

// TahomaFont sets a pixel size, while TahomaPointFont and ArialFont set point sizes. The family
// check runs only where Liberation Sans is installed, so the test does not depend on the machine's
// fonts.
TEST(Art, FontsStandInForTahomaAndArial) {
    const QFont text = TahomaFont(11);
    EXPECT_EQ(text.pixelSize(), 11);
    EXPECT_FALSE(text.bold());
    EXPECT_TRUE(TahomaFont(16, true).bold());
    EXPECT_EQ(TahomaPointFont(8).pointSize(), 8);
    EXPECT_EQ(ArialFont(12, true).pointSize(), 12);
    if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        EXPECT_EQ(QFontInfo(ArialFont(12)).family(), QStringLiteral("Liberation Sans"));
    }
}

} // namespace
} // namespace kv::ui
