// Reading the preview test files, and the small byte builders the tests share.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kv::preview::test {

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA "/preview/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

inline std::span<const std::uint8_t> Span(const std::vector<std::uint8_t>& v) {
    return {v.data(), v.size()};
}

} // namespace kv::preview::test
