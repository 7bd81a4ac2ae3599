// Standard output, process start and end.
//
// The extractor's text is in the PC character set (code page 437); this
// system's console, logs and pipes speak UTF-8, so every byte 0x80-0xFF goes
// out as its glyph in UTF-8, whatever standard output is: raw bytes there
// would be invalid UTF-8 in every log viewer. Control bytes (the meter's
// backspaces) pass unchanged. On a terminal every write goes out at once (the
// overwrite question and each step of the progress meter must show the
// moment they are written); redirected, output goes out in blocks.
#include "common/platform.h"
#include "platform/cp437.h"
#include "platform/posix_sys.h"
#include "platform/posix_host.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr size_t CON_BLOCK = 4096;

bool con_is_tty;
char con_buf[CON_BLOCK];
size_t con_used;
int con_errno; // of the last write that failed, for sfxmake

// EPIPE, EBADF, a full disk: the run goes on regardless, the failure
// noted. (A write of some bytes that returns none leaves errno as it was.)
void raw_write(const char *p, size_t n)
{
    if (sys_write_all(STDOUT_FILENO, p, n) != n)
        con_errno = errno;
}

// Bytes ready for standard output: straight out on a terminal, collected
// into blocks otherwise.
void emit(const char *p, size_t n)
{
    if (con_is_tty) {
        raw_write(p, n);
        return;
    }
    while (n > 0) {
        size_t room = CON_BLOCK - con_used;
        size_t k = n < room ? n : room;
        memcpy(con_buf + con_used, p, k);
        con_used += k;
        p += k;
        n -= k;
        if (con_used == CON_BLOCK)
            plat_con_flush();
    }
}

// A standard descriptor that the run starts without is given /dev/null, so
// that no file we open can land on it: console text must never be written
// into an extracted file or the archive.
void ensure_std_fd(int fd)
{
    struct stat st;
    if (sys_fstat(fd, &st) == 0 || errno != EBADF)
        return;
    int got = sys_open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) {
        sys_dup2(got, fd);
        sys_close(got);
    }
}

} // namespace

void plat_init()
{
    for (int fd = 0; fd <= 2; fd++)
        ensure_std_fd(fd);
    sys_sigaction ign = {};
    ign.handler = SIG_IGN;
    sys_set_signal(SIGPIPE, &ign, nullptr);
    // A terminal is what answers a query of terminal modes.
    struct termios modes;
    con_is_tty = sys_ioctl(STDOUT_FILENO, TCGETS, &modes) == 0;
}

void plat_con_write(const char *text, size_t n)
{
    char out[256];
    size_t used = 0;
    for (size_t i = 0; i < n; i++) {
        if (used > sizeof out - CP437_UTF8_MAX) {
            emit(out, used);
            used = 0;
        }
        used += cp437_put_utf8(static_cast<uint8_t>(text[i]), out + used);
    }
    emit(out, used);
}

void posix_con_write_utf8(const char *text, size_t n)
{
    emit(text, n);
}

int posix_con_error()
{
    return con_errno;
}

void plat_con_putc(char c)
{
    plat_con_write(&c, 1);
}

void plat_con_glyph(uint8_t c)
{
    char out[CP437_UTF8_MAX];
    emit(out, cp437_put_glyph_utf8(c, out));
}

void plat_con_newline()
{
    plat_con_putc('\n');
}

void plat_con_flush()
{
    raw_write(con_buf, con_used);
    con_used = 0;
}

void plat_exit(int status)
{
    plat_con_flush();
    exit(status);
}
