// A preview of a JPEG of about 4 MiB, the largest a preview takes: decode, fit, EXIF and the info
// column, through the previewer list as PreviewFile runs it. Also the decode alone.
#include "preview/images.h"
#include "preview/preview.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kv::preview;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "kv_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
}

// A noisy 12-megapixel picture: noise keeps the file near 4 MiB at this quality.
const std::vector<std::uint8_t>& FourMegabyteJpeg() {
    static std::vector<std::uint8_t> bytes = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        std::mt19937 rng(7);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int n = static_cast<int>(rng() % 48);
                row[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, (x + y) / 28 & 255);
            }
        }
        for (int quality = 80; quality >= 20; quality -= 5) {
            QByteArray out;
            QBuffer buf(&out);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "JPG", quality);
            if (out.size() <= kPreviewLimit) return std::vector<std::uint8_t>(out.begin(), out.end());
        }
        return std::vector<std::uint8_t>{};
    }();
    return bytes;
}

void BM_PreviewFourMegabyteJpeg(benchmark::State& state) {
    EnsureApp();
    const auto& jpeg = FourMegabyteJpeg();
    PreviewerList list;
    RegisterStandardPreviewers(list, false);
    for (auto _ : state) {
        Canvas canvas;
        if (list.Run(&canvas, {jpeg.data(), jpeg.size()}, ".jpg", 600) != kPreviewDrawn ||
            canvas.Width() != 500)
            state.SkipWithError("not drawn as a JPEG preview");
        benchmark::DoNotOptimize(canvas.Image().constBits());
    }
    state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_PreviewFourMegabyteJpeg)->Unit(benchmark::kMillisecond);

void BM_DecodeFourMegabyteJpeg(benchmark::State& state) {
    const auto& jpeg = FourMegabyteJpeg();
    for (auto _ : state) {
        QImage image;
        if (!DecodeJpeg({jpeg.data(), jpeg.size()}, image)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodeFourMegabyteJpeg)->Unit(benchmark::kMillisecond);

} // namespace
