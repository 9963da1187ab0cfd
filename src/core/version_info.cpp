#include "core/version_info.h"

#include "core/bytes.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kv::core {

namespace {

constexpr std::size_t kHeaderSize = 24; // magic, size, version MS, version LS, translation

bool PreadAll(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t off) {
    while (len > 0) {
        ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(off));
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<std::size_t>(n);
        off += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Finds the version section of a 64-bit little-endian ELF file; every header field is checked.
std::vector<std::uint8_t> ReadVersionSection(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<std::uint8_t> result;
    std::uint8_t eh[64];
    do {
        if (!PreadAll(fd, eh, sizeof eh, 0)) break;
        Bytes h(eh, sizeof eh);
        if (!(eh[0] == 0x7F && eh[1] == 'E' && eh[2] == 'L' && eh[3] == 'F' && eh[4] == 2 && eh[5] == 1))
            break;
        const std::uint64_t shoff = ReadLeOr<std::uint64_t>(h, 0x28, 0);
        const std::uint16_t shentsize = ReadLeOr<std::uint16_t>(h, 0x3A, 0);
        const std::uint16_t shnum = ReadLeOr<std::uint16_t>(h, 0x3C, 0);
        const std::uint16_t shstrndx = ReadLeOr<std::uint16_t>(h, 0x3E, 0);
        if (shoff == 0 || shentsize < 64 || shnum == 0 || shstrndx >= shnum) break;
        std::vector<std::uint8_t> sh(static_cast<std::size_t>(shentsize) * shnum);
        if (!PreadAll(fd, sh.data(), sh.size(), shoff)) break;
        auto section = [&](std::size_t i) { return Bytes(sh).subspan(i * shentsize, shentsize); };
        Bytes strtab_hdr = section(shstrndx);
        const std::uint64_t stroff = ReadLeOr<std::uint64_t>(strtab_hdr, 0x18, 0);
        const std::uint64_t strsize = ReadLeOr<std::uint64_t>(strtab_hdr, 0x20, 0);
        if (strsize == 0 || strsize > (1u << 24)) break;
        std::vector<std::uint8_t> names(static_cast<std::size_t>(strsize));
        if (!PreadAll(fd, names.data(), names.size(), stroff)) break;
        for (std::size_t i = 0; i < shnum; ++i) {
            Bytes s = section(i);
            const std::uint32_t name = ReadLeOr<std::uint32_t>(s, 0, 0);
            if (name >= names.size()) continue;
            std::string_view n(
                reinterpret_cast<const char*>(names.data()) + name,
                strnlen(reinterpret_cast<const char*>(names.data()) + name, names.size() - name));
            if (n != kVersionSection) continue;
            const std::uint64_t off = ReadLeOr<std::uint64_t>(s, 0x18, 0);
            const std::uint64_t size = ReadLeOr<std::uint64_t>(s, 0x20, 0);
            if (size < kHeaderSize || size > (1u << 20)) break;
            result.resize(static_cast<std::size_t>(size));
            if (!PreadAll(fd, result.data(), result.size(), off)) result.clear();
            break;
        }
    } while (false);
    ::close(fd);
    return result;
}

} // namespace

TVersionInfo::TVersionInfo(std::string fileName) : FileName(std::move(fileName)) {
    Buffer = ReadVersionSection(FileName);
    ParseBuffer();
}

TVersionInfo TVersionInfo::FromRecord(std::vector<std::uint8_t> record) {
    TVersionInfo v;
    v.Buffer = std::move(record);
    v.ParseBuffer();
    return v;
}

void TVersionInfo::ParseBuffer() {
    Bytes b(Buffer);
    Valid = b.size() >= kHeaderSize &&
            std::string_view(reinterpret_cast<const char*>(b.data()), 8) == kVersionMagic;
    if (!Valid) {
        Buffer.clear();
        Size = 0;
        return;
    }
    const std::uint32_t declared = ReadLeOr<std::uint32_t>(b, 8, 0);
    if (declared >= kHeaderSize && declared <= Buffer.size()) Buffer.resize(declared);
    Size = static_cast<std::uint32_t>(Buffer.size());
    // The entry holds the language in its low half and the code page in its high half; the text puts the
    // language first.
    const std::uint32_t t = ReadLeOr<std::uint32_t>(Bytes(Buffer), 20, 0);
    char buf[16];
    if (t == 0) {
        Translation = "040904E4";
    } else {
        std::snprintf(buf, sizeof buf, "%08X", (t << 16) | (t >> 16));
        Translation = buf;
    }
}

std::string TVersionInfo::FileVersion() const {
    if (!Valid) return {};
    Bytes b(Buffer);
    const std::uint32_t ms = ReadLeOr<std::uint32_t>(b, 12, 0), ls = ReadLeOr<std::uint32_t>(b, 16, 0);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return buf;
}

std::string TVersionInfo::GetString(std::string_view key) const {
    if (!Valid) return {};
    // The string table: its translation name, then key/value pairs, all NUL-terminated; an empty key ends it.
    std::string_view rest(reinterpret_cast<const char*>(Buffer.data()) + kHeaderSize,
                          Buffer.size() - kHeaderSize);
    auto next = [&rest]() -> std::optional<std::string_view> {
        auto z = rest.find('\0');
        if (z == std::string_view::npos) return std::nullopt;
        auto s = rest.substr(0, z);
        rest.remove_prefix(z + 1);
        return s;
    };
    auto table = next();
    if (!table || *table != Translation) return {};
    while (auto k = next()) {
        if (k->empty()) break;
        auto v = next();
        if (!v) break;
        if (*k == key) return std::string(*v);
    }
    return {};
}

} // namespace kv::core
