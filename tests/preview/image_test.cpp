#include "preview/images.h"

#include "fixtures.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <zlib.h>

namespace kv::preview {
namespace {

using test::Bytes;
using test::ReadFixture;
using test::Span;

TEST(FitSize, BringsTheLongerSideBetween64And300) {
    const struct {
        std::uint32_t w, h;
        int fw, fh;
    } cases[] = {
        {40, 20, 64, 32}, {300, 10, 300, 10},       {1200, 900, 300, 225}, {1, 1000, 0, 300},
        {0, 0, 1, 1},     {64, 64, 64, 64},         {63, 1, 64, 1},        {301, 1, 300, 0},
        {1, 1, 64, 64},   {65535, 65535, 300, 300},
    };
    for (const auto& c : cases) {
        const FitResult f = FitSize(c.w, c.h);
        EXPECT_EQ(f.Width, c.fw) << c.w << " x " << c.h;
        EXPECT_EQ(f.Height, c.fh) << c.w << " x " << c.h;
    }
}

TEST(FitToPreview, KeepsAZeroWideSizeForTheColumn) {
    QImage tall(1, 1000, QImage::Format_RGB32);
    tall.fill(Qt::red);
    Canvas canvas;
    ASSERT_TRUE(FitToPreview(tall, canvas));
    EXPECT_EQ(canvas.Width(), 0);
    EXPECT_EQ(canvas.Height(), 300);
    ASSERT_TRUE(AddInfoColumn(canvas, {"Detected format: PNG"}));
    EXPECT_EQ(canvas.Width(), 200);
    EXPECT_EQ(canvas.Height(), 300);
}

TEST(AddInfoColumn, AddsTwoHundredPixelsAndRaisesToTheText) {
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    Canvas canvas;
    ASSERT_TRUE(FitToPreview(red, canvas));
    Canvas unchanged = canvas;
    ASSERT_TRUE(AddInfoColumn(unchanged, {}));
    EXPECT_EQ(unchanged.Width(), 64);

    ASSERT_TRUE(AddInfoColumn(canvas, {"Detected format: JPEG", "Dimensions: 40 x 20", "Date: 2024:05:17",
                                       "Camera: Kvx Field Camera 7"}));
    const QFontMetrics fm(CanvasFont("Arial"));
    EXPECT_EQ(canvas.Width(), 264);
    EXPECT_GE(canvas.Height(), 4 * fm.height()); // as high as the text column, above the picture's 32
    const QImage& img = canvas.Image();
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(63, 31), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(10, 40), qRgb(255, 255, 255)); // below the picture: white
    // The text starts 195 pixels from the right edge: nothing is drawn in the 5-pixel gap.
    bool inkInColumn = false;
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 64; x < 69; ++x)
            EXPECT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
        for (int x = 69; x < 264; ++x)
            inkInColumn = inkInColumn || img.pixel(x, y) != qRgb(255, 255, 255);
    }
    EXPECT_TRUE(inkInColumn);
}

std::vector<std::string> Draw(PictureKind kind, const std::vector<std::uint8_t>& data, Canvas& canvas) {
    std::vector<std::string> lines;
    EXPECT_TRUE(DrawPicture(kind, Span(data), canvas, lines));
    return lines;
}

TEST(Pictures, ShowFormatDimensionsAndCameraFacts) {
    using L = std::vector<std::string>;
    const L camera = {"Detected format: JPEG", "Dimensions: 400 x 300", "Description: Harbour at dusk",
                      "Date: 2024:05:17 18:42:07", "Camera: Kvx Field Camera 7"};
    const struct {
        const char* file;
        PictureKind kind;
        L lines;
        int pictureWidth;
    } cases[] = {
        {"photo-le.jpg", PictureKind::Jpeg, camera, 300},
        {"photo-be.jpg", PictureKind::Jpeg, camera, 300},
        {"photo-xmp-first.jpg", PictureKind::Jpeg, camera, 300},
        {"plain.jpg", PictureKind::Jpeg, {"Detected format: JPEG", "Dimensions: 40 x 20"}, 64},
        {"small.png", PictureKind::Png, {"Detected format: PNG", "Dimensions: 40 x 20"}, 64},
        {"small.gif", PictureKind::Gif, {"Detected format: GIF", "Dimensions: 40 x 20"}, 64},
        {"small.bmp", PictureKind::Bmp, {"Detected format: BMP", "Dimensions: 40 x 20"}, 64},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        EXPECT_EQ(Draw(c.kind, ReadFixture(c.file), canvas), c.lines) << c.file;
        EXPECT_EQ(canvas.Width(), c.pictureWidth + 200) << c.file;
    }
}

// A large JPEG is decoded reduced (libjpeg's scaling) but reports and fits by its full size.
TEST(Pictures, ALargeJpegKeepsItsFullSize) {
    Canvas canvas;
    const std::vector<std::string> lines = {"Detected format: JPEG", "Dimensions: 1200 x 900"};
    EXPECT_EQ(Draw(PictureKind::Jpeg, ReadFixture("wide.jpg"), canvas), lines);
    EXPECT_EQ(canvas.Width(), 500);
    EXPECT_EQ(canvas.Height(), 225);
    QImage reduced;
    QSize full;
    const auto data = ReadFixture("wide.jpg");
    ASSERT_TRUE(DecodeJpeg(Span(data), reduced, 300, &full));
    EXPECT_EQ(full, QSize(1200, 900));
    EXPECT_EQ(reduced.size(), QSize(300, 225)); // a quarter: an eighth would be under 300 wide
}

TEST(Pictures, DrawTheDecodedPixels) {
    // The fixtures share one pattern: red rises from left to right, green from top to bottom.
    for (const char* file : {"small.png", "small.gif", "small.bmp"}) {
        QImage image;
        const auto data = ReadFixture(file);
        const std::string f = file;
        const bool ok = f.ends_with(".png")   ? DecodePng(Span(data), image)
                        : f.ends_with(".gif") ? DecodeGif(Span(data), image)
                                              : DecodeBmp(Span(data), image);
        ASSERT_TRUE(ok) << file;
        ASSERT_EQ(image.size(), QSize(40, 20));
        if (f.ends_with(".gif")) {
            EXPECT_EQ(image.pixel(1, 0), qRgb(8, 8, 8)); // grey palette index (x * 8 + y * 4)
            EXPECT_EQ(image.pixel(0, 1), qRgb(4, 4, 4));
        } else {
            EXPECT_EQ(image.pixel(39, 0), qRgb(255, 0, (39 * 7) & 255));
            EXPECT_EQ(image.pixel(0, 19), qRgb(0, 255, (19 * 7) & 255));
        }
    }
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t keep) {
    v.resize(keep);
    return v;
}

TEST(Pictures, DamagedDataShowsTheCorruptedLineAndStillCountsAsDrawn) {
    const struct {
        std::vector<std::uint8_t> data;
        PictureKind kind;
        const char* line;
    } cases[] = {
        {Cut(ReadFixture("small.png"), 1000), PictureKind::Png, "Corrupted PNG image"},
        {Cut(ReadFixture("photo-le.jpg"), 12000), PictureKind::Jpeg, "Corrupted JPEG image"},
        {Cut(ReadFixture("small.gif"), 900), PictureKind::Gif, "Corrupted GIF image"},
        {Cut(ReadFixture("small.bmp"), 1000), PictureKind::Bmp, "Corrupted BMP image"},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        EXPECT_EQ(Draw(c.kind, c.data, canvas), std::vector<std::string>{c.line});
        EXPECT_EQ(canvas.Width(), 200);
    }
    PreviewerList list;
    RegisterStandardPreviewers(list, false);
    Canvas canvas;
    EXPECT_EQ(list.Run(&canvas, Span(cases[0].data), ".png", 300), kPreviewDrawn);
}

std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t x : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(static_cast<std::uint8_t>(x >> s));
    for (std::uint8_t b : {8, 2, 0, 0, 0})
        v.push_back(b);
    const uLong crc = crc32(0, v.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<std::uint8_t>(crc >> s));
    return v;
}

TEST(Pictures, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    std::vector<std::uint8_t> gif = Bytes("GIF89a");
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0})
        gif.push_back(b);
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11,   8, 0xFF,
                                      0xFF, 0xFF, 0xFF, 1,    1, 0x11, 0};
    std::vector<std::uint8_t> bmp = ReadFixture("small.bmp");
    bmp[18] = bmp[19] = bmp[20] = 0xFF, bmp[21] = 0x7F;
    const struct {
        std::vector<std::uint8_t> data;
        PictureKind kind;
        const char* line;
    } cases[] = {
        {PngHeaderOnly(100000, 100000), PictureKind::Png, "Corrupted PNG image"},
        {gif, PictureKind::Gif, "Corrupted GIF image"},
        {jpeg, PictureKind::Jpeg, "Corrupted JPEG image"},
        {bmp, PictureKind::Bmp, "Corrupted BMP image"},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        EXPECT_EQ(Draw(c.kind, c.data, canvas), std::vector<std::string>{c.line}) << c.line;
    }
}

TEST(JpegDetector, TakesBaselineFramesOnly) {
    EXPECT_NE(DetectJpeg("", Span(ReadFixture("plain.jpg"))), nullptr);
    EXPECT_EQ(DetectJpeg("", Span(ReadFixture("progressive.jpg"))), nullptr);
    // An executable with FF at offset 2 and what would pass for a frame header after it.
    const std::vector<std::uint8_t> exe = {'M', 'Z', 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 40, 1};
    std::vector<std::uint8_t> notExe = exe;
    notExe[0] = 0xFF, notExe[1] = 0xD8;
    EXPECT_EQ(DetectJpeg("", Span(exe)), nullptr);
    EXPECT_NE(DetectJpeg("", Span(notExe)), nullptr);
    std::vector<std::uint8_t> zeroHeight = notExe;
    zeroHeight[7] = zeroHeight[8] = 0;
    EXPECT_EQ(DetectJpeg("", Span(zeroHeight)), nullptr);
}

TEST(Detectors, CheckSignaturesAndMinimumLengths) {
    const struct {
        std::string data;
        bool png, gif, bmp;
    } cases[] = {
        {"\x89PNG", true, false, false},        {"\x89PN", false, false, false},
        {"GIF89a1234", false, true, false},     {"GIF89a123", false, false, false},
        {"BM345678901234", false, false, true}, {"BM34567890123", false, false, false},
    };
    for (const auto& c : cases) {
        const auto d = Bytes(c.data);
        EXPECT_EQ(DetectPng("", Span(d)) != nullptr, c.png) << c.data;
        EXPECT_EQ(DetectGif("", Span(d)) != nullptr, c.gif) << c.data;
        EXPECT_EQ(DetectBmp("", Span(d)) != nullptr, c.bmp) << c.data;
    }
}

} // namespace
} // namespace kv::preview
