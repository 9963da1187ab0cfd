#include "diag/hex_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kv::diag {
namespace {

std::span<const std::uint8_t> Span(const std::vector<std::uint8_t>& v) {
    return {v.data(), v.size()};
}

TEST(HexDump, FormatsLinesOfSixteenWithCrLf) {
    const std::vector<std::uint8_t> boot = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ',
                                            ' ',  ' ',  ' ',  0,   2,   8,   0,   0};
    EXPECT_EQ(HexDump(Span(boot), 16),
              "000: EB 52 90 4E 54 46 53 20 20 20 20 00 02 08 00 00  .R.NTFS     ..  \r\n");

    std::vector<std::uint8_t> twenty(20, 'a');
    std::string groups;
    for (int i = 0; i < 16; ++i)
        groups += " 61";
    EXPECT_EQ(HexDump(Span(twenty), 20), "000:" + groups + "  aaaaaaaaaaaaaaaa\r\n010: 61 61 61 61" +
                                             std::string(12 * 3, ' ') + "  aaaa\r\n");

    std::vector<std::uint8_t> sector(512), record(1024), big(4112);
    const std::string boot512 = HexDump(Span(sector), 512);
    EXPECT_EQ(std::count(boot512.begin(), boot512.end(), '\n'), 32);
    const std::string mft = HexDump(Span(record), 1024);
    EXPECT_EQ(std::count(mft.begin(), mft.end(), '\n'), 64);
    EXPECT_EQ(mft.substr(mft.rfind("\r\n", mft.size() - 3) + 2, 4), "3F0:");
    const std::string wide = HexDump(Span(big), big.size());
    EXPECT_EQ(wide.substr(wide.rfind("\r\n", wide.size() - 3) + 2, 5), "1000:");
    EXPECT_EQ(HexDump(Span(big), 0), "");
}

TEST(HexDump, ShowsOnlyPrintableAsciiInTheCharacterColumn) {
    const std::vector<std::uint8_t> bytes = {0, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 'A'};
    EXPECT_EQ(HexDumpLine(Span(bytes), 0),
              "000: 00 1F 20 7E 7F 80 FF 41" + std::string(8 * 3, ' ') + "   . ~...A");
}

TEST(NextToken, SplitsAtTheDelimiter) {
    std::size_t pos = 0;
    EXPECT_EQ(NextToken("a|bc||d", pos, '|'), "a");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(NextToken("a|bc||d", pos, '|'), "bc");
    EXPECT_EQ(NextToken("a|bc||d", pos, '|'), "");
    EXPECT_EQ(NextToken("a|bc||d", pos, '|'), "d");
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(NextToken("a|bc||d", pos, '|'), "");
}

TEST(FilterExtension, PicksThePatternOfTheIndexedPair) {
    const std::string filter = "Binary file (*.bin)|*.bin|Hex Dump (*.txt)|*.txt";
    const struct {
        int index;
        const char* ext;
    } cases[] = {{1, ".bin"}, {2, ".txt"}, {0, ".bin"}, {3, ".bin"}, {-1, ".bin"}};
    for (const auto& c : cases)
        EXPECT_EQ(FilterExtension(filter, c.index), c.ext) << c.index;
    EXPECT_EQ(FilterExtension("Archive|*.tar.gz", 1), ".tar.gz");
    EXPECT_EQ(FilterExtension("", 1), ".bin");
}

} // namespace
} // namespace kv::diag
