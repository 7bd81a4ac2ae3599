// File handles over POSIX descriptors. Names arrive in code page 437 and
// are opened as their UTF-8 form; sfxmake, which has host paths in hand,
// opens them through the path form (platform/posix_host.h). The program's
// own file is told by opening /proc/self/exe (open, fstat, close: no call
// beyond those the file layer makes anyway).
#include "common/format.h"
#include "common/platform.h"
#include "platform/calendar.h"
#include "platform/cp437.h"
#include "platform/posix_sys.h"
#include "platform/posix_host.h"
#include "platform/posix_localtime.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Room for the UTF-8 form of any name the extractor passes (at most 13
// bytes of the page) with much to spare.
constexpr size_t HOST_NAME_MAX_BYTES = 256 * CP437_UTF8_MAX + 1;

plat_handle open_read(const char *name, int flags)
{
    int fd;
    do {
        fd = sys_open(name, O_RDONLY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? PLAT_NO_FILE : fd;
}

} // namespace

plat_handle plat_open_read(const char *name)
{
    // Without blocking: a FIFO or a device that stands at the stored own
    // name must not hold the run, and plat_is_own_file takes nothing but a
    // regular file (which O_NONBLOCK leaves as it is).
    char host[HOST_NAME_MAX_BYTES];
    return cp437_to_utf8(name, host, sizeof host) ? open_read(host, O_NONBLOCK) : PLAT_NO_FILE;
}

bool plat_is_own_file(plat_handle h)
{
    // Nothing but a regular file can be the program, /proc or not.
    struct stat own, st;
    if (sys_fstat(h, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Opened rather than looked up with stat: under an emulator running a
    // program of another architecture only an open of this link is turned
    // towards the program itself. Without /proc the question has no answer.
    int self = open_read("/proc/self/exe", 0);
    if (self < 0)
        return true;
    bool known = sys_fstat(self, &own) == 0;
    sys_close(self);
    return !known || (own.st_dev == st.st_dev && own.st_ino == st.st_ino);
}

plat_handle posix_open_read_path(const char *name)
{
    return open_read(name, 0);
}

bool plat_name_allowed(const char *, unsigned)
{
    // Any plain name is a file of its own here: no device names, and the
    // kernel stores every byte as given.
    return true;
}

bool plat_exists(const char *name)
{
    // A name too long to convert is none the stub could have created.
    char host[HOST_NAME_MAX_BYTES];
    struct stat st;
    return cp437_to_utf8(name, host, sizeof host) && sys_stat(host, &st, false) == 0;
}

static inline __attribute__((always_inline)) bool same_file(const struct stat &a, plat_handle other)
{
    struct stat b;
    if (other == PLAT_NO_FILE || sys_fstat(other, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The rules for a file found at the name, once opened (or, for a report,
// once looked at): a regular file, not the archive being read, and, unless
// this call made it, neither read-only nor known by another name.
static inline __attribute__((always_inline)) posix_create_refusal
judge_existing(const struct stat &st, bool created, plat_handle protect)
{
    if (!S_ISREG(st.st_mode))
        return CREATE_REFUSED_NOT_REGULAR;
    // Emptying the archive we are reading would destroy it mid-walk.
    if (same_file(st, protect))
        return CREATE_REFUSED_PROTECTED;
    // A file whose bits grant write to nobody is read-only for everyone,
    // root included, as the attribute it stands for was.
    if (!created && (st.st_mode & 0222) == 0)
        return CREATE_REFUSED_READ_ONLY;
    // Another name of the file may stand anywhere on the file system, and
    // writing through this one would change the file seen there too.
    if (!created && st.st_nlink > 1)
        return CREATE_REFUSED_HARD_LINK;
    return CREATE_NOT_REFUSED;
}

plat_handle plat_create(const char *name, plat_handle protect, bool replace)
{
    char host[HOST_NAME_MAX_BYTES];
    if (!cp437_to_utf8(name, host, sizeof host))
        return PLAT_NO_FILE;
    // Opened without O_TRUNC, then judged by fstat on the descriptor itself,
    // so that nothing is emptied before every check has passed and nothing
    // can be swapped in between check and use. O_NOFOLLOW refuses a link at
    // the name; O_NONBLOCK keeps a FIFO from blocking the run (it fails or
    // is refused below as not a regular file).
    //
    // Without `replace` only O_EXCL runs: whatever appeared at the name since
    // the caller found it free (a file, a link, a FIFO) makes the call fail
    // and stays untouched. With it an entry there is opened as it is, and
    // only a name gone since is created after all. O_EXCL also tells a file
    // this call made from one that was there: only the latter can be
    // read-only or have other names. A new file is ours to write, whatever
    // the umask left of its permission bits. (O_EXCL never follows a link.)
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    if (replace) {
        do {
            fd = sys_open(host, flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != ENOENT)
            return PLAT_NO_FILE;
    }
    const bool created = fd < 0;
    if (created) {
        do {
            fd = sys_open(host, flags | O_CREAT | O_EXCL, POSIX_CREATE_MODE);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return PLAT_NO_FILE;
    }

    struct stat st;
    bool ok = sys_fstat(fd, &st) == 0 && judge_existing(st, created, protect) == CREATE_NOT_REFUSED;
    if (ok) {
        // FIONBIO clears O_NONBLOCK on any descriptor, in one call. A file
        // this call made is empty already; emptying it once more would make
        // ext4 flush it to disk at close, as after a truncation.
        int blocking = 0;
        ok = sys_ioctl(fd, FIONBIO, &blocking) == 0 && (created || sys_ftruncate(fd, 0) == 0);
    }
    if (!ok) {
        sys_close(fd);
        return PLAT_NO_FILE;
    }
    return fd;
}

posix_create_refusal posix_create_refusal_of(const struct stat &st, plat_handle protect)
{
    // The open never follows a link; a file there counts as found, not made.
    if (S_ISLNK(st.st_mode))
        return CREATE_REFUSED_LINK;
    return judge_existing(st, false, protect);
}

uint32_t plat_read(plat_handle h, void *buf, uint32_t n)
{
    // A failed read is reported as end of input: every caller treats a short
    // count as "nothing more here".
    uint32_t got = 0;
    while (got < n) {
        long r = sys_read(h, static_cast<char *>(buf) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<uint32_t>(r);
    }
    return got;
}

uint32_t plat_write(plat_handle h, const void *buf, uint32_t n)
{
    return static_cast<uint32_t>(sys_write_all(h, static_cast<const char *>(buf), n));
}

size_t posix_read_at(plat_handle h, plat_pos at, void *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(h, static_cast<char *>(buf) + got, n - got, at + static_cast<plat_pos>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

plat_pos plat_seek(plat_handle h, plat_pos d)
{
    return sys_lseek(h, d, SEEK_CUR);
}

plat_pos plat_tell(plat_handle h)
{
    return sys_lseek(h, 0, SEEK_CUR);
}

plat_pos plat_length(plat_handle h)
{
    struct stat st;
    return sys_fstat(h, &st) == 0 ? st.st_size : 0;
}

void plat_set_dos_time(plat_handle h, uint16_t dos_date, uint16_t dos_time)
{
    // The words are local wall-clock time. Fields out of their range (month 0
    // or 13..15, day 0, hour 24..31, minute 60..63, seconds 60..62) carry into
    // the next larger unit, as if the calendar simply went on: month 13 of
    // 1990 is January 1991, day 0 the last day of the month before.
    const dos_fields f = dos_unpack(dos_date, dos_time);
    int64_t days = posix_days_to_month(f.year, f.month - 1) + f.day - 1;
    int64_t local = days * SECONDS_PER_DAY + f.hour * SECONDS_PER_HOUR + f.minute * SECONDS_PER_MINUTE
        + f.second;
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(posix_local_to_utc(local));
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    sys_futimens(h, ts);
}

void plat_close(plat_handle h)
{
    sys_close(h);
}
