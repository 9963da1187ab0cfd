#include "core/catalog.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kv::core {
namespace {

// The languages as the catalog defines them: base, English name, entry count, own name.
struct Expected {
    std::int32_t Base;
    const char* EnglishName;
    std::int32_t Entries;
    const char* OwnName;
};
constexpr Expected kTable[] = {
    {0, "Czech", 114, "Čeština"},
    {1500, "Slovak", 116, "Slovenčina"},
    {3000, "Hungarian", 116, "Magyar"},
    {5000, "Hebrew", 88, "עברית"},
    {7000, "Turkish", 91, "Türkçe"},
    {10000, "English", 116, "English"},
    {13000, "Portuguese", 88, "Português"},
    {15000, "Romanian", 88, "Română"},
    {17000, "Afrikaans", 88, "Afrikaans"},
    {20000, "Russian", 116, "Русский"},
    {23000, "Finnish", 114, "Suomi"},
    {25000, "French", 88, "Français"},
    {27000, "Danish", 88, "Dansk"},
    {30000, "German", 91, "Deutsch"},
    {33000, "Swedish", 88, "Svenska"},
    {35000, "Spanish", 91, "Español"},
    {37000, "Ukrainian", 88, "Українська"},
    {40000, "Japanese", 91, "日本語"},
    {43000, "Polish", 88, "Polski"},
    {47000, "Greek", 91, "Ελληνικά"},
    {50000, "Bulgarian", 88, "Български"},
    {53000, "Arabic", 88, "العربية"},
    {55000, "Chinese (Traditional)", 116, "繁體中文"},
    {57000, "Serbian", 88, "Srpski"},
    {60000, "Italian", 88, "Italiano"},
    {63000, "Dutch", 88, "Nederlands"},
};

TEST(Catalog, HasTheTwentySixLanguagesInBaseOrder) {
    const auto langs = Languages();
    ASSERT_EQ(langs.size(), std::size(kTable));
    for (std::size_t i = 0; i < langs.size(); ++i) {
        const auto& want = kTable[i];
        SCOPED_TRACE(want.EnglishName);
        EXPECT_EQ(langs[i].Base, want.Base);
        EXPECT_STREQ(langs[i].EnglishName, want.EnglishName);
        EXPECT_EQ(langs[i].Entries, want.Entries);
        EXPECT_EQ(langs[i].RightToLeft, want.Base == 5000 || want.Base == 53000);
        EXPECT_EQ(FindLanguage(want.Base), &langs[i]);
        EXPECT_EQ(LanguageName(want.Base), want.OwnName);
        EXPECT_EQ(IsRightToLeft(want.Base), langs[i].RightToLeft);
    }
    EXPECT_EQ(FindLanguage(12345), nullptr);
    EXPECT_EQ(LanguageName(12345), "");
    EXPECT_FALSE(IsRightToLeft(12345));
    EXPECT_EQ(LanguageCode(30000), "de");
    EXPECT_EQ(LanguageCode(55000), "zh_TW");
    EXPECT_EQ(LanguageCode(12345), "");
}

// Every text of every language against the English text of its number: present exactly where
// English has one, valid UTF-8, and with the shape the status lines are joined from.
TEST(Catalog, EveryLanguageKeepsTheShapeOfTheEnglishTexts) {
    auto blanks = [](const std::string& s) {
        return std::pair{!s.empty() && s.front() == ' ', !s.empty() && s.back() == ' '};
    };
    auto count = [](const std::string& s, char c) { return std::count(s.begin(), s.end(), c); };
    for (const auto& lang : Languages()) {
        for (std::int32_t n = 0; n < lang.Entries; ++n) {
            const std::string english = CatalogEntry(kEnglishBase + n);
            const std::string text = CatalogEntry(lang.Base + n);
            SCOPED_TRACE(std::string(lang.EnglishName) + " " + std::to_string(n) + " [" + text + "]");
            EXPECT_EQ(text.empty(), english.empty());
            if (text.empty()) continue;
            EXPECT_TRUE(IsValidUtf8(text));
            EXPECT_EQ(blanks(text), blanks(english));
            EXPECT_TRUE(!english.ends_with(": ") || text.ends_with(": "));
            EXPECT_EQ(count(text, '%'), count(english, '%'));
            EXPECT_EQ(text.find_first_of("\t\r\n"), std::string::npos);
        }
    }
}

TEST(Catalog, LooksUpByBaseAndFallsBackToEnglish) {
    struct Case {
        std::int32_t base, n;
        const char* text;
    } cases[] = {
        {10000, 34, " Building list. Please wait ... "},
        {10000, 91, "Total file size: "},
        {5000, 91, "Total file size: "},       // Hebrew has only 88 entries
        {5000, 87, "ביטול"},                   // its last one
        {30000, 12, "Suche starten"},          // German has it
        {30000, 91, "Total file size: "},      // and ends at 90
        {0, 114, "Hide overwritten files"},    // Czech ends at 113
        {1500, 114, "Skryť prepísané súbory"}, // Slovak has all 116
        {12345, 27, "Filename"},               // not a base: English
        {-100000, 27, "Filename"},             // nor a negative one
        {10000, 5, ""},                        // a number nothing shows and nothing fills
        {30000, 5, ""},                        // in any language
        {10000, 116, ""},                      // past the last number
        {0, 0, "Čeština"},                     // each language names itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadMessage(c.n, c.base), c.text) << c.base << "+" << c.n;
}

TEST(Catalog, MinusOneMeansTheCurrentLanguage) {
    const auto saved = Settings().Language;
    Settings().Language = 12345;
    EXPECT_EQ(LoadMessage(46), "Overwritten");
    Settings().Language = 25000;
    EXPECT_EQ(LoadMessage(46), "Écrasé");
    Settings().Language = saved;
}

TEST(Catalog, ChoosesTheLanguageOfALocaleName) {
    struct Case {
        const char* locale;
        std::int32_t base;
    } cases[] = {
        {"cs_CZ.UTF-8", 0},
        {"de_DE.UTF-8", 30000},
        {"de_AT@euro", 30000},
        {"de", 30000},
        {"en_GB.UTF-8", 10000},
        {"pt_BR.UTF-8", 13000},
        {"pt_PT", 13000},
        {"he_IL.UTF-8", 5000},
        {"iw_IL", 5000},
        {"ar_EG.UTF-8", 53000},
        {"ja_JP.eucJP", 40000},
        {"sr_RS@latin", 57000},
        {"zh_TW.UTF-8", 55000},
        {"zh_HK.Big5-HKSCS", 55000},
        {"zh-Hant-CN", 55000},
        {"zh_CN.UTF-8", -1},
        {"zh_SG", -1},
        {"zh", -1},
        {"nb_NO.UTF-8", -1},
        {"C", -1},
        {"C.UTF-8", -1},
        {"POSIX", -1},
        {"", -1},
        {"DE_de", 30000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFromLocale(c.locale), c.base) << c.locale;
}

// Sets the locale variables for one case and puts the old values back afterwards.
class LocaleEnvironment {
  public:
    LocaleEnvironment(const char* language, const char* all, const char* messages, const char* lang) {
        Set("LANGUAGE", language);
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    ~LocaleEnvironment() {
        for (auto& [name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }

  private:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        *value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(Catalog, TakesTheDesktopLanguageFromTheEnvironment) {
    struct Case {
        const char *language, *all, *messages, *lang;
        std::int32_t base;
    } cases[] = {
        {"", "", "", "de_DE.UTF-8", 30000},
        {"", "", "fr_FR.UTF-8", "de_DE.UTF-8", 25000}, // LC_MESSAGES before LANG
        {"", "cs_CZ.UTF-8", "fr_FR", "de_DE", 0},      // LC_ALL before both
        {"nb:sv:de", "", "", "nb_NO.UTF-8", 33000},    // the first LANGUAGE entry we have
        {"de", "C", "", "", 10000},                    // the C locale ignores LANGUAGE
        {"de", "", "", "", 10000},                     // and so does no locale at all
        {"", "", "", "zh_CN.UTF-8", 10000},            // unmatched: English
        {"", "", "", "", 10000},
    };
    for (const auto& c : cases) {
        LocaleEnvironment env(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.base)
            << c.language << "|" << c.all << "|" << c.messages << "|" << c.lang;
    }
}

TEST(Catalog, ParsesALanguageNamedOnTheCommandLine) {
    struct Case {
        const char* text;
        std::int32_t base;
    } cases[] = {
        {"30000", 30000}, {"0", 0},           {"de", 30000},       {"zh_TW", 55000}, {"de_DE.UTF-8", 30000},
        {"en", 10000},    {"12345", -1},      {"-1", -1},          {"", -1},         {"klingon", -1},
        {"C", -1},        {"9999999999", -1}, {"00030000", 30000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLanguage(c.text), c.base) << c.text;
}

TEST(Status, TrimsAndReachesTheSinkOnlyOnceThereIsOne) {
    ShowStatus(" Scan C:\\ ...", kPlain, true); // no sink yet: dropped, no box
    test::RecordingHost host;
    ShowStatus(LoadMessage(38, 10000) + DriveRoot('c') + " ...", kPlain, false);
    ShowStatus("\t Unable to read drive. \r\n", kError, true);
    ASSERT_EQ(host.Lines.size(), 2u);
    EXPECT_EQ(host.Lines[0].Text, "Scan C:\\ ...");
    EXPECT_EQ(host.Lines[1].Text, "Unable to read drive.");
    EXPECT_EQ(host.Lines[1].Level, kError);
    EXPECT_TRUE(host.Lines[1].Popup);
}

} // namespace
} // namespace kv::core
