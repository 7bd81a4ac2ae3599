// Standard output and the end of the run, for the DOS stub
// (platform/dos_sys.h). Code page 437 is the screen's own character set:
// every byte goes out as it is. On a device (the console) each write goes
// out at once, so that the question and every step of the meter show when
// they are written; redirected to a file, output goes out in blocks.
#include <string.h>

#include "common/platform.h"
#include "platform/dos_sys.h"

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

constexpr uint8_t SCREEN_ATTRIBUTE = 0x07; // grey on black, as DOS writes

// INT 10h: the character at the cursor of the active page, then the cursor
// one column on, as a written character would leave it.
void bios_glyph(uint8_t c)
{
    uint16_t ax = fn(0x0F), bx = 0, cx = 0, dx = 0; // BH: the active page
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory");
    ax = fn(0x03); // DH, DL: the cursor's row and column
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    const uint16_t page = bx & 0xFF00, at = dx;
    ax = fn(0x09, c);
    bx = page | SCREEN_ATTRIBUTE;
    cx = 1;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx) : : "memory");
    ax = fn(0x02);
    bx = page;
    dx = static_cast<uint16_t>(at + 1);
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "memory");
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

// A key's character is shown, never obeyed: DOS's console acts on a bell, a
// backspace or a line end (and ANSI.SYS on an escape), so on the screen the
// BIOS draws a control character as its glyph at the cursor; a redirected
// log gets a '?' for it and a blank for a key with no character.
void plat_con_glyph(uint8_t c)
{
    if (c == 0) {
        c = ' ';
    } else if (c < 0x20 || c == 0x7F) {
        if (!con_device) {
            c = '?';
        } else {
            bios_glyph(c);
            return;
        }
    }
    plat_con_putc(static_cast<char>(c));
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
