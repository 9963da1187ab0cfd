// The message catalog: every text the window shows and every progress line,
// by message number, in 26 languages with English as the fallback.
//
// The texts live in src/core/catalog/*.txt, one UTF-8 file per language, and are
// compiled in by the build; nothing is read at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::core {

constexpr std::int32_t kEnglishBase = 10000;
constexpr std::int32_t kMessageCount = 116; // numbers 0..115

struct LanguageInfo {
    std::int32_t Base;
    const char* EnglishName; // "German"; the language's own name is its message 0
    std::int32_t Entries;    // numbers 0..Entries-1 exist in this language
    bool RightToLeft;        // Hebrew and Arabic: the window lays itself out from the right
};

// The 26 languages in base order (Czech 0 first, Dutch 63000 last).
std::span<const LanguageInfo> Languages();

// The language with this base; null when `base` is not one of the 26.
const LanguageInfo* FindLanguage(std::int32_t base);

// The language's own name, as a menu lists it ("Deutsch", "עברית"); empty for an unknown base.
std::string LanguageName(std::int32_t base);

// The locale code that names the language ("de", "zh_TW"); empty for an unknown base.
std::string LanguageCode(std::int32_t base);

// True for the right-to-left languages; false for English and for an unknown base.
bool IsRightToLeft(std::int32_t base);

// The stored text of catalog entry `id` (= base + number); empty when the entry does not exist.
std::string CatalogEntry(std::int32_t id);

// Text of message `n` in language `base` (-1: the current language),
// falling back to English when the language has no text for it.
std::string LoadMessage(std::int32_t n, std::int32_t base = -1);

// The language of a POSIX locale name such as "de_DE.UTF-8", "zh_TW", "sr_RS@latin" or "pt";
// -1 when none of the 26 matches (C, POSIX, zh_CN, ...).
std::int32_t LanguageFromLocale(std::string_view locale);

// The desktop's language as the environment states it, in the order gettext reads it: LANGUAGE
// (a colon-separated list; ignored under the C locale), then LC_ALL, LC_MESSAGES and LANG, the
// first that is set. English when nothing matches.
std::int32_t LanguageFromEnvironment();

// A language named on a command line: a base ("30000") or a locale code ("de", "zh_TW",
// "de_DE.UTF-8"); -1 when it names none of the 26.
std::int32_t ParseLanguage(std::string_view baseOrCode);

// Stores `base` as the chosen language (read the settings, set the language, write them back)
// and makes it the current one. -1 changes nothing: the window then only relabels.
void ApplyLanguage(std::int32_t base);

} // namespace kv::core
