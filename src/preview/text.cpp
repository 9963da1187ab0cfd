#include "preview/text.h"

#include "diag/hex_dump.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kv::preview {

std::unique_ptr<TWorkAreaData> DetectText(std::string_view, std::span<const std::uint8_t> data) {
    const std::size_t n = std::min<std::size_t>(data.size(), 512);
    if (n < 4) return nullptr;
    if (data[0] == '%' && data[1] == 'P' && data[2] == 'D' && data[3] == 'F') return nullptr;
    if (data[0] + data[1] == 509) return nullptr; // FF FE or FE FF: UTF-16
    const bool utf8Bom = data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    if (!utf8Bom) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = data[i];
            if ((b < 32 && b != 9 && b != 10 && b != 13) || b == 127 || b == 255) return nullptr;
        }
    }
    auto work = std::make_unique<TWorkAreaData>();
    work->Render = RenderText;
    return work;
}

std::string PrepareText(std::span<const std::uint8_t> data) {
    std::string text;
    int lines = 0;
    std::size_t i = 0;
    // Every CR, LF, CR LF and LF CR is one break; the text ends at the first zero byte.
    while (i < data.size() && data[i] != 0 && lines < kTextPreviewLines) {
        const std::uint8_t b = data[i];
        if (b == '\r' || b == '\n') {
            ++i;
            if (i < data.size() && (data[i] == '\r' || data[i] == '\n') && data[i] != b) ++i;
            ++lines;
            if (lines < kTextPreviewLines && i < data.size() && data[i] != 0) text += "\r\n";
            continue;
        }
        if (text.size() >= kMaxPreviewText) break;
        text += static_cast<char>(b);
        ++i;
    }
    return text;
}

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QString ForQt(const std::string& text) {
    QString s = FromEightBit(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

} // namespace

bool RenderText(Canvas& target, TWorkAreaData& work) {
    const QString text = ForQt(PrepareText(work.Data));
    const QFont font = CanvasFont("Arial");
    const QFontMetrics fm(font);
    const int width = std::max(0, work.PreviewWidth);
    const QRect measured = fm.boundingRect(QRect(0, 0, width, 0), kTextFlags, text);
    if (!target.SetSize(width, std::max(target.Height(), measured.height()))) return false;
    if (target.Image().isNull()) return true;
    QPainter p(&target.Image());
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, std::max(measured.width(), width), measured.height()), kTextFlags, text);
    return true;
}

std::unique_ptr<TWorkAreaData> DetectHex(std::string_view, std::span<const std::uint8_t> data) {
    if (data.empty()) return nullptr;
    auto work = std::make_unique<TWorkAreaData>();
    work->Render = RenderHex;
    return work;
}

std::vector<std::string> HexViewLines(std::span<const std::uint8_t> data) {
    const auto block = data.first(std::min(data.size(), kHexViewBytes));
    std::vector<std::string> lines;
    for (std::size_t off = 0; off < block.size(); off += 16)
        lines.push_back(diag::HexDumpLine(block, off));
    return lines;
}

bool RenderHex(Canvas& target, TWorkAreaData& work) {
    const QFont font = CanvasFont("Courier New");
    const QFontMetrics fm(font);
    // The height of "Ag" as the canvas measures text: the full line height of the font.
    const int lineHeight = fm.height();
    std::vector<QString> lines;
    int widest = 0;
    for (const auto& l : HexViewLines(work.Data)) {
        lines.push_back(FromEightBit(l));
        widest = std::max(widest, fm.horizontalAdvance(lines.back()));
    }
    if (!target.SetSize(widest + 6, 3 + static_cast<int>(lines.size()) * lineHeight)) return false;
    QPainter p(&target.Image());
    p.setFont(font);
    p.setPen(Qt::black);
    for (std::size_t k = 0; k < lines.size(); ++k)
        p.drawText(QRect(3, 3 + static_cast<int>(k) * lineHeight, widest, lineHeight),
                   Qt::AlignLeft | Qt::AlignTop, lines[k]);
    return true;
}

} // namespace kv::preview
