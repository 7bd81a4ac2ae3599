// Standard output and the end of the run, for the DOS stub
// (platform/dos_sys.h). Code page 437 is the screen's own character set:
// every byte goes out as it is. On a device (the console) each write goes
// out at once, so that the question and every step of the meter show when
// they are written; redirected to a file, output goes out in blocks.
#include <string.h>

#include "platform/dos_sys.h"
#include "platform/platform.h"

using namespace dos;

namespace {

constexpr uint16_t IOCTL_IS_DEVICE = 0x80; // device information, AX=4400h

constexpr uint16_t CON_BLOCK = 512;

bool con_device = true;
char con_buf[CON_BLOCK];
uint16_t con_used;

void raw_write(const char *p, uint16_t n)
{
    if (n == 0)
        return; // a write of 0 bytes would cut a redirected file
    regs r{fn(0x40), STDOUT, n, near(p), 0, 0};
    int21(r);
}

} // namespace

extern "C" {

void plat_init()
{
    regs r{fn(0x44, 0x00), STDOUT, 0, 0, 0, 0};
    con_device = int21(r) || (r.dx & IOCTL_IS_DEVICE) != 0;
}

void plat_con_write(const char *text, size_t n)
{
    if (con_device) {
        raw_write(text, static_cast<uint16_t>(n));
        return;
    }
    while (n != 0) {
        size_t k = CON_BLOCK - con_used;
        if (k > n)
            k = n;
        memcpy(con_buf + con_used, text, k);
        con_used = static_cast<uint16_t>(con_used + k);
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
    plat_con_write("\r\n", 2);
}

void plat_con_flush()
{
    raw_write(con_buf, con_used);
    con_used = 0;
}

[[noreturn]] void plat_exit(int status)
{
    plat_con_flush();
    dos::dos_report_stack();
    for (;;) {
        regs r{fn(0x4C, static_cast<uint8_t>(status)), 0, 0, 0, 0, 0};
        int21(r);
    }
}

} // extern "C"
