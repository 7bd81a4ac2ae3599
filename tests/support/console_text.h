// The stub's console texts, for building the output a run must show, and
// the DOS date of a member as the time the stub gives its file.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

namespace harness {

constexpr const char *QUESTION = " exists.  Overwrite it? ";


std::string banner(std::string_view self_name);      // "Extracting files from NAME\n"
std::string extracting(std::string_view name);        // "Extracting NAME - .....\b\b\b\b\b"
std::string finished(std::string_view name);          // extracting + "finished.\n"
std::string damaged(std::string_view name);           // extracting + "CRC mismatch..."
// NAME + QUESTION + key + "\n"; the key a printable ASCII character, or 0
// (no key), which is shown as a blank.
std::string asked(std::string_view name, char key);
// The same with the key's echo as the terminal shows it (UTF-8).
std::string asked(std::string_view name, std::string_view echo);
// "Could not open NAME" and the line that says what to do.
std::string not_opened(std::string_view self_name);
// The line of a stub that holds no archive.
constexpr const char *NO_ARCHIVE_LINE =
    "This is the extractor stub of self-extracting files; sfxmake builds them.\n";
std::string unable(std::string_view name);            // "Unable to open NAME\n"
std::string fatal_text(std::string_view message);     // "\n" message "\n"

// Seconds since the epoch of a DOS date and time in UTC, computed with the
// calendar rules alone (no library time zone code).
int64_t dos_epoch_utc(uint16_t date, uint16_t time);
// Days from 1970-01-01 to a proleptic Gregorian date, month 1..12, any day.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d);

} // namespace harness
