#include "browse/filter.h"

#include "browse_fixture.h"

#include <limits>
#include <optional>

namespace kv::browse::test {
namespace {

class FilterTest : public BrowseTest {};

TEST_F(FilterTest, PassesFilterAppliesEachCriterion) {
    AddDrive('c');
    AddDrive('e');
    const double today = Day(2021, 5, 10);
    TCustomFilter none;
    TCustomFilter name;
    name.NameEnabled = true;
    name.NameText = "jpg";
    TCustomFilter star = name;
    star.NameText = "*.jpg";
    TCustomFilter emptyName = name;
    emptyName.NameText = "";
    TCustomFilter bytes = name;
    bytes.NameText = "\xff";
    TCustomFilter modifiedToday;
    modifiedToday.DateEnabled = true;
    modifiedToday.FromDate = today;
    modifiedToday.ToDate = today + 0.99999999;
    TCustomFilter createdToday = modifiedToday;
    createdToday.DateKind = kDateCreated;
    TCustomFilter atLeast0;
    atLeast0.SizeEnabled = true;
    TCustomFilter atMost0 = atLeast0;
    atMost0.SizeKind = kSizeAtMost;
    TCustomFilter atLeast1k = atLeast0;
    atLeast1k.SizeBytes = 1024;
    TCustomFilter atMost1k = atMost0;
    atMost1k.SizeBytes = 1024;
    TCustomFilter overwritten;
    overwritten.HideOverwritten = true;
    TCustomFilter temporary;
    temporary.HideTemporary = true;

    const struct {
        const TCustomFilter& Filter;
        File Record;
        bool Passes;
    } cases[] = {
        {none, {"a.txt"}, true},
        {none, {"on e.txt", "E:\\", 1, 1, 0, 0, 'e'}, true},
        {none, {"gone.txt", "Z:\\", 1, 1, 0, 0, 'z'}, false}, // drive not in the table
        {name, {"photo.JPG"}, true},
        {name, {"JPGtools.exe"}, true},
        {name, {"photo.png", "C:\\jpg\\"}, false}, // the name only
        {star, {"photo.jpg"}, false},
        {star, {"*.jpg"}, true},
        {emptyName, {"a.txt"}, false},
        {bytes, {"bad\xff\xfe.txt"}, true}, // bytes that are not UTF-8 compare as bytes
        {bytes, {"caf\xc3\xa9"}, false},
        {modifiedToday, {"noon", "C:\\", 1, 1, today + 0.5}, true},
        {modifiedToday, {"midnight", "C:\\", 1, 1, today}, false},
        {modifiedToday, {"last second", "C:\\", 1, 1, today + 86399.0 / 86400}, true},
        {modifiedToday, {"tomorrow", "C:\\", 1, 1, today + 1}, false},
        {modifiedToday, {"created today", "C:\\", 1, 1, 0, today + 0.5}, false},
        {createdToday, {"created today", "C:\\", 1, 1, 0, today + 0.5}, true},
        {atLeast0, {"empty", "C:\\", 0}, false},
        {atLeast0, {"one", "C:\\", 1}, true},
        {atMost0, {"empty", "C:\\", 0}, false},
        {atMost0, {"negative", "C:\\", -5}, true},
        {atLeast1k, {"1024", "C:\\", 1024}, false},
        {atLeast1k, {"1025", "C:\\", 1025}, true},
        {atLeast1k, {"huge", "C:\\", std::numeric_limits<std::int64_t>::max()}, true},
        {atMost1k, {"1023", "C:\\", 1023}, true},
        {atMost1k, {"1024", "C:\\", 1024}, false},
        {overwritten, {"q0", "C:\\", 1, 0}, false},
        {overwritten, {"q-1", "C:\\", 1, -1}, true},
        {overwritten, {"q-2", "C:\\", 1, -2}, true},
        {overwritten, {"q-3", "C:\\", 1, -3}, true},
        {overwritten, {"q1", "C:\\", 1, 1}, true},
        {temporary, {"a.dll", "C:\\Windows\\Temp\\"}, false},
        {temporary, {"~WRL0001.tmp"}, false},
        {temporary, {"Contemporary.txt"}, false},
        {temporary, {"Template.doc"}, false},
        {temporary, {"a.txt", "C:\\tmp\\"}, true}, // TMP counts in the name only
        {temporary, {"\xfftemp\xc3"}, false},
        {temporary, {"notes.txt"}, true},
    };
    for (const auto& c : cases) {
        const std::int32_t i = AddFile(c.Record);
        EXPECT_EQ(PassesFilter(Rec(i), c.Filter), c.Passes) << c.Record.Name;
    }

    // A record whose drive was removed is never shown.
    const std::int32_t i = AddFile({"a.txt"});
    core::FileTable[i].DriveIndex = -1;
    EXPECT_FALSE(PassesFilter(Rec(i), none));
}

TEST_F(FilterTest, FilterActiveWhenAnyCriterionIsOn) {
    EXPECT_FALSE(FilterActive());
    const auto with = [](auto set) {
        TCustomFilter f;
        set(f);
        return FilterActive(f);
    };
    EXPECT_TRUE(with([](TCustomFilter& f) { f.NameEnabled = true; }));
    EXPECT_TRUE(with([](TCustomFilter& f) { f.DateEnabled = true; }));
    EXPECT_TRUE(with([](TCustomFilter& f) { f.SizeEnabled = true; }));
    EXPECT_TRUE(with([](TCustomFilter& f) { f.HideOverwritten = true; }));
    EXPECT_TRUE(with([](TCustomFilter& f) { f.HideTemporary = true; }));
    EXPECT_FALSE(with([](TCustomFilter& f) { f.NameText = "x", f.SizeBytes = 5, f.DateKind = 1; }));
}

TEST_F(FilterTest, ShortDatesReadInTheUsersForm) {
    const ShortDateFormat ymd{ShortDateFormat::YMD, '-'};
    const ShortDateFormat dmy{ShortDateFormat::DMY, '.'};
    const ShortDateFormat mdy{ShortDateFormat::MDY, '/'};
    const std::int64_t today = core::DaysFromCivil(2024, 3, 1);
    const auto day = [](int y, unsigned m, unsigned d) {
        return std::optional(core::DaysFromCivil(y, m, d));
    };
    const struct {
        const ShortDateFormat& Format;
        const char* Text;
        std::optional<std::int64_t> Day;
    } cases[] = {
        {ymd, "2021-05-10", day(2021, 5, 10)},  {ymd, " 2021-5-9 ", day(2021, 5, 9)},
        {ymd, "2020-02-29", day(2020, 2, 29)},  {ymd, "2021-02-29", std::nullopt},
        {ymd, "2021-13-01", std::nullopt},      {ymd, "2021-04-31", std::nullopt},
        {ymd, "0000-01-01", std::nullopt},      {ymd, "12345-01-01", std::nullopt},
        {ymd, "2021-05", std::nullopt},         {ymd, "2021-05-10-1", std::nullopt},
        {ymd, "20210510", std::nullopt},        {ymd, "2021-05-1x", std::nullopt},
        {ymd, "-5-10", std::nullopt},           {ymd, "", std::nullopt},
        {ymd, "10.05.2021", std::nullopt},      {dmy, "10.05.2021", day(2021, 5, 10)},
        {dmy, "31.12.1899", day(1899, 12, 31)}, {mdy, "5/10/21", day(2021, 5, 10)},
        {mdy, "5/10/73", day(2073, 5, 10)},     {mdy, "5/10/75", day(1975, 5, 10)},
        {mdy, "12/31/9999", day(9999, 12, 31)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseShortDate(c.Text, c.Format, today), c.Day) << c.Text;

    // The colour rule: readable and not before 1980.
    EXPECT_FALSE(DateTextValid("1979-12-31", ymd, today));
    EXPECT_TRUE(DateTextValid("1980-01-01", ymd, today));
    EXPECT_FALSE(DateTextValid("not a date", ymd, today));
    // Leaving an edit rewrites the text in the short form.
    EXPECT_EQ(FormatShortDate(core::DaysFromCivil(2021, 5, 9), dmy), "09.05.2021");
    EXPECT_EQ(FormatShortDate(core::DaysFromCivil(2021, 5, 9), mdy), "05/09/2021");
    EXPECT_EQ(FormatShortDate(*ParseShortDate("2021-5-9", ymd, today), ymd), "2021-05-09");

    // The C locale writes dates month/day/year.
    const ShortDateFormat c = LocaleShortDateFormat();
    EXPECT_EQ(c.FieldOrder, ShortDateFormat::MDY);
    EXPECT_EQ(c.Separator, '/');
}

TEST_F(FilterTest, TheDialogsInputsBecomeTheActiveFilter) {
    const ShortDateFormat ymd;
    const std::int64_t today = core::DaysFromCivil(2021, 5, 10);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* From;
        const char* To;
        std::int64_t Kb;
        double FromDate, ToDate;
        std::int64_t Bytes;
    } cases[] = {
        {"2021-05-01", "2021-05-03", 1, 44317, 44319.99999999, 1024},
        {"", "0", 0, 44326, 44326.99999999, 0}, // empty and "0": today
        {"garbage", "2021-05-03", -5, 0, 44319.99999999, 0},
        {"2021-05-01", "31.02.2021", 999999, 44317, 0.99999999, 1023998976},
        {"2021-05-01", "2021-05-03", kMax / 1024, 44317, 44319.99999999, kMax / 1024 * 1024},
        {"2021-05-01", "2021-05-03", kMax / 1024 + 1, 44317, 44319.99999999, kMax},
        {"2021-05-01", "2021-05-03", kMax, 44317, 44319.99999999, kMax},
    };
    for (const auto& c : cases) {
        TFilterDialogState s;
        s.DateChecked = s.SizeChecked = true;
        s.FromText = c.From;
        s.ToText = c.To;
        s.SizeKb = c.Kb;
        SetFilter(s, ymd, today);
        EXPECT_EQ(ActiveFilter.FromDate, c.FromDate) << c.From;
        EXPECT_EQ(ActiveFilter.ToDate, c.ToDate) << c.To;
        EXPECT_EQ(ActiveFilter.SizeBytes, c.Bytes) << c.Kb;
    }

    // An unreadable To date lets no record pass the date test.
    AddDrive('c');
    TFilterDialogState s;
    s.DateChecked = true;
    s.FromText = "2021-05-01";
    s.ToText = "soon";
    SetFilter(s, ymd, today);
    EXPECT_FALSE(PassesFilter(Rec(AddFile({"a", "C:\\", 1, 1, Day(2021, 5, 2)}))));

    // Every control lands in its field; the name is cut to the edit's 255 bytes.
    s = {true, std::string(300, 'n'), true, 1, "2021-05-01", "2021-05-02", true, 1, 2, true, true};
    SetFilter(s, ymd, today);
    EXPECT_TRUE(ActiveFilter.NameEnabled && ActiveFilter.DateEnabled && ActiveFilter.SizeEnabled);
    EXPECT_TRUE(ActiveFilter.HideOverwritten && ActiveFilter.HideTemporary);
    EXPECT_EQ(ActiveFilter.NameText, std::string(255, 'n'));
    EXPECT_EQ(ActiveFilter.DateKind, kDateCreated);
    EXPECT_EQ(ActiveFilter.SizeKind, kSizeAtMost);
    EXPECT_TRUE(FilterActive());

    // Showing the dialog again puts the lists back on their first entries: Set then compares
    // the modified date again.
    ResetDialogLists(s);
    SetFilter(s, ymd, today);
    EXPECT_EQ(ActiveFilter.DateKind, kDateModified);
    EXPECT_EQ(ActiveFilter.SizeKind, kSizeAtLeast);

    // Clear unticks everything and applies; what was typed stays in the edits.
    s.DateListIndex = 1;
    ClearFilter(s, ymd, today);
    EXPECT_FALSE(FilterActive());
    EXPECT_FALSE(s.NameChecked || s.DateChecked || s.SizeChecked || s.HideOverwritten || s.HideTemporary);
    EXPECT_EQ(s.DateListIndex, 0);
    EXPECT_EQ(s.NameText, std::string(300, 'n'));
    EXPECT_EQ(s.FromText, "2021-05-01");
    EXPECT_EQ(s.SizeKb, 2);
}

} // namespace
} // namespace kv::browse::test
