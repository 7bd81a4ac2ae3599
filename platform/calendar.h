// The calendar both platform layers date files by: day counts of the
// proleptic Gregorian calendar from 1970-01-01. No system is asked anything
// here.
#pragma once

#include <stdint.h>

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int SECONDS_PER_HOUR = 3600;
constexpr int SECONDS_PER_DAY = 86400;
// Days from 0000-03-01, the earliest day days_to_month gives, to 1970-01-01.
constexpr int64_t DAYS_YEAR0_TO_1970 = 719468;

// Days from 1970-01-01 to the first day of month `month` (0 = January; any
// value, carried into the year as the calendar goes on) of `year`. In line
// where a layer needs it once or twice; the POSIX layer's time-zone rules
// call it often and keep one copy (posix_days_to_month). Static, so that no
// object carries an unused out-of-line copy of its own.
static inline int64_t days_to_month(int64_t year, int64_t month)
{
    // Months and years counted from March of year 0, so that the leap day
    // closes each year; every date asked about lies between then and the
    // year 100000, where 32 bits hold every step.
    const uint32_t m = static_cast<uint32_t>(year * 12 + month - 2);
    const uint32_t y = m / 12;
    return static_cast<int64_t>(y * 365 + y / 4 - y / 100 + y / 400 + (153 * (m % 12) + 2) / 5) - DAYS_YEAR0_TO_1970;
}
