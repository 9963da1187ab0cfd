#include "preview/text.h"

#include "fixtures.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace kv::preview {
namespace {

using test::Bytes;
using test::ReadFixture;
using test::Span;

TEST(TextDetector, AcceptsPlainEightBitTextOnly) {
    std::string lateControl(600, 'x');
    lateControl[550] = 1; // beyond the 512 bytes looked at
    std::string earlyControl(600, 'x');
    earlyControl[100] = 1;
    const struct {
        std::string data;
        bool accepted;
    } cases[] = {
        {"abc", false},                     // fewer than 4 bytes
        {"%PDF-1.4 text", false},           // PDF
        {"\xFF\xFEh\0i\0", false},          // UTF-16 LE mark
        {"\xFE\xFF\0h\0i", false},          // UTF-16 BE mark
        {"\xEF\xBB\xBFtext\x01\x02", true}, // UTF-8 mark: no further look
        {"tab\tcr\rlf\n", true},            //
        {"caf\xE9 cr\xE8me", true},         // bytes 128..254 are text
        {"del\x7F", false},                 //
        {"ff\xFFxx", false},                //
        {std::string("nul\0x", 5), false},  //
        {lateControl, true},                //
        {earlyControl, false},              //
    };
    for (const auto& c : cases) {
        const auto data = Bytes(c.data);
        EXPECT_EQ(DetectText("", Span(data)) != nullptr, c.accepted) << c.data;
    }
    EXPECT_NE(DetectText("", Span(ReadFixture("utf8-bom.txt"))), nullptr);
    EXPECT_EQ(DetectText("", Span(ReadFixture("utf16.txt"))), nullptr);
    EXPECT_EQ(DetectText(".txt", Span(ReadFixture("tiny.pdf"))), nullptr);
}

TEST(PrepareText, NormalisesBreaksAndCutsAtZeroAndSixtyLines) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\rb\nc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\ne"},
        {"a\r\n\r\nb\n", "a\r\n\r\nb"},
        {std::string("shown\nalso\0hidden\nmore", 23), "shown\r\nalso"},
        {"a & b", "a & b"},
    };
    for (const auto& c : cases) {
        const auto data = Bytes(c.in);
        EXPECT_EQ(PrepareText(Span(data)), c.out);
    }
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "line " + std::to_string(i) + "\n";
    const auto data = Bytes(many);
    const std::string kept = PrepareText(Span(data));
    EXPECT_EQ(kept.substr(kept.size() - 7), "line 59");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 59);
}

TEST(TextRenderer, IsThePreviewWidthWideAndAsHighAsTheWrappedText) {
    const auto data = ReadFixture("utf8-bom.txt");
    auto work = DetectText("", Span(data));
    ASSERT_NE(work, nullptr);
    work->Data = Span(data);
    work->PreviewWidth = 333;
    Canvas canvas;
    ASSERT_TRUE(RenderText(canvas, *work));
    EXPECT_EQ(canvas.Width(), 333);
    const QFontMetrics fm(CanvasFont("Arial"));
    EXPECT_GE(canvas.Height(), 2 * fm.height()); // two lines, wide enough not to wrap
    EXPECT_LT(canvas.Height(), 3 * fm.height());
    // Narrower, the same text wraps onto more lines.
    work->PreviewWidth = 40;
    Canvas narrow;
    ASSERT_TRUE(RenderText(narrow, *work));
    EXPECT_GT(narrow.Height(), canvas.Height());
}

TEST(HexView, DumpsTheFirstKilobyteSixteenBytesALine) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    const auto lines = HexViewLines(Span(data));
    ASSERT_EQ(lines.size(), 63u);
    EXPECT_EQ(lines[0], "000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   ...............");
    EXPECT_EQ(lines[62], "3E0: E0 E1 E2 E3 E4 E5 E6 E7" + std::string(8 * 3, ' ') + "  ........");
    std::vector<std::uint8_t> big(5000, 'A');
    EXPECT_EQ(HexViewLines(Span(big)).size(), 64u);
    const auto mz = Bytes(std::string("\x4D\x5A\x90\x00", 4));
    EXPECT_EQ(HexViewLines(Span(mz)).at(0), "000: 4D 5A 90 00" + std::string(12 * 3, ' ') + "  MZ. ");

    auto work = DetectHex("", Span(data));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(DetectHex("", {}), nullptr);
    work->Data = Span(data);
    Canvas canvas;
    ASSERT_TRUE(RenderHex(canvas, *work));
    const QFontMetrics fm(CanvasFont("Courier New"));
    EXPECT_EQ(canvas.Height(), 3 + 63 * fm.height());
    EXPECT_EQ(canvas.Width(), fm.horizontalAdvance(QString::fromLatin1(lines[0].c_str())) + 6);
}

} // namespace
} // namespace kv::preview
