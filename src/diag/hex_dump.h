// The hex dump text of the administrator-mode dump commands, and the two small
// helpers that pick a file extension from a save dialog's filter text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::diag {

// One line of the dump without its line break: offset "%3.3X:", sixteen " XX" groups (three
// blanks past the end of the bytes), two blanks, then the character column of the bytes that
// exist (zero as a blank, other bytes below 0x20 or above 0x7E as ".").
// `bytes` is the whole block; the line covers the 16 bytes from `offset` (clipped to the block).
std::string HexDumpLine(std::span<const std::uint8_t> bytes, std::size_t offset);

// The first `count` bytes (clipped to the block) as dump text, every line ending in CR LF.
std::string HexDump(std::span<const std::uint8_t> bytes, std::size_t count);

// The token of `text` from the 1-based `position` up to the next `delimiter` or the end; the
// position moves past that delimiter. A position of 0 counts as 1.
std::string NextToken(std::string_view text, std::size_t& position, char delimiter);

// The extension (with its dot) of the pattern of the `index`-th pair (1-based) of a filter text
// "Description|*.ext|Description|*.ext"; ".bin" when there is no such pair.
std::string FilterExtension(std::string_view filter, int index);

} // namespace kv::diag
