/*
 * Composes the console output that tests compare with a run's, and turns DOS date and time words
 * into epoch seconds. The per-member lines share one prefix, so a change to extracting also
 * changes finished and damaged.
 */
#include "tests/support/console_text.h"

#include "common/format.h"

namespace harness {

std::string banner(std::string_view self_name)
{
    return "Extracting files from " + std::string(self_name) + "\n";
}

std::string extracting(std::string_view name)
{
    // The five backspaces put the cursor back on the first dot, so whatever follows overwrites the
    // dots.
    return "Extracting " + std::string(name) + " - .....\b\b\b\b\b";
}

std::string finished(std::string_view name) { return extracting(name) + "finished.\n"; }

std::string damaged(std::string_view name)
{
    return extracting(name) + "CRC mismatch, file damaged.\n";
}

std::string asked(std::string_view name, char key)
{
    // The blank shown for no key at all.
    return asked(name, std::string_view(key == '\0' ? " " : std::string(1, key)));
}

std::string asked(std::string_view name, std::string_view echo)
{
    return std::string(name) + QUESTION + std::string(echo) + "\n";
}

std::string not_opened(std::string_view self_name)
{
    const std::string n(self_name);
    return "Could not open " + n + "\nThis file runs only under the name " + n
        + ", from the directory that holds it.\n";
}

std::string unable(std::string_view name) { return "Unable to open " + std::string(name) + "\n"; }

std::string fatal_text(std::string_view message)
{
    std::string t = "\n";
    t += message;
    t += '\n';
    return t;
}

int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // January and February count as months of the year before, which puts the leap day last. For
    // 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t dos_epoch_utc(uint16_t date, uint16_t time)
{
    const dos_fields f = dos_unpack(date, time);
    int64_t year = f.year;
    int64_t month0 = f.month - 1; // may be -1 or 12..14: carried into the year
    // Month 0 gives month0 -1, December of the year before; month 15 gives 14, March of the year
    // after.
    year += month0 >= 0 ? month0 / 12 : -1;
    month0 = ((month0 % 12) + 12) % 12;
    // A day of 0 is the day before the 1st.
    int64_t days = days_from_civil(year, month0 + 1, 1) + f.day - 1;
    return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

} // namespace harness
