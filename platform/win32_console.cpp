// Standard output, process start and end, for the Windows stub.
//
// On a console every write goes out at once (the overwrite question and each
// step of the progress meter must show the moment they are written), as
// UTF-16 through WriteConsoleW: each byte is shown as its code page 437
// glyph whatever code page the console is set to, as the screen the
// messages were made for showed them. The console's own processing moves the
// cursor back for the meter's backspaces. Redirected (a file, a pipe), bytes
// go out unchanged, in blocks.
//
// A run in a console window of its own (started by a double click) ends by
// asking for a key: the window closes with the process, and the person
// must be able to read what the run said.
#include "common/platform.h"
#include "platform/win32_console.h"
#include "platform/win32_cp437.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr size_t CON_BLOCK = 4096;
constexpr DWORD CON_WIDE_BLOCK = 256;
// Redirected, the page's bytes go out unchanged; a key's control byte is
// shown as a name's is.
constexpr char KEY_CONTROL_SHOWN_AS = '?';

HANDLE con_out;
bool con_is_console;
char con_buf[CON_BLOCK];
size_t con_used;


void wide_write(HANDLE out, const wchar_t *p, DWORD n)
{
    while (n > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(out, p, n, &put, nullptr) || put == 0)
            return;
        p += put;
        n -= put;
    }
}

} // namespace

void win32_console_write(HANDLE out, const char *text, size_t n)
{
    wchar_t wide[CON_WIDE_BLOCK];
    DWORD used = 0;
    for (size_t i = 0; i < n; i++) {
        if (used == CON_WIDE_BLOCK) {
            wide_write(out, wide, used);
            used = 0;
        }
        wide[used++] = cp437_to_wide(static_cast<uint8_t>(text[i]));
    }
    wide_write(out, wide, used);
}

void win32_console_glyph(HANDLE out, uint8_t c)
{
    const wchar_t w = static_cast<wchar_t>(cp437_glyph(c));
    wide_write(out, &w, 1);
}

bool win32_stdout_is_console()
{
    return con_is_console;
}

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
        win32_console_write(con_out, text, n);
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

void plat_con_glyph(uint8_t c)
{
    if (con_is_console) {
        win32_console_glyph(con_out, c);
        return;
    }
    char b = static_cast<char>(c);
    if (c == 0)
        b = ' ';
    else if (c < 0x20 || c == 0x7F)
        b = KEY_CONTROL_SHOWN_AS;
    plat_con_write(&b, 1);
}

void plat_con_newline()
{
    plat_con_write(WIN32_LINE_END, WIN32_LINE_END_LEN);
}

void plat_con_flush()
{
    // A closed pipe, a full disk: the run goes on regardless.
    win32_write_all(con_out, con_buf, static_cast<DWORD>(con_used));
    con_used = 0;
}

void plat_exit(int status)
{
    plat_con_flush();
    // Asked for one process, the list answers how many share the console:
    // 1 is this process alone, 0 no console at all.
    DWORD ids[1];
    if (GetConsoleProcessList(ids, 1) == 1)
        win32_wait_before_close();
    ExitProcess(static_cast<UINT>(status));
}
