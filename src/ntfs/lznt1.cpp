#include "ntfs/lznt1.h"

#include <algorithm>

namespace kv::ntfs {
namespace {

constexpr std::size_t kChunkSize = 4096;
constexpr std::uint16_t kHeaderCompressed = 0x8000;
constexpr std::uint16_t kHeaderSizeMask = 0x0FFF;

struct ChunkResult {
    std::size_t Produced;
    bool Ok;
};

// Bits of a back-reference token that hold the length, once `pos` bytes of the chunk are out.
// The offset field is just wide enough to reach the chunk start: 4 bits up to position 16, one
// more each time the position passes a power of two, 12 bits past 2048.
unsigned LengthBits(std::size_t pos) {
    unsigned offsetBits = 4;
    for (std::size_t p = pos - 1; p >= 16; p >>= 1)
        ++offsetBits;
    return 16 - offsetBits;
}

// One compressed chunk body into dst (at most one chunk's worth, less where `out` ends).
ChunkResult DecodeCompressed(std::span<const std::uint8_t> body, std::span<std::uint8_t> dst) {
    std::size_t in = 0;
    std::size_t pos = 0;
    while (in < body.size()) {
        const unsigned flags = body[in++];
        for (unsigned bit = 0; bit < 8 && in < body.size(); ++bit) {
            if ((flags & (1u << bit)) == 0) {
                if (pos == dst.size()) return {pos, false};
                dst[pos++] = body[in++];
                continue;
            }
            if (body.size() - in < 2) return {pos, false};
            const unsigned token = body[in] | (unsigned{body[in + 1]} << 8);
            in += 2;
            // Nothing to refer to yet, and LengthBits needs pos >= 1.
            if (pos == 0) return {pos, false};
            const unsigned lengthBits = LengthBits(pos);
            const std::size_t offset = (token >> lengthBits) + 1;
            const std::size_t length = (token & ((1u << lengthBits) - 1)) + 3;
            if (offset > pos) return {pos, false};
            const std::size_t n = std::min(length, dst.size() - pos);
            // Byte by byte: a reference may overlap what it writes (offset 1 repeats one byte).
            for (std::size_t i = 0; i < n; ++i, ++pos)
                dst[pos] = dst[pos - offset];
            if (n < length) return {pos, false};
        }
    }
    return {pos, true};
}

} // namespace

Lznt1Result DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    Lznt1Result result{true, 0};
    std::size_t at = 0;
    // Every chunk but the last stands for a whole 4096 bytes of the unit, so chunk k belongs at
    // 4096 * k even when a damaged one before it came out short.
    for (std::size_t base = 0;; base += kChunkSize) {
        const std::size_t left = in.size() - at;
        if (left == 0) break;
        if (left == 1) {
            // Half a header: the first byte of an end marker cut off by the buffer, or damage.
            if (in[at] != 0) result.Ok = false;
            break;
        }
        const std::uint16_t header = static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
        if (header == 0) break;
        at += 2;
        const std::size_t stated = (header & kHeaderSizeMask) + 1u;
        const std::size_t size = std::min(stated, in.size() - at);
        const std::span<const std::uint8_t> body = in.subspan(at, size);
        at += size;
        if (base >= out.size()) {
            result.Ok = false;
            break;
        }
        const std::span<std::uint8_t> dst = out.subspan(base, std::min(kChunkSize, out.size() - base));

        ChunkResult chunk;
        if ((header & kHeaderCompressed) != 0) {
            chunk = DecodeCompressed(body, dst);
        } else {
            const std::size_t n = std::min(body.size(), dst.size());
            std::copy_n(body.begin(), n, dst.begin());
            chunk = {n, n == body.size()};
        }
        if (size < stated || !chunk.Ok) result.Ok = false;
        if (chunk.Produced > 0) result.Produced = base + chunk.Produced;
    }
    return result;
}

} // namespace kv::ntfs
