#include "core/catalog.h"

#include "core/catalog_data.h"
#include "core/settings.h"
#include "core/text.h"

#include <cstdlib>

namespace kv::core {

namespace {

using catalog_data::kInfos;
using catalog_data::kLanguageCount;
using catalog_data::kLocales;
using catalog_data::kTexts;

// The row of the language with this base; -1 when there is none.
std::ptrdiff_t Find(std::int32_t base) {
    for (std::size_t i = 0; i < kLanguageCount; ++i)
        if (kInfos[i].Base == base) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// A locale name cut into its parts: language, script, territory ("zh", "Hant", "TW").
// The codeset and modifier ("ja_JP.UTF-8", "sr_RS@latin") do not choose a catalog.
struct LocaleParts {
    std::string Language, Script, Territory;
};

LocaleParts Split(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    LocaleParts p;
    std::size_t part = 0;
    while (!name.empty()) {
        const auto cut = name.find_first_of("_-");
        std::string piece;
        for (char c : name.substr(0, cut))
            piece += LowerAscii(c);
        if (part == 0)
            p.Language = piece;
        else if (piece.size() == 4 && p.Script.empty() && p.Territory.empty())
            p.Script = piece;
        else if (p.Territory.empty())
            p.Territory = piece;
        ++part;
        if (cut == std::string_view::npos) break;
        name.remove_prefix(cut + 1);
    }
    return p;
}

bool IsCLocale(std::string_view name) {
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

} // namespace

std::span<const LanguageInfo> Languages() {
    return {kInfos, kLanguageCount};
}

const LanguageInfo* FindLanguage(std::int32_t base) {
    const auto i = Find(base);
    return i < 0 ? nullptr : &kInfos[i];
}

std::string LanguageName(std::int32_t base) {
    const auto i = Find(base);
    return i < 0 ? "" : kTexts[i][0];
}

std::string LanguageCode(std::int32_t base) {
    const auto i = Find(base);
    if (i < 0) return {};
    const std::string_view locales = kLocales[i];
    return std::string(locales.substr(0, locales.find(' ')));
}

bool IsRightToLeft(std::int32_t base) {
    const auto i = Find(base);
    return i >= 0 && kInfos[i].RightToLeft;
}

std::string CatalogEntry(std::int32_t id) {
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        // Compared as 64-bit so that ids near the 32-bit limits cannot wrap into a language.
        const std::int64_t n = std::int64_t{id} - kInfos[i].Base;
        if (n >= 0 && n < kInfos[i].Entries) return kTexts[i][n];
    }
    return {};
}

std::string LoadMessage(std::int32_t n, std::int32_t base) {
    if (base == -1) base = Settings().Language;
    // Wrap-around arithmetic as the 32-bit id would: no overflow trap on odd inputs.
    auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(n));
    std::string text = CatalogEntry(id);
    if (text.empty())
        text = CatalogEntry(static_cast<std::int32_t>(static_cast<std::uint32_t>(kEnglishBase) +
                                                      static_cast<std::uint32_t>(n)));
    return text;
}

std::int32_t LanguageFromLocale(std::string_view locale) {
    if (locale.empty() || IsCLocale(locale)) return -1;
    const LocaleParts want = Split(locale);
    // A pattern naming a territory or script ("zh_TW", "zh_Hant") beats one naming the language alone.
    std::int32_t byLanguage = -1;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        std::string_view patterns = kLocales[i];
        while (!patterns.empty()) {
            const auto cut = patterns.find(' ');
            const LocaleParts p = Split(patterns.substr(0, cut));
            patterns = cut == std::string_view::npos ? std::string_view{} : patterns.substr(cut + 1);
            if (p.Language != want.Language) continue;
            if (p.Territory.empty() && p.Script.empty()) {
                if (byLanguage < 0) byLanguage = kInfos[i].Base;
            } else if ((!p.Territory.empty() && p.Territory == want.Territory) ||
                       (!p.Script.empty() && p.Script == want.Script)) {
                return kInfos[i].Base;
            }
        }
    }
    return byLanguage;
}

std::int32_t LanguageFromEnvironment() {
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    std::string_view locale = env("LC_ALL");
    if (locale.empty()) locale = env("LC_MESSAGES");
    if (locale.empty()) locale = env("LANG");
    if (!locale.empty() && !IsCLocale(locale)) {
        std::string_view list = env("LANGUAGE");
        while (!list.empty()) {
            const auto cut = list.find(':');
            const std::int32_t base = LanguageFromLocale(list.substr(0, cut));
            if (base >= 0) return base;
            list = cut == std::string_view::npos ? std::string_view{} : list.substr(cut + 1);
        }
    }
    const std::int32_t base = LanguageFromLocale(locale);
    return base >= 0 ? base : kEnglishBase;
}

std::int32_t ParseLanguage(std::string_view text) {
    if (text.empty()) return -1;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        if (text.size() > 9) return -1;
        const auto base = static_cast<std::int32_t>(std::stol(std::string(text)));
        return Find(base) >= 0 ? base : -1;
    }
    return LanguageFromLocale(text);
}

void ApplyLanguage(std::int32_t base) {
    if (base == -1) return;
    LoadSettings();
    Settings().Language = base;
    SaveSettings();
}

} // namespace kv::core
