// Standard output, process start and end, for the Windows stub.
//
// On a console every write goes out at once (the overwrite question and each
// step of the progress meter must show the moment they are written), as
// UTF-16 through WriteConsoleW: each byte is shown as its code page 437
// glyph whatever code page the console is set to, as the screen the
// messages were made for showed them. The console's own processing moves the
// cursor back for the meter's backspaces. Redirected (a file, a pipe), bytes
// go out unchanged, in blocks.
#include "platform/platform.h"
#include "platform/win32_cp437.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr size_t CON_BLOCK = 4096;
constexpr DWORD CON_WIDE_BLOCK = 256;

HANDLE con_out;
bool con_is_console;
char con_buf[CON_BLOCK];
size_t con_used;

void raw_write(const char *p, size_t n)
{
    while (n > 0) {
        DWORD put = 0;
        if (!WriteFile(con_out, p, static_cast<DWORD>(n), &put, nullptr) || put == 0)
            return; // a closed pipe, a full disk: the run goes on regardless
        p += put;
        n -= put;
    }
}

void wide_write(const wchar_t *p, DWORD n)
{
    while (n > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(con_out, p, n, &put, nullptr) || put == 0)
            return;
        p += put;
        n -= put;
    }
}

void console_write(const char *text, size_t n)
{
    wchar_t out[CON_WIDE_BLOCK];
    DWORD used = 0;
    for (size_t i = 0; i < n; i++) {
        if (used == CON_WIDE_BLOCK) {
            wide_write(out, used);
            used = 0;
        }
        out[used++] = cp437_to_wide(static_cast<uint8_t>(text[i]));
    }
    wide_write(out, used);
}

} // namespace

void plat_init()
{
    // A drive that is not ready or a file that cannot be opened is reported
    // to us as an error, never as a dialog box that would stop the run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    con_out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    con_is_console = con_out != nullptr && con_out != INVALID_HANDLE_VALUE
        && GetConsoleMode(con_out, &mode) != 0;
}

void plat_con_write(const char *text, size_t n)
{
    if (con_is_console) {
        console_write(text, n);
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
    plat_con_write("\r\n", 2);
}

void plat_con_flush()
{
    raw_write(con_buf, con_used);
    con_used = 0;
}

void plat_exit(int status)
{
    plat_con_flush();
    ExitProcess(static_cast<UINT>(status));
}
