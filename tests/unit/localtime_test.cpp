// Local time to UTC (platform/posix_localtime.cpp), checked against the
// system's C library on zones of Debian's tzdata and on rule strings, and
// its handling of what TZ may name: zone files by path and by name, files
// that are missing, not regular, not zone files or damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_localtime.h"
#include "tests/support/files.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr const char *ZONE_DIR = "/usr/share/zoneinfo/";

bool have_zone(const std::string &name) { return access((ZONE_DIR + name).c_str(), R_OK) == 0; }

class LocalTimeTest : public ::testing::Test {
protected:
    harness::saved_tz tz_before;
    harness::temp_dir tmp{"sfx_lt"};
    const std::string dir = tmp.path();

    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Out of the directory before it goes.
    void TearDown() override { EXPECT_EQ(chdir("/"), 0); }

    static void set_tz(const std::string &tz)
    {
        setenv("TZ", tz.c_str(), 1);
        tzset();
    }
};

// The wall clock of a tm as seconds, by the C library (fields carried).
int64_t wall_of(struct tm tm) { return timegm(&tm); }

int64_t glibc_offset_at(int64_t utc)
{
    time_t t = static_cast<time_t>(utc);
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// Every offset the zone (as TZ stands) uses around the DOS years.
std::set<int64_t> offsets_in_use()
{
    std::set<int64_t> offs;
    for (int64_t u = 283996800; u < 4418064000; u += 43200) // 1979 .. 2110
        offs.insert(glibc_offset_at(u));
    return offs;
}

struct sample {
    int year, month, day, hour, minute, second; // as in the DOS words (month 1-based)
};

// What the conversion must give for a wall-clock time, by the C library:
// the one instant that shows it; of two, the earlier; of none (clocks
// turned forward), the wall clock read with the offset after the change.
// Where exactly one instant shows it, the library's mktime must agree.
void expect_like_the_library(const sample &s, const std::set<int64_t> &offs, const std::string &tz)
{
    struct tm tm = {};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    const int64_t wall = wall_of(tm);
    std::vector<int64_t> shows;
    for (int64_t o : offs)
        if (glibc_offset_at(wall - o) == o)
            shows.push_back(wall - o);
    int64_t want;
    if (shows.empty()) {
        // Each instant the wall clock is read at lies on one side of the
        // change; the offset after it is the larger.
        int64_t after = INT64_MIN;
        for (int64_t o : offs)
            after = std::max(after, glibc_offset_at(wall - o));
        want = wall - after;
    } else {
        want = *std::min_element(shows.begin(), shows.end());
    }
    if (shows.size() == 1) {
        struct tm m = tm;
        m.tm_isdst = -1;
        ASSERT_EQ(mktime(&m), want) << tz << " " << s.year << "-" << s.month << "-" << s.day << " "
                                    << s.hour << ":" << s.minute << ":" << s.second
                                    << " (the library disagrees with itself)";
    }
    ASSERT_EQ(posix_local_to_utc(wall), want)
        << tz << " " << s.year << "-" << s.month << "-" << s.day << " " << s.hour << ":" << s.minute << ":"
        << s.second << " instants " << shows.size();
}

TEST_F(LocalTimeTest, DaysToMonthIsTheProlepticCalendarWithMonthsCarried)
{
    for (int64_t y = 1900; y <= 2200; y++)
        for (int64_t m = -13; m <= 27; m++) {
            struct tm tm = {};
            tm.tm_year = static_cast<int>(y - 1900);
            tm.tm_mon = static_cast<int>(m);
            tm.tm_mday = 1;
            ASSERT_EQ(posix_days_to_month(y, m) * 86400, wall_of(tm)) << y << " " << m;
        }
}

// Zones of tzdata and rule strings, over every 20 minutes of years with
// changes of rule, the 2038 edge of 32-bit times, the last DOS years, and
// random DOS words (out-of-range fields carried).
TEST_F(LocalTimeTest, AgreesWithTheSystemLibrary)
{
    const std::string zones[] = {
        "Europe/Berlin", ":Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
        "UTC", "Pacific/Chatham", "America/Sao_Paulo", "Africa/Casablanca", "Asia/Tehran",
        "/usr/share/zoneinfo/Europe/Dublin", "Japan",
        "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "<+0545>-5:45", "UTC0", "JST-9", "IST-2IDT,M3.4.4/26,M10.5.0",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "XXX-1YYY,J60/2,J300/1", "XXX-1YYY,59/2,299",
        "NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01",
    };
    const int years[] = {1980, 1996, 2007, 2024, 2037, 2038, 2107};
    for (const std::string &tz : zones) {
        SCOPED_TRACE(tz);
        std::string file = tz.substr(tz[0] == ':' ? 1 : 0);
        if (tz.find_first_of(",0123456789") == std::string::npos && file[0] != '/' && !have_zone(file))
            continue; // no tzdata for this one
        set_tz(tz);
        const std::set<int64_t> offs = offsets_in_use();
        for (int y : years)
            for (int d = 1; d <= 366; d++)
                for (int minute = 0; minute < 24 * 60; minute += 20)
                    expect_like_the_library({y, 1, d, minute / 60, minute % 60, 0}, offs, tz);
        uint32_t x = 12345;
        for (int i = 0; i < 20000; i++) {
            x = x * 1103515245 + 12345;
            const uint16_t date = static_cast<uint16_t>(x >> 16);
            x = x * 1103515245 + 12345;
            const uint16_t time = static_cast<uint16_t>(x >> 16);
            expect_like_the_library({(date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F, time >> 11,
                                     (time >> 5) & 0x3F, (time & 0x1F) * 2},
                                    offs, tz);
        }
    }
}

// A rule string with summer time but no dates of change uses the time zone
// database's default rule, not summer time all year.
TEST_F(LocalTimeTest, SummerTimeWithoutDatesChangesAsTheDefaultRule)
{
    for (int y : {1990, 2024}) {
        for (int d = 1; d <= 366; d += 3) {
            struct tm tm = {};
            tm.tm_year = y - 1900;
            tm.tm_mday = d;
            tm.tm_hour = 12;
            set_tz("EST5EDT,M3.2.0,M11.1.0");
            struct tm m = tm;
            m.tm_isdst = -1;
            const int64_t want = mktime(&m);
            set_tz("EST5EDT");
            ASSERT_EQ(posix_local_to_utc(wall_of(tm)), want) << y << " day " << d;
        }
    }
}

bytes read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string &path, const bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// 2024-07-15 12:00 and 2024-01-15 12:00 of the wall clock.
constexpr int64_t JULY = 1721044800;
constexpr int64_t JANUARY = 1705320000;

TEST_F(LocalTimeTest, TzNamesAZoneFileByPathOrNameAndAnythingElseIsUtc)
{
    if (!have_zone("Europe/Berlin") || !have_zone("Asia/Tokyo"))
        GTEST_SKIP() << "no tzdata";
    const bytes berlin = read_all(std::string(ZONE_DIR) + "Europe/Berlin");
    write_all(dir + "/zone", berlin);
    write_all(dir + "/text", bytes(100, 'x'));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("zone", (dir + "/link").c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct row {
        std::string tz;
        int64_t summer_east, winter_east;
    } rows[] = {
        {"", 0, 0},
        {":Europe/Berlin", 7200, 3600},
        {"Asia/Tokyo", 32400, 32400},
        {":Asia/Tokyo", 32400, 32400},
        {dir + "/zone", 7200, 3600},
        {":" + dir + "/link", 7200, 3600}, // a link to a regular file is read
        {"./zone", 7200, 3600},
        {"GMT", 0, 0},
        {"UTC", 0, 0},
        {"Nowhere/Such", 0, 0},
        {"Europe/../Europe/Berlin", 0, 0}, // names hold no '.'
        {"Europe/Berlin,", 0, 0},
        {dir + "/text", 0, 0},
        {dir + "/fifo", 0, 0}, // not opened: nothing blocks
        {dir + "/sub", 0, 0},
        {"/dev/zero", 0, 0},
        {"/dev/null", 0, 0},
        {"/proc/self/status", 0, 0},
        {"/nonexistent/zone", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("TZ=" + r.tz);
        setenv("TZ", r.tz.c_str(), 1);
        EXPECT_EQ(posix_local_to_utc(JULY), JULY - r.summer_east);
        EXPECT_EQ(posix_local_to_utc(JANUARY), JANUARY - r.winter_east);
    }
}

// Cut short or with bytes changed, a zone file gives either the zone's
// answers or UTC, and is never read beyond its end (the sanitizer build
// checks that).
TEST_F(LocalTimeTest, DamagedZoneFilesAreReadSafely)
{
    if (!have_zone("Europe/Berlin"))
        GTEST_SKIP() << "no tzdata";
    const bytes berlin = read_all(std::string(ZONE_DIR) + "Europe/Berlin");
    const std::string path = dir + "/zone";
    setenv("TZ", path.c_str(), 1);
    for (size_t cut = 0; cut < berlin.size(); cut += 7) {
        write_all(path, bytes(berlin.begin(), berlin.begin() + static_cast<std::ptrdiff_t>(cut)));
        const int64_t t = posix_local_to_utc(JULY);
        EXPECT_TRUE(t == JULY || t == JULY - 7200) << "cut at " << cut;
        setenv("TZ", "UTC0", 1); // read anew next time
        posix_local_to_utc(0);
        setenv("TZ", path.c_str(), 1);
    }
    uint32_t x = 99;
    for (int i = 0; i < 3000; i++) {
        bytes b = berlin;
        for (int k = 0; k < 1 + i % 4; k++) {
            x = x * 1103515245 + 12345;
            b[(x >> 8) % b.size()] = static_cast<uint8_t>(x >> 24);
        }
        write_all(path, b);
        for (int64_t t : {JULY, JANUARY, int64_t{315532800}, int64_t{4354819200}})
            posix_local_to_utc(t); // any answer, but safely
        setenv("TZ", "UTC0", 1);
        posix_local_to_utc(0);
        setenv("TZ", path.c_str(), 1);
    }
}

// The 32-bit part alone (a version 1 file) is read as such.
TEST_F(LocalTimeTest, AVersion1ZoneFileIsRead)
{
    if (!have_zone("Europe/Berlin"))
        GTEST_SKIP() << "no tzdata";
    bytes b = read_all(std::string(ZONE_DIR) + "Europe/Berlin");
    ASSERT_GE(b.size(), 44u);
    auto count = [&](size_t i) {
        return static_cast<size_t>(b[20 + 4 * i]) << 24 | static_cast<size_t>(b[21 + 4 * i]) << 16
            | static_cast<size_t>(b[22 + 4 * i]) << 8 | b[23 + 4 * i];
    };
    const size_t v1 = 44 + count(0) + count(1) + 8 * count(2) + 5 * count(3) + 6 * count(4) + count(5);
    if (count(3) == 0)
        GTEST_SKIP() << "a zone file without 32-bit transitions";
    b.resize(v1);
    b[4] = 0;
    write_all(dir + "/v1", b);
    set_tz("Europe/Berlin");
    const std::set<int64_t> offs = offsets_in_use();
    setenv("TZ", (dir + "/v1").c_str(), 1);
    for (int y : {1980, 2010, 2037})
        for (int d = 1; d <= 366; d++)
            for (int minute = 0; minute < 24 * 60; minute += 30) {
                set_tz("Europe/Berlin");
                struct tm tm = {};
                tm.tm_year = y - 1900;
                tm.tm_mday = d;
                tm.tm_hour = minute / 60;
                tm.tm_min = minute % 60;
                const int64_t wall = wall_of(tm);
                std::vector<int64_t> shows;
                for (int64_t o : offs)
                    if (glibc_offset_at(wall - o) == o)
                        shows.push_back(wall - o);
                if (shows.size() != 1)
                    continue;
                setenv("TZ", (dir + "/v1").c_str(), 1);
                ASSERT_EQ(posix_local_to_utc(wall), shows[0]) << y << " day " << d << " " << minute;
            }
}

} // namespace
