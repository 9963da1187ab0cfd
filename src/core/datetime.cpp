#include "core/datetime.h"

#include <cmath>
#include <cstdio>

namespace kv::core {

// The era arithmetic counts days from 1970-01-01; 25569 days lie between 1899-12-30 and then.
constexpr std::int64_t kUnixEpochDays = 25569;

std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468 + kUnixEpochDays;
}

CivilDate CivilFromDays(std::int64_t days) {
    std::int64_t z = days - kUnixEpochDays + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), m, d};
}

double DateTimeValue(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                     unsigned second) {
    return static_cast<double>(DaysFromCivil(year, month, day)) +
           (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::int64_t WholeSeconds(double value) {
    // A millisecond of slack is far above the rounding error of a day fraction (about a microsecond
    // in this century) and far below the 10 ms steps of the finest stored time.
    return static_cast<std::int64_t>(std::floor(value * 86400.0 + 0.001));
}

std::string FormatDateTime(double value) {
    if (value == 0 || !std::isfinite(value)) return {};
    const std::int64_t seconds = WholeSeconds(value);
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate c = CivilFromDays(days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", c.Year, c.Month, c.Day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return buf;
}

} // namespace kv::core
