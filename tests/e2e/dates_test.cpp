// The date and time every extracted file is given from its header: the
// local wall clock of the zone TZ names, and fields beyond their range
// carried as the calendar goes on.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

struct zone_case {
    const char *label;
    const char *tz;   // POSIX rules, or a zone of the system's database
    int64_t winter;   // seconds to add to the wall clock for UTC, in January
    int64_t summer;   // and in July
};

// Where the C library finds a zone named in TZ (Debian's tzdata).
constexpr const char *ZONE_DIR = "/usr/share/zoneinfo/";

const zone_case ZONES[] = {
    {"utc", "UTC0", 0, 0},
    {"new_york", "EST5EDT,M3.2.0,M11.1.0", 5 * 3600, 4 * 3600},
    {"tokyo", "JST-9", -9 * 3600, -9 * 3600},
    {"kathmandu", "<+0545>-5:45", -(5 * 3600 + 45 * 60), -(5 * 3600 + 45 * 60)},
    {"sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", -11 * 3600, -10 * 3600},
    // From the zone file, as most systems set TZ or /etc/localtime.
    {"berlin_zone_file", "Europe/Berlin", -3600, -2 * 3600},
    {"berlin_zone_file_colon", ":Europe/Berlin", -3600, -2 * 3600},
};

void PrintTo(const zone_case &z, std::ostream *os) { *os << z.label; }

class E2eDates : public ::testing::TestWithParam<zone_case> {};

TEST_P(E2eDates, DateAndTimeAreTheLocalWallClock)
{
    const zone_case &z = GetParam();
    const std::string tz = z.tz;
    const bool zone_file = tz.find('/') != std::string::npos && tz.find(',') == std::string::npos;
    if (zone_file && access((ZONE_DIR + tz.substr(tz[0] == ':' ? 1 : 0)).c_str(), R_OK) != 0)
        GTEST_SKIP() << "no " << ZONE_DIR << tz << " (Debian's tzdata)";
    member jan = stored("JAN.TXT", "j");
    jan.date = dos_date(2024, 1, 15);
    jan.time = dos_time(13, 45, 58);
    member jul = stored("JUL.TXT", "j");
    jul.date = dos_date(1999, 7, 4);
    jul.time = dos_time(0, 0, 0);
    member damaged = jul;
    damaged.name = "BAD.TXT";
    damaged.crc = 1; // a CRC mismatch is dated all the same
    scratch s;
    s.install(self_extractor(archive_of({jan, jul, damaged}), SELF), SELF);
    run_options o;
    o.tz = z.tz;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    listing f = s.files();
    EXPECT_EQ(f["JAN.TXT"].mtime.tv_sec, dos_epoch_utc(jan.date, jan.time) + z.winter);
    EXPECT_EQ(f["JUL.TXT"].mtime.tv_sec, dos_epoch_utc(jul.date, jul.time) + z.summer);
    EXPECT_EQ(f["BAD.TXT"].mtime.tv_sec, dos_epoch_utc(jul.date, jul.time) + z.summer);
    EXPECT_EQ(f["JAN.TXT"].atime.tv_sec, f["JAN.TXT"].mtime.tv_sec);
    EXPECT_EQ(f["JAN.TXT"].mtime.tv_nsec, 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, E2eDates, ::testing::ValuesIn(ZONES),
                         [](const ::testing::TestParamInfo<zone_case> &i) { return i.param.label; });

// The file of case i, D0.TXT on. (Put together by snprintf: GCC 12 warns,
// wrongly, about the overlap of a concatenation here.)
std::string case_file(size_t i)
{
    char name[24];
    snprintf(name, sizeof name, "D%zu.TXT", i);
    return name;
}

// Fields beyond their range are carried into the next larger unit, as if
// the calendar simply went on: month 13 is January of the next year, day 0
// the last day of the month before, hour 24 the next day's first.
TEST(E2eDates, FieldsOutOfRangeCarryIntoTheNextLargerUnit)
{
    struct field_case {
        const char *label;
        uint16_t date, time;
        const char *utc; // the result, written out
    };
    auto raw_date = [](unsigned y, unsigned m, unsigned d) {
        return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
    };
    auto raw_time = [](unsigned h, unsigned mi, unsigned s2) {
        return static_cast<uint16_t>((h << 11) | (mi << 5) | s2);
    };
    const field_case cases[] = {
        {"month 13", raw_date(1990, 13, 1), raw_time(12, 0, 0), "1991-01-01 12:00:00"},
        {"month 15", raw_date(1990, 15, 10), raw_time(12, 0, 0), "1991-03-10 12:00:00"},
        {"month 0", raw_date(1990, 0, 10), raw_time(12, 0, 0), "1989-12-10 12:00:00"},
        {"day 0", raw_date(1990, 3, 0), raw_time(12, 0, 0), "1990-02-28 12:00:00"},
        {"February 31", raw_date(1992, 2, 31), raw_time(0, 0, 0), "1992-03-02 00:00:00"},
        {"hour 24", raw_date(1990, 12, 31), raw_time(24, 0, 0), "1991-01-01 00:00:00"},
        {"hour 31", raw_date(1990, 1, 1), raw_time(31, 0, 0), "1990-01-02 07:00:00"},
        {"minute 63", raw_date(1990, 1, 1), raw_time(10, 63, 0), "1990-01-01 11:03:00"},
        {"seconds 60", raw_date(1990, 1, 1), raw_time(10, 59, 30), "1990-01-01 11:00:00"},
        {"seconds 62", raw_date(1990, 1, 1), raw_time(23, 59, 31), "1990-01-02 00:00:02"},
        {"all zero", 0, 0, "1979-11-30 00:00:00"},
        {"all ones", 0xFFFF, 0xFFFF, "2108-04-01 08:04:02"},
        {"last valid", raw_date(2107, 12, 31), raw_time(23, 59, 29), "2107-12-31 23:59:58"},
    };
    std::vector<member> members;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        member m = stored(case_file(i), "d");
        m.date = cases[i].date;
        m.time = cases[i].time;
        members.push_back(m);
    }
    scratch s;
    s.install(self_extractor(archive_of(members), SELF), SELF);
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1());
    listing f = s.files();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const field_case &c = cases[i];
        SCOPED_TRACE(c.label);
        time_t t = f[case_file(i)].mtime.tv_sec;
        struct tm tm;
        gmtime_r(&t, &tm);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        EXPECT_STREQ(text, c.utc);
        EXPECT_EQ(static_cast<int64_t>(t), dos_epoch_utc(c.date, c.time));
    }
}

} // namespace
