// Bounds-checked little-endian reads over byte spans.
//
// Every structure read from a volume goes through these: an offset or length
// taken from disk is a claim, and a read that would leave the buffer yields
// "nothing" instead of touching memory outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace kv::core {

using Bytes = std::span<const std::uint8_t>;

// Reads an unsigned little-endian integer of sizeof(T) bytes at `off`.
template <class T>
std::optional<T> ReadLe(Bytes b, std::size_t off) {
    static_assert(std::is_integral_v<T>);
    if (off > b.size() || b.size() - off < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |=
            static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(b[off + i]) << (8 * i));
    return static_cast<T>(v);
}

// The same, with a fallback for callers where a missing value has a natural default.
template <class T>
T ReadLeOr(Bytes b, std::size_t off, T fallback) {
    auto v = ReadLe<T>(b, off);
    return v ? *v : fallback;
}

inline std::optional<Bytes> SubSpan(Bytes b, std::size_t off, std::size_t len) {
    if (off > b.size() || b.size() - off < len) return std::nullopt;
    return b.subspan(off, len);
}

// A read position that carries its bounds: every read is checked, and the
// first failed one leaves the cursor in a failed state that later reads keep.
class ByteCursor {
  public:
    explicit ByteCursor(Bytes b, std::size_t pos = 0) : b_(b), pos_(pos), ok_(pos <= b.size()) {}

    template <class T>
    T Get() {
        if (!ok_) return T{};
        auto v = ReadLe<T>(b_, pos_);
        if (!v) {
            ok_ = false;
            return T{};
        }
        pos_ += sizeof(T);
        return *v;
    }
    Bytes Take(std::size_t len) {
        auto s = ok_ ? SubSpan(b_, pos_, len) : std::nullopt;
        if (!s) {
            ok_ = false;
            return {};
        }
        pos_ += len;
        return *s;
    }
    void Skip(std::size_t len) { Take(len); }
    void Seek(std::size_t pos) {
        if (pos > b_.size())
            ok_ = false;
        else
            pos_ = pos;
    }
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return ok_ ? b_.size() - pos_ : 0; }
    bool Ok() const { return ok_; }

  private:
    Bytes b_;
    std::size_t pos_;
    bool ok_;
};

} // namespace kv::core
