// One keystroke from the console's keyboard, for the Windows stub.
//
// Read from CONIN$, the console's input itself, never from standard input:
// a run with its input redirected still asks the person at the keyboard.
// Console input events carry no echo and need no Enter. The console's
// processed input stays as the user has it, so Ctrl+C and Ctrl+Break end
// the run at the question as they would anywhere else (no output file is
// open then); no console mode is changed, so none needs putting back. With
// standard output redirected, the question and its answer are written to
// the console as well: the person at the keyboard must see what is asked.
#include "common/platform.h"
#include "platform/win32_console.h"
#include "platform/win32_cp437.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr uint8_t KEY_NONE = 0;
// A character the code page does not have is a key all the same.
constexpr uint8_t KEY_UNMAPPED = '?';
constexpr char CLOSE_PROMPT[] = "Press any key to close this window.";

// Keys that only change what other keys give.
bool modifier_only(WORD vk)
{
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

bool is_high_surrogate(wchar_t w)
{
    return w >= 0xD800 && w <= 0xDBFF;
}

uint8_t wait_key(HANDLE in)
{
    for (;;) {
        INPUT_RECORD rec;
        DWORD n = 0;
        if (!ReadConsoleInputW(in, &rec, 1, &n) || n == 0)
            return KEY_NONE;
        if (rec.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD &k = rec.Event.KeyEvent;
        const wchar_t ch = k.uChar.UnicodeChar;
        if (!k.bKeyDown) {
            // A character typed as Alt and a number on the keypad arrives
            // with the release of Alt.
            if (k.wVirtualKeyCode == VK_MENU && ch != 0)
                return cp437_from_wide(ch, KEY_UNMAPPED);
            continue;
        }
        if (modifier_only(k.wVirtualKeyCode))
            continue;
        // The keypad digits of such an Alt number give no character of
        // their own.
        if ((k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0 && ch == 0
            && k.wVirtualKeyCode >= VK_NUMPAD0 && k.wVirtualKeyCode <= VK_NUMPAD9)
            continue;
        if (ch == 0)
            return KEY_NONE; // cursor and function keys
        if (is_high_surrogate(ch)) {
            // Its other half must not answer the next question.
            INPUT_RECORD rest;
            ReadConsoleInputW(in, &rest, 1, &n);
            return KEY_UNMAPPED;
        }
        return cp437_from_wide(ch, KEY_UNMAPPED);
    }
}

HANDLE open_console(const wchar_t *name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// One key from the console; `text`, when given, is written to the console
// first, with a line end behind it: at once, or with `echo` after the key's
// glyph.
uint8_t console_key(const char *text, size_t n, bool echo)
{
    HANDLE in = open_console(L"CONIN$");
    DWORD mode;
    const bool console = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
    // Keys typed before the question (while members were being extracted)
    // are discarded, before the question goes out when standard output is
    // redirected: only a key pressed once it can be seen answers it.
    if (console)
        FlushConsoleInputBuffer(in);
    plat_con_flush();
    HANDLE out = INVALID_HANDLE_VALUE;
    if (console && text != nullptr) {
        out = open_console(L"CONOUT$");
        win32_console_write(out, text, n);
        if (!echo)
            win32_console_write(out, WIN32_LINE_END, WIN32_LINE_END_LEN);
    }
    uint8_t key = console ? wait_key(in) : KEY_NONE;
    if (out != INVALID_HANDLE_VALUE) {
        if (echo) {
            win32_console_glyph(out, key);
            win32_console_write(out, WIN32_LINE_END, WIN32_LINE_END_LEN);
        }
        CloseHandle(out);
    }
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    return key;
}

} // namespace

uint8_t plat_get_key(const char *question, size_t n)
{
    return console_key(win32_stdout_is_console() ? nullptr : question, n, true);
}

void win32_wait_before_close()
{
    console_key(CLOSE_PROMPT, sizeof CLOSE_PROMPT - 1, false);
}
