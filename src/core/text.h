// Text helpers shared by the engines: UTF-8 stands in for the ANSI code page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::core {

// True when `s` is well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Longest prefix of `s` of at most `max` bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view s, std::size_t max);

// UTF-16 to UTF-8. Unpaired surrogates and the noncharacters U+FFFE and U+FFFF
// become "?", as characters without an equivalent do in the ANSI conversion.
std::string WideToAnsi(std::u16string_view w);
// The same over little-endian UTF-16 bytes as stored on disk (an odd last byte is ignored).
std::string WideToAnsiLe(std::span<const std::uint8_t> bytes);

// Removes leading and trailing blanks and control characters (code < 0x21).
std::string_view TrimText(std::string_view s);

// ASCII upper/lower case; other bytes unchanged.
std::string UpperAscii(std::string_view s);
char UpperAscii(char c);
char LowerAscii(char c);

} // namespace kv::core
