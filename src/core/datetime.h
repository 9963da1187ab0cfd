// Date-times as the tables keep them: days since 1899-12-30 00:00 as a double, the time of day as
// the fraction, local time; 0 means no date.
#pragma once

#include <cstdint>
#include <string>

namespace kv::core {

// Days since 1899-12-30 of a proleptic Gregorian date (no range checks).
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day);
struct CivilDate {
    int Year;
    unsigned Month, Day;
};
CivilDate CivilFromDays(std::int64_t days);

double DateTimeValue(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// "YYYY-MM-DD HH:MM:SS", to the nearest second; empty for 0.
std::string FormatDateTime(double value);

} // namespace kv::core
