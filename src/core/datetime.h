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

// Whole seconds since 1899-12-30 of a date-time value. Parts of a second are dropped, as clocks
// show them (FAT creation times carry 10 ms units); a value a hair below a whole second, which
// the day fraction's rounding makes, still counts as that second.
std::int64_t WholeSeconds(double value);

// "YYYY-MM-DD HH:MM:SS" of the value's whole seconds; empty for 0.
std::string FormatDateTime(double value);

} // namespace kv::core
