// The message catalog: every text the window shows and every progress line,
// by message number, in 26 languages with English as the fallback.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv::core {

constexpr std::int32_t kEnglishBase = 10000;
constexpr std::int32_t kMessageCount = 116; // numbers 0..115

struct LanguageInfo {
    std::int32_t Base;
    const char* EnglishName;
    std::int32_t Entries; // numbers 0..Entries-1 exist in this language
};

// The 26 languages, in base order.
std::span<const LanguageInfo> Languages();

// The stored text of catalog entry `id` (= base + number); empty when the entry does not exist.
std::string CatalogEntry(std::int32_t id);

// Text of message `n` in language `base` (-1: the current language),
// falling back to English when the language has no text for it.
std::string LoadMessage(std::int32_t n, std::int32_t base = -1);

} // namespace kv::core
