// The settings file (.reg text) over arbitrary bytes: whatever it holds, parsing ends, and what it
// keeps can be written back and read again to the same values.
#include "core/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int damaged = 0;
    kv::core::RegFile file = kv::core::RegFile::Parse(text, &damaged);
    (void)file.Find("HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro", "language");
    const std::string written = file.Serialize();
    int again = 0;
    if (kv::core::RegFile::Parse(written, &again).Serialize() != written || again != 0) __builtin_trap();
    return 0;
}
