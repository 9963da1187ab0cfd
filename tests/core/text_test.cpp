#include "core/bytes.h"
#include "core/text.h"

#include <gtest/gtest.h>

namespace kv::core {
namespace {

TEST(Text, WideToAnsiMapsUnitsThatAreNoCharactersToTheReplacementCharacter) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"", ""},
        {u"Müller.txt", "Müller.txt"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                             // a surrogate pair
        {std::u16string(1, char16_t(0xD800)) + u"x", "\uFFFDx"},         // unpaired high surrogate
        {u"a" + std::u16string(1, char16_t(0xDC00)) + u"b", "a\uFFFDb"}, // unpaired low surrogate
        {std::u16string{char16_t(0xFFFE), char16_t(0xFFFF)}, "\uFFFD\uFFFD"},
        {std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, "\uFFFD\U00010000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideToAnsi(c.in), c.out);
    const std::uint8_t le[] = {'A', 0, 0x16, 0x04, 'z'}; // "AЖ" and an odd trailing byte
    EXPECT_EQ(WideToAnsiLe(le), "A\xD0\x96");
}

TEST(Text, CodePageTextBecomesWellFormedUtf8) {
    struct Case {
        std::string in;
        const char* codePage;
        std::string out;
    } cases[] = {
        {"", "CP1252", ""},
        {"C:\\plain.txt", "CP1252", "C:\\plain.txt"},
        {"Caf\xE9 \x80 \x9Cuvre", "CP1252", "Café € œuvre"},
        {"a\x81"
         "b\x8D"
         "c",
         "CP1252", "a\uFFFDb\uFFFDc"},               // bytes CP1252 leaves undefined
        {"\x82\xA0\x82", "CP932", "\u3042\uFFFD"},   // a double-byte character, then a cut-off one
        {"x\xE9y", "no-such-code-page", "x\uFFFDy"}, // no converter: nothing invalid gets through
    };
    for (const auto& c : cases) {
        const std::string got = CodePageToUtf8(c.in, c.codePage);
        EXPECT_EQ(got, c.out) << c.codePage << " " << c.in;
        EXPECT_TRUE(IsValidUtf8(got));
    }
}

TEST(Text, LongNamesAreShortenedKeepingTheirExtension) {
    const std::string base(300, 'a');
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"short.txt", "short.txt"},
        {base + ".jpeg", std::string(250, 'a') + ".jpeg"},
        {base, std::string(255, 'a')},                                    // no extension
        {base + "." + std::string(40, 'e'), (base + ".").substr(0, 255)}, // not an extension
        {"." + base, ("." + base).substr(0, 255)},                        // a leading dot only
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenName(c.in), c.out);
    // Never half a character: 200 two-byte letters and an extension; an odd cut steps back.
    std::string letters;
    for (int i = 0; i < 200; ++i)
        letters += "\xD0\x96";
    const std::string cut = ShortenName(letters + ".docx");
    EXPECT_EQ(cut.size(), 255u); // 125 letters (250 bytes) and ".docx"
    EXPECT_TRUE(cut.ends_with(".docx"));
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_EQ(ShortenName("x" + letters + ".docx").size(), 254u);
}

TEST(Text, CutAndTrim) {
    EXPECT_EQ(CutUtf8("abc", 255), "abc");
    EXPECT_EQ(CutUtf8("a\xD0\x96", 2), "a"); // never half a character
    EXPECT_EQ(TrimText(" \t x y \x01"), "x y");
    EXPECT_EQ(TrimText("   "), "");
}

TEST(Text, TellsWellFormedUtf8FromTheRest) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC4\x8C\xD0\x96\xE6\x97\xA5\xF0\x9F\x98\x80", true}, // 2, 3 and 4 bytes
        {"\xC4", false},                                        // cut short
        {"\xC4x", false},                                       // continuation missing
        {"\x80", false},                                        // stray continuation
        {"\xC0\xAF", false},                                    // overlong "/"
        {"\xE0\x80\xAF", false},                                // overlong, three bytes
        {"\xED\xA0\x80", false},                                // a surrogate
        {"\xF4\x90\x80\x80", false},                            // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},                        // five-byte form
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
}

TEST(Bytes, ReadsAreCheckedAgainstTheBuffer) {
    const std::uint8_t b[] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(ReadLe<std::uint16_t>(b, 0), 0x1234);
    EXPECT_EQ(ReadLe<std::uint32_t>(b, 0), 0x56781234u);
    EXPECT_FALSE(ReadLe<std::uint32_t>(b, 1));
    EXPECT_FALSE(ReadLe<std::uint16_t>(b, SIZE_MAX));
    ByteCursor c(b);
    EXPECT_EQ(c.Get<std::uint16_t>(), 0x1234);
    EXPECT_EQ(c.Get<std::uint32_t>(), 0u); // runs past the end: fails and stays failed
    EXPECT_FALSE(c.Ok());
    EXPECT_EQ(c.Get<std::uint8_t>(), 0);
}

} // namespace
} // namespace kv::core
