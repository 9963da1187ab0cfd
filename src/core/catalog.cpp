#include "core/catalog.h"

#include "core/settings.h"

#include <array>

namespace kv::core {

namespace {

// English entries exactly as stored, leading and trailing blanks included.
// Numbers without a text here are empty: nothing in Kelvaro shows them.
struct Entry {
    std::int32_t n;
    const char* text;
};
constexpr Entry kEnglish[] = {
    {0, "English"},
    {1, "Drives"},
    {2, "File Types"},
    {3, "Folders"},
    {4, "Fast Search"},
    {7, "Filter ON"},
    {9, "Files: "},
    {10, "My Computer"},
    {11, "Refresh List"},
    {12, "Start Scan"},
    {13, "Stop Scan"},
    {14, "Start Undelete"},
    {15, "Stop Undelete"},
    {18, "Filter"},
    {19, "Update"},
    {21, "Status"},
    {22, "Preview"},
    {23, "Undelete selected file(s) to:"},
    {24, "Open ..."},
    {27, "Filename"},
    {28, "Path"},
    {29, "Status"},
    {30, "Size"},
    {31, "Date Created"},
    {32, "Date Modified"},
    {33, "Stop"},
    {34, " Building list. Please wait ... "},
    {35, " Files with potentially recoverable content: "},
    {36, "Undelete Selected"},
    {38, " Scan "},
    {39, " Process interrupted"},
    {40, " End scan "},
    {41, " ERROR: Drive Error"},
    {42, " Application was started at "},
    {43, "Error"},
    {44, "Compressed"},
    {45, "Encrypted"},
    {46, "Overwritten"},
    {47, "Bad"},
    {48, "Fair"},
    {49, "Good"},
    {50, "Very Good"},
    {51, " No drives to scan"},
    {52, " Start undelete"},
    {53, " Undelete process interrupted"},
    {54, " End undelete"},
    {55, " No files to undelete"},
    {56, " No files to preview"},
    {62, " -  Filter"},
    {63, "All or part of the file name:"},
    {64, "When was it modified?"},
    {65, "From"},
    {66, "To"},
    {67, "Modified Date"},
    {68, "Created Date"},
    {69, "What size is it?"},
    {70, "at least"},
    {71, "at most"},
    {72, " Error: "},
    {73, " Process interrupted: "},
    {74, " Undeleted successfully: "},
    {78, "Select All Drives"},
    {79, "UnSelect All Drives"},
    {80, "Reverse selection"},
    {81, "Undelete selected"},
    {83, "Select All Files"},
    {84, "UnSelect All Files"},
    {85, "Reverse selection"},
    {86, "Set Filter"},
    {87, "Cancel"},
    {88, "Help"},
    {90, "Keep folder structure"},
    {91, "Total file size: "},
    {114, "Hide overwritten files"},
    {115, "Hide temporary files"},
};

constexpr LanguageInfo kLanguages[] = {
    {0, "Czech", 114},
    {1500, "Slovak", 116},
    {3000, "Hungarian", 116},
    {5000, "Hebrew", 88},
    {7000, "Turkish", 91},
    {10000, "English", 116},
    {13000, "Portuguese", 88},
    {15000, "Romanian", 88},
    {17000, "Afrikaans", 88},
    {20000, "Russian", 116},
    {23000, "Finnish", 114},
    {25000, "French", 88},
    {27000, "Danish", 88},
    {30000, "German", 91},
    {33000, "Swedish", 88},
    {35000, "Spanish", 91},
    {37000, "Ukrainian", 88},
    {40000, "Japanese", 91},
    {43000, "Polish", 88},
    {47000, "Greek", 91},
    {50000, "Bulgarian", 88},
    {53000, "Arabic", 88},
    {55000, "Chinese (Traditional)", 116},
    {57000, "Serbian", 88},
    {60000, "Italian", 88},
    {63000, "Dutch", 88},
};

// Entry 0 of each language is its own name; the translated texts come later.
constexpr const char* kNativeNames[] = {
    "Čeština", "Slovenčina", "Magyar",     "עברית",    "Türkçe",     "English",  "Português",
    "Română",  "Afrikaans",  "Русский",    "Suomi",    "Français",   "Dansk",    "Deutsch",
    "Svenska", "Español",    "Українська", "日本語",   "Polski",     "Ελληνικά", "Български",
    "العربية", "繁體中文",   "Srpski",     "Italiano", "Nederlands",
};
static_assert(std::size(kNativeNames) == std::size(kLanguages));

const std::array<const char*, kMessageCount>& EnglishTable() {
    static const auto table = [] {
        std::array<const char*, kMessageCount> t{};
        for (const auto& e : kEnglish)
            t[static_cast<std::size_t>(e.n)] = e.text;
        return t;
    }();
    return table;
}

} // namespace

std::span<const LanguageInfo> Languages() {
    return kLanguages;
}

std::string CatalogEntry(std::int32_t id) {
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        const auto& lang = kLanguages[i];
        if (id < lang.Base || id >= lang.Base + lang.Entries) continue;
        const std::int32_t n = id - lang.Base;
        if (lang.Base == kEnglishBase) {
            const char* t = EnglishTable()[static_cast<std::size_t>(n)];
            return t ? t : "";
        }
        return n == 0 ? kNativeNames[i] : "";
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

} // namespace kv::core
