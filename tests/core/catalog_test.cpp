#include "core/catalog.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/tables.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>

namespace kv::core {
namespace {

TEST(Catalog, HasTheTwentySixLanguagesWithTheirEntryCounts) {
    auto langs = Languages();
    ASSERT_EQ(langs.size(), 26u);
    std::int32_t english = 0, hebrew = 0;
    for (const auto& l : langs) {
        if (l.Base == 10000) english = l.Entries;
        if (l.Base == 5000) hebrew = l.Entries;
    }
    EXPECT_EQ(english, 116);
    EXPECT_EQ(hebrew, 88);
}

TEST(Catalog, LooksUpByBaseAndFallsBackToEnglish) {
    struct Case {
        std::int32_t base, n;
        const char* text;
    } cases[] = {
        {10000, 34, " Building list. Please wait ... "},
        {10000, 91, "Total file size: "},
        {5000, 91, "Total file size: "}, // Hebrew has only 88 entries
        {30000, 12, "Start Scan"},       // no German text yet: English
        {12345, 27, "Filename"},         // not a base: English
        {10000, 5, ""},                  // a number nothing shows and nothing fills
        {10000, 116, ""},                // past the last number
        {30000, 0, "Deutsch"},           // each language names itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadMessage(c.n, c.base), c.text) << c.base << "+" << c.n;
}

TEST(Catalog, MinusOneMeansTheCurrentLanguage) {
    const auto saved = Settings().Language;
    Settings().Language = 12345;
    EXPECT_EQ(LoadMessage(46), "Overwritten");
    Settings().Language = saved;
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
