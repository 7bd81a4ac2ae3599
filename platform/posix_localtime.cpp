// Local time to UTC for the dates of extracted files (platform/posix_localtime.h).
//
// The zone is looked up as the C library the stub is linked with does, with
// the same answers for every time of a valid zone, so that a file is dated
// exactly as before; but in about a third of the space, where the
// library's own code (with its allocator) is some seven kilobytes of every
// self-extracting file. Where the library's answer is plainly wrong it is
// not followed: a rule string with summer time but no dates of change
// ("EST5EDT") changes on the second Sunday of March and the first Sunday of
// November, as the time zone database's default rule says, instead of
// keeping summer time all year; a zone file without a rule at its end keeps
// its last offset after its last transition; and a file of version 1 marked
// as the format says (a NUL, not '1') is read as version 1.
//
// Zone files are untrusted input: every count and index is checked against
// the file's length before use, and anything that does not add up means
// UTC. Only a regular file is ever opened (checked before the open and
// again on the descriptor), so that TZ cannot make the stub open a device
// or a FIFO, and only one whose stated length is that of a zone file (44
// bytes to 64 KiB) is read, so that the pseudo-files of /proc, which state
// none, are never read at all.
//
// System calls: stat, open, fstat, read, close.
#include "platform/posix_localtime.h"

#include "common/platform.h"
#include "platform/calendar.h"
#include "platform/posix_sys.h"

#include <fcntl.h>
#include <string.h>
#if defined(__GLIBC__)
#include <sys/auxv.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mean Gregorian year, for a first guess at the year of a time.
constexpr int64_t SECONDS_PER_MEAN_YEAR = 31556952;
// The weekday of 0000-03-01, the earliest day days_to_month gives (Sunday 0).
constexpr uint32_t WDAY_OF_YEAR0 = 3;

// A zone file is a few kilobytes; anything beyond this is not one.
constexpr size_t ZONE_FILE_MAX = 1 << 16;
constexpr size_t ZONE_HEADER = 44;
constexpr uint32_t ZONE_MAGIC = 0x545A6966; // "TZif"
constexpr size_t ZONE_TYPE = 6; // UT offset (4), summer time flag, name index
// A zone name under the zone directories is one file name long at most.
constexpr size_t ZONE_NAME_MAX = 255;
// The system's zone, when TZ is unset.
constexpr char LOCALTIME[] = "/etc/localtime";
// Where zone names are looked up, in order, each ended by a NUL.
constexpr char ZONE_DIRS[] = "/usr/share/zoneinfo/\0/share/zoneinfo/\0/etc/zoneinfo/";
// TZ values up to this length are remembered, so that the zone is read once
// per run, not once per file.
constexpr size_t TZ_KEY_MAX = 256;

// One date of change of a POSIX rule: 'J' day n of the year (1-365, 29
// February never counted), 0 day n (0-365, counted), or 'M' day `wday` of
// week `week` (5: the last) of `month`; at `time` seconds of local time.
// Its numbers (get_int, get_offset) and the zone's offsets from UTC fit 32
// bits, which keeps the 64-bit arithmetic of the 32-bit processors to the
// times themselves.
struct tz_rule {
    char kind;
    int32_t month, week, wday, day;
    int32_t time;
};

struct tz_zone {
    // From a zone file: transitions (big-endian, `tsize` bytes each), the
    // type index of each, the types. No types: no zone file.
    const uint8_t *trans, *index, *types;
    uint32_t n_trans, n_types, tsize;
    // The rule (TZ itself, or a zone file's closing rule).
    bool rule_after; // a zone file has a rule for times past its transitions
    bool daylight;
    int32_t std_west, dst_west; // seconds west of UTC
    tz_rule start, end;
};

uint8_t zone_buf[ZONE_FILE_MAX];
tz_zone zone;
bool zone_loaded;
size_t zone_key_len;
char zone_key[TZ_KEY_MAX];

uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int64_t year_start(int64_t year) { return posix_days_to_month(year, 0) * SECONDS_PER_DAY; }

// --- POSIX rules ---------------------------------------------------------

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// A number; absurdly long ones stop growing at five digits (no hour,
// day or week of a rule needs more) rather than overflow.
int32_t get_int(const char **p)
{
    int32_t x = 0;
    for (; is_digit(**p); ++*p)
        if (x < 10000)
            x = x * 10 + (**p - '0');
    return x;
}

// [+-]hh[:mm[:ss]], in seconds; "+" and no sign are west of UTC. At most
// 99999 hours and as many minutes and seconds: within 32 bits.
int32_t get_offset(const char **p)
{
    bool neg = **p == '-';
    if (neg || **p == '+')
        ++*p;
    int32_t off = SECONDS_PER_HOUR * get_int(p);
    if (**p == ':') {
        ++*p;
        off += 60 * get_int(p);
        if (**p == ':') {
            ++*p;
            off += get_int(p);
        }
    }
    return neg ? -off : off;
}

// A zone name (letters, or anything in <...>); its length.
size_t skip_name(const char **p, const char **name = nullptr)
{
    const char *s = *p;
    size_t n = 0;
    if (*s == '<') {
        s++;
        while (s[n] != '\0' && s[n] != '>')
            n++;
        *p = s + n + (s[n] != '\0');
    } else {
        while (static_cast<unsigned char>((s[n] | 32) - 'a') < 26)
            n++;
        *p = s + n;
    }
    if (name != nullptr)
        *name = s;
    return n;
}

void get_rule(const char **p, tz_rule *r)
{
    r->kind = **p;
    if (r->kind == 'M') {
        int32_t *fields[] = {&r->month, &r->week, &r->wday};
        for (int32_t *f : fields) {
            if (**p != '\0')
                ++*p; // 'M', then each '.'
            *f = get_int(p);
        }
    } else {
        if (r->kind == 'J')
            ++*p;
        else
            r->kind = 0;
        r->day = get_int(p);
    }
    r->time = 2 * SECONDS_PER_HOUR;
    if (**p == '/') {
        ++*p;
        r->time = get_offset(p);
    }
}

// std offset [dst [offset] [,start[/time],end[/time]]]
void parse_rule(const char *s)
{
    skip_name(&s);
    zone.std_west = get_offset(&s);
    zone.daylight = skip_name(&s) != 0;
    zone.dst_west = zone.std_west;
    if (zone.daylight) {
        zone.dst_west -= SECONDS_PER_HOUR;
        if (*s == '+' || *s == '-' || is_digit(*s))
            zone.dst_west = get_offset(&s);
    }
    // Without dates of change: the second Sunday of March and the first
    // Sunday of November, at 02:00.
    const char *start = *s == ',' ? s + 1 : "M3.2.0";
    get_rule(&start, &zone.start);
    const char *end = *s == ',' && *start == ',' ? start + 1 : "M11.1.0";
    get_rule(&end, &zone.end);
}

// The local time of a date of change in `year`.
int64_t rule_time(const tz_rule &r, int64_t year)
{
    int64_t day;
    if (r.kind == 'M') {
        day = posix_days_to_month(year, r.month - 1);
        int64_t month_days = posix_days_to_month(year, r.month) - day;
        // 1970-01-01 was a Thursday. Counted from 0000-03-01, a Wednesday,
        // days_to_month's days fit 32 bits unsigned: the same weekday with
        // no call of a 64-bit division routine on a 32-bit processor.
        const uint32_t from_year0 = static_cast<uint32_t>(day + DAYS_YEAR0_TO_1970);
        const auto wday = static_cast<int32_t>((from_year0 % 7 + WDAY_OF_YEAR0) % 7);
        int32_t ahead = r.wday - wday;
        if (ahead < 0)
            ahead += 7;
        int32_t week = r.week;
        if (week == 5 && ahead + 28 >= month_days)
            week = 4;
        day += ahead + 7 * (week - 1);
    } else {
        // 'J' days from 60 on are counted from 1 March, which skips 29
        // February whether the year has one or not.
        int32_t n = r.day, month = 0;
        if (r.kind == 'J' && --n >= 59) {
            n -= 59;
            month = 2;
        }
        day = posix_days_to_month(year, month) + n;
    }
    return day * SECONDS_PER_DAY + r.time;
}

// Seconds west of UTC at local time t by the rule. The start is a time of
// standard time and the end one of summer time, so each is compared with
// the local time as it stands.
int64_t rule_west(int64_t t)
{
    if (!zone.daylight)
        return zone.std_west;
    // A first guess from the mean year, which the loops below settle; at
    // the first second of a year either year is a settled one, and the
    // guess picks. As (t / 8) / (SECONDS_PER_MEAN_YEAR / 8) in 32 bits
    // unsigned, with no call of a 64-bit division routine on a 32-bit
    // processor: t divided by the mean year exactly from 1970 to 3058 (the
    // stub's 1980 to 2108 among them); before 1970 a guess of 1970 or later,
    // from which the loops reach the year the exact one gives.
    constexpr uint32_t MEAN_YEAR_EIGHTHS = SECONDS_PER_MEAN_YEAR / 8;
    static_assert(MEAN_YEAR_EIGHTHS * int64_t{8} == SECONDS_PER_MEAN_YEAR, "the mean year is whole eighths of seconds");
    int64_t year = static_cast<uint32_t>(t / 8) / MEAN_YEAR_EIGHTHS + 1970;
    while (year_start(year) > t)
        year--;
    while (year_start(year + 1) < t)
        year++;
    int64_t t0 = rule_time(zone.start, year), t1 = rule_time(zone.end, year);
    bool dst = t0 < t1 ? t >= t0 && t < t1 : !(t >= t1 && t < t0);
    return dst ? zone.dst_west : zone.std_west;
}

// --- Zone files ----------------------------------------------------------

// Reads a regular file of a zone file's size into zone_buf; its length, or
// 0 when there is none such.
size_t read_zone_file(const char *path)
{
    struct stat st;
    if (sys_stat(path, &st, true) != 0 || !S_ISREG(st.st_mode))
        return 0;
    int fd = sys_open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    size_t got = 0;
    if (sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(ZONE_HEADER)
        && st.st_size <= static_cast<off_t>(ZONE_FILE_MAX)) {
        size_t want = static_cast<size_t>(st.st_size);
        got = plat_read(fd, zone_buf, static_cast<uint32_t>(want));
        if (got != want)
            got = 0;
    }
    sys_close(fd);
    return got;
}

int32_t type_offset(uint32_t type) { return static_cast<int32_t>(be32(zone.types + ZONE_TYPE * type)); }

int64_t trans_at(uint32_t i)
{
    const uint8_t *p = zone.trans + static_cast<size_t>(zone.tsize) * i;
    if (zone.tsize == 4)
        return static_cast<int32_t>(be32(p));
    return static_cast<int64_t>(static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4));
}

// Takes the zone file of `size` bytes in zone_buf; false when it is not a
// valid one. Version 1 files have 32-bit times only; later versions follow
// them with a 64-bit copy, which is the one used, and a closing rule between
// line feeds.
bool take_zone_file(size_t size)
{
    bool v1 = zone_buf[4] < '2'; // version 1: NUL, or '1'
    uint32_t tsize = 4;
    // The end of the parts in a size_t. Where that has 32 bits, a count
    // past the file's size (which makes the parts overrun it) is refused at
    // once: with every count within it (at most ZONE_FILE_MAX), the end
    // fits them.
    size_t end = 0;
    for (int pass = 0; pass < (v1 ? 1 : 2); pass++) {
        const uint8_t *hdr = zone_buf + end;
        if (end + ZONE_HEADER > size || be32(hdr) != ZONE_MAGIC)
            return false;
        // Counts: UT/local flags, standard/wall flags, leap seconds,
        // transitions, types, name bytes.
        size_t c[6];
        for (int i = 0; i < 6; i++) {
            c[i] = be32(hdr + 20 + 4 * i);
            if (sizeof(size_t) < sizeof(uint64_t) && c[i] > size)
                return false;
        }
        tsize = pass == 0 ? 4 : 8;
        zone.trans = hdr + ZONE_HEADER;
        zone.n_trans = static_cast<uint32_t>(c[3]);
        zone.n_types = static_cast<uint32_t>(c[4]);
        end += ZONE_HEADER + c[0] + c[1] + c[2] * (tsize + 4) + c[3] * (tsize + 1) + c[4] * ZONE_TYPE + c[5];
        if (end > size)
            return false;
    }
    zone.tsize = tsize;
    zone.index = zone.trans + static_cast<size_t>(tsize) * zone.n_trans;
    zone.types = zone.index + zone.n_trans;
    if (zone.n_types == 0)
        return false;
    for (uint32_t i = 0; i < zone.n_trans; i++)
        if (zone.index[i] >= zone.n_types)
            return false;
    // The closing rule: the last line, when the file ends with a line feed.
    if (!v1 && zone_buf[size - 1] == '\n') {
        size_t i = size - 1;
        while (i > end && zone_buf[i - 1] != '\n')
            i--;
        if (i > end) {
            zone_buf[size - 1] = '\0';
            parse_rule(reinterpret_cast<const char *>(zone_buf + i));
            zone.rule_after = true;
        }
    }
    return true;
}

// Seconds east of UTC at local time t by the zone file: the transitions are
// searched with each one's moment turned into the local time of the type
// before it.
int64_t file_east(int64_t t)
{
    const uint32_t n_all = zone.n_trans;
    if (n_all == 0)
        return type_offset(0);
    uint32_t a = 0, n = n_all;
    while (n > 1) {
        uint32_t m = a + n / 2;
        if (t - type_offset(zone.index[m - 1]) < trans_at(m)) {
            n /= 2;
        } else {
            a = m;
            n -= n / 2;
        }
    }
    if (a == n_all - 1)
        return zone.rule_after ? -rule_west(t) : type_offset(zone.index[a]);
    if (a == 0) {
        // Before the first transition: the first standard-time type.
        uint32_t first = 0;
        for (uint32_t i = zone.n_types; i-- > 0;)
            if (zone.types[ZONE_TYPE * i + 4] == 0)
                first = i;
        if (t - type_offset(first) < trans_at(0))
            return type_offset(first);
    }
    return type_offset(zone.index[a]);
}

// The C library's strlen and memcmp are made for long strings, and are
// not otherwise part of the stub; these names are short.
size_t text_length(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

bool same_bytes(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

// The kernel's verdict (AT_SECURE) as the C library keeps it: musl answers
// it as issetugid, glibc through getauxval.
bool run_with_more_rights()
{
#if defined(__GLIBC__)
    return getauxval(AT_SECURE) != 0;
#else
    return issetugid() != 0;
#endif
}

void load_zone(const char *tz)
{
    zone = {};
    if (tz == nullptr)
        tz = LOCALTIME;
    // A rule when a name is followed by an offset, or is UTC or GMT alone;
    // any other value names a zone file.
    if (*tz != ':') {
        const char *p = tz, *name;
        size_t n = skip_name(&p, &name);
        if (*tz == '\0'
            || (p != tz
                && (*p == '+' || *p == '-' || is_digit(*p)
                    || (n == 3 && (same_bytes(name, "UTC", 3) || same_bytes(name, "GMT", 3)))))) {
            parse_rule(tz);
            return;
        }
    }
    if (*tz == ':')
        tz++;
    size_t size = 0;
    if (*tz == '/' || *tz == '.') {
        // A program run with more rights than its user's (set-user-ID)
        // reads no file the user names, only the system's own zone.
        if (!run_with_more_rights() || same_bytes(tz, LOCALTIME, sizeof LOCALTIME))
            size = read_zone_file(tz);
    } else {
        // A name holds no '.', so that it cannot climb out of the
        // directories, and fits a file name.
        size_t len = 0;
        while (tz[len] != '\0' && tz[len] != '.')
            len++;
        if (tz[len] == '\0' && len <= ZONE_NAME_MAX) {
            char path[sizeof ZONE_DIRS + ZONE_NAME_MAX];
            for (const char *dir = ZONE_DIRS; size == 0 && dir < ZONE_DIRS + sizeof ZONE_DIRS;) {
                size_t l = text_length(dir);
                memcpy(path, dir, l);
                memcpy(path + l, tz, len + 1);
                size = read_zone_file(path);
                dir += l + 1;
            }
        }
    }
    // UTC: no types, and the rule fields as cleared above (a zone file's
    // closing rule is taken only once everything else checked out).
    if (size == 0 || !take_zone_file(size))
        zone.n_types = 0;
}

} // namespace

int64_t posix_days_to_month(int64_t year, int64_t month)
{
    return days_to_month(year, month);
}

int64_t posix_local_to_utc(int64_t local)
{
    // TZ as getenv would find it.
    const char *tz = nullptr;
    for (char **e = environ; e != nullptr && *e != nullptr; e++)
        if ((*e)[0] == 'T' && (*e)[1] == 'Z' && (*e)[2] == '=') {
            tz = *e + 3;
            break;
        }
    const size_t len = tz != nullptr ? text_length(tz) + 1 : 0; // 0: unset
    if (!zone_loaded || len != zone_key_len || !same_bytes(tz, zone_key, len)) {
        load_zone(tz);
        zone_loaded = len <= TZ_KEY_MAX;
        zone_key_len = len;
        if (zone_loaded && len != 0)
            memcpy(zone_key, tz, len);
    }
    int64_t east = zone.n_types != 0 ? file_east(local) : -rule_west(local);
    return local - east;
}
