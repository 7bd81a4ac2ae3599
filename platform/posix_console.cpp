// Standard output, process start and end.
//
// On a terminal every write goes out at once (the overwrite question and each
// step of the progress meter must show the moment they are written) and the
// PC character set is shown as its glyphs in UTF-8, as the screen it was made
// for showed it. Redirected, bytes go out unchanged, in blocks.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr size_t CON_BLOCK = 4096;

bool con_is_tty;
char con_buf[CON_BLOCK];
size_t con_used;

// Code page 437, bytes 0x80..0xFF, as Unicode code points.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void raw_write(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t r = write(STDOUT_FILENO, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return; // EPIPE, EBADF, a full disk: the run goes on regardless
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// Every code point of the table is below U+10000, so three bytes suffice.
size_t put_utf8(char *out, uint16_t cp)
{
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

void tty_write(const char *text, size_t n)
{
    char out[256];
    size_t used = 0;
    for (size_t i = 0; i < n; i++) {
        if (used > sizeof out - 3) {
            raw_write(out, used);
            used = 0;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            out[used++] = static_cast<char>(c);
        else
            used += put_utf8(out + used, CP437_HIGH[c - 0x80]);
    }
    raw_write(out, used);
}

// A standard descriptor that the run starts without is given /dev/null, so
// that no file we open can land on it: console text must never be written
// into an extracted file or the archive.
void ensure_std_fd(int fd)
{
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return;
    int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) {
        dup2(got, fd);
        close(got);
    }
}

} // namespace

void plat_init()
{
    for (int fd = 0; fd <= 2; fd++)
        ensure_std_fd(fd);
    signal(SIGPIPE, SIG_IGN);
    con_is_tty = isatty(STDOUT_FILENO) == 1;
}

void plat_con_write(const char *text, size_t n)
{
    if (con_is_tty) {
        tty_write(text, n);
        return;
    }
    while (n > 0) {
        size_t room = CON_BLOCK - con_used;
        size_t k = n < room ? n : room;
        for (size_t i = 0; i < k; i++)
            con_buf[con_used + i] = text[i];
        con_used += k;
        text += k;
        n -= k;
        if (con_used == CON_BLOCK)
            plat_con_flush();
    }
}

void plat_con_putc(char c)
{
    plat_con_write(&c, 1);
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
