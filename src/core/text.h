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

// The replacement character U+FFFD in UTF-8: what a unit that is not a character becomes.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// UTF-16 to UTF-8. Unpaired surrogates and the noncharacters U+FFFE and U+FFFF become U+FFFD:
// the name stays readable and listed ("?" would make it one FAT rejects, and say nothing).
std::string WideToAnsi(std::u16string_view w);
// The same over little-endian UTF-16 bytes as stored on disk (an odd last byte is ignored).
std::string WideToAnsiLe(std::span<const std::uint8_t> bytes);

// Text in an 8-bit (or double-byte) code page, as iconv names it ("CP1252"), to UTF-8. Bytes the
// code page does not define become U+FFFD, so the result is always well-formed UTF-8; without a
// converter for the code page every byte from 0x80 up becomes U+FFFD.
std::string CodePageToUtf8(std::string_view text, const char* codePage);

// A file or folder name of at most `max` bytes: a longer one is cut on a character boundary
// before its extension, which is kept (an extension longer than 32 bytes is not one).
std::string ShortenName(std::string_view name, std::size_t max = 255);

// Removes leading and trailing blanks and control characters (code < 0x21).
std::string_view TrimText(std::string_view s);

// ASCII upper/lower case; other bytes unchanged.
std::string UpperAscii(std::string_view s);
char UpperAscii(char c);
char LowerAscii(char c);

} // namespace kv::core
