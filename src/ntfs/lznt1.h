// LZNT1, the compression NTFS uses for compressed $DATA: one compression unit's compressed
// clusters in, its plain bytes out. Layout in docs/formats/lznt1.md.
//
// The input comes off a possibly damaged volume. No read leaves `in`, no write leaves `out`, and
// every chunk ends: a damaged chunk keeps what it decoded, and the chunks after it are still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::ntfs {

struct Lznt1Result {
    bool Ok;              // false: a chunk was damaged, or the data did not fit in `out`
    std::size_t Produced; // offset in `out` just past the last byte written
};

// Decodes chunk k of the unit into out[4096 * k ...]. Bytes that no chunk writes, such as the rest
// of a chunk that decodes to fewer than 4096 bytes, are left as they were: pass `out` zeroed.
// Decoding stops at a zero chunk header or at the end of `in`.
Lznt1Result DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

} // namespace kv::ntfs
