#include "diag/hex_dump.h"

#include <algorithm>
#include <cstdio>

namespace kv::diag {

std::string HexDumpLine(std::span<const std::uint8_t> bytes, std::size_t offset) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3.3zX:", offset);
    std::string line = buf;
    const std::size_t end = offset < bytes.size() ? std::min(bytes.size(), offset + 16) : offset;
    for (std::size_t i = offset; i < offset + 16; ++i) {
        if (i < end) {
            std::snprintf(buf, sizeof buf, " %2.2X", bytes[i]);
            line += buf;
        } else {
            line += "   ";
        }
    }
    line += "  ";
    for (std::size_t i = offset; i < end; ++i) {
        const std::uint8_t b = bytes[i];
        line += b == 0 ? ' ' : (b < 0x20 || b > 0x7E) ? '.' : static_cast<char>(b);
    }
    return line;
}

std::string HexDump(std::span<const std::uint8_t> bytes, std::size_t count) {
    count = std::min(count, bytes.size());
    const auto block = bytes.first(count);
    std::string text;
    text.reserve((count / 16 + 1) * 73);
    for (std::size_t off = 0; off < count; off += 16) {
        text += HexDumpLine(block, off);
        text += "\r\n";
    }
    return text;
}

std::string NextToken(std::string_view text, std::size_t& position, char delimiter) {
    // Positions are 1-based. In UTF-8 no byte of a multi-byte character is below 0x80, so an ASCII
    // delimiter can never be the trailing byte of a character: the double-byte rule needs no code.
    if (position == 0) position = 1;
    const std::size_t start = position - 1;
    if (start >= text.size()) {
        position = text.size() + 1;
        return {};
    }
    const std::size_t stop = text.find(delimiter, start);
    if (stop == std::string_view::npos) {
        position = text.size() + 1;
        return std::string(text.substr(start));
    }
    position = stop + 2;
    return std::string(text.substr(start, stop - start));
}

std::string FilterExtension(std::string_view filter, int index) {
    std::size_t position = 1;
    for (;;) {
        if (position > filter.size()) return ".bin";
        NextToken(filter, position, '|');
        const std::string pattern = NextToken(filter, position, '|');
        if (--index == 0) {
            const std::size_t dot = pattern.find('.');
            return dot == std::string::npos ? pattern : pattern.substr(dot);
        }
    }
}

} // namespace kv::diag
