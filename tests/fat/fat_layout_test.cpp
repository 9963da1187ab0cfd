#include "fat/fat_layout.h"
#include "support/fat_builder.h"

#include <gtest/gtest.h>

namespace kv::fat {
namespace {

using test::FatDate;
using test::FatTime;

struct DateCase {
    const char* what;
    std::uint16_t date, time;
    double expected; // days since 1899-12-30
};

TEST(FatDateTime, DecodesOnlyDatesThatExist) {
    constexpr double kHour = 1.0 / 24;
    const DateCase cases[] = {
        {"no date", 0, FatTime(12, 0, 0), 0},
        {"ordinary", FatDate(2004, 2, 14), FatTime(12, 51, 16),
         38031 + 12 * kHour + (51 * 60 + 16) / 86400.0},
        {"leap day", FatDate(2004, 2, 29), 0, 38046},
        {"leap day of a century divisible by 400", FatDate(2000, 2, 29), 0, 36585},
        {"February 29 of a common year", FatDate(2003, 2, 29), 0, 0},
        {"February 30", FatDate(2004, 2, 30), 0, 0},
        {"April 31", FatDate(2004, 4, 31), 0, 0},
        {"month 13", FatDate(2004, 13, 1), 0, 0},
        {"month 0", FatDate(2004, 0, 1), 0, 0},
        {"day 0", FatDate(2004, 1, 0), 0, 0},
        {"last day accepted", FatDate(2050, 12, 31), 0, 55153},
        {"2051", FatDate(2051, 1, 1), 0, 0},
        {"2107", FatDate(2107, 12, 31), 0, 0},
        {"24:00 is midnight of the same date", FatDate(2004, 2, 14), FatTime(24, 0, 0), 38031},
        {"minute 60 is midnight", FatDate(2004, 2, 14), FatTime(10, 60, 0), 38031},
        {"second 60 is midnight", FatDate(2004, 2, 14), FatTime(10, 0, 60), 38031},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DecodeFatDateTime(c.date, c.time), c.expected, 1e-9) << c.what;
}

TEST(FatNames, RejectsReservedCharactersAndEdgeControl) {
    for (const char* good : {"REPORT.DOC", "a b", "A\x14Z", "..x"})
        EXPECT_TRUE(IsValidFatName(good)) << good;
    for (const char* bad : {"", "a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
                            "\x14"
                            "AB",
                            "AB\x14"})
        EXPECT_FALSE(IsValidFatName(bad)) << bad;
}

TEST(FatNames, AcceptsAttributesWithoutReservedBitsOrLabels) {
    struct {
        std::uint8_t attr;
        bool accepted;
    } const cases[] = {{0x00, true},  {0x20, true},  {0x10, true},  {0x27, true},
                       {0x0F, true},  {0x08, false}, {0x28, false}, {0x1F, false},
                       {0x40, false}, {0x80, false}, {0x4F, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedAttribute(c.attr), c.accepted) << int(c.attr);
}

} // namespace
} // namespace kv::fat
