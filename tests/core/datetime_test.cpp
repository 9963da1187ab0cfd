#include "core/datetime.h"

#include <gtest/gtest.h>

namespace kv::core {
namespace {

// Whole seconds survive the day fraction's rounding, and parts of a second are dropped rather than
// rounded up (a FAT creation time of 12:51:01.84 is 12:51:01, as clocks and other tools show it).
TEST(DateTime, FormatsTheWholeSecondsOfAValue) {
    for (int year : {1980, 2004, 2050, 2107})
        for (unsigned s = 0; s < 86400; s += 7) {
            const double v = DateTimeValue(year, 2, 28, s / 3600, s / 60 % 60, s % 60);
            ASSERT_EQ(WholeSeconds(v), static_cast<std::int64_t>(DaysFromCivil(year, 2, 28)) * 86400 + s)
                << year << " second " << s;
        }
    const double base = DateTimeValue(2004, 2, 14, 12, 51, 0);
    EXPECT_EQ(FormatDateTime(base + 1.84 / 86400), "2004-02-14 12:51:01");
    EXPECT_EQ(FormatDateTime(base + 1.99 / 86400), "2004-02-14 12:51:01");
    EXPECT_EQ(FormatDateTime(DateTimeValue(1999, 12, 31, 23, 59, 59) + 0.99 / 86400), "1999-12-31 23:59:59");
    EXPECT_EQ(FormatDateTime(0), "");
}

} // namespace
} // namespace kv::core
