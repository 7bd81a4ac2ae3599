// What the Win32 layer's keyboard and console share: text and glyphs for a
// console handle other than standard output (the console itself, CONOUT$,
// when standard output is redirected), and the wait before a console window
// of the run's own closes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The platform's line end, one copy for the console and the keyboard.
inline constexpr char WIN32_LINE_END[] = "\r\n";
constexpr size_t WIN32_LINE_END_LEN = sizeof WIN32_LINE_END - 1;

// Bytes of the page as their glyphs, as the console shows standard output.
void win32_console_write(HANDLE out, const char *text, size_t n);
// One byte as its glyph, the control bytes' included.
void win32_console_glyph(HANDLE out, uint8_t c);
bool win32_stdout_is_console();
// Every byte of the buffer, or as many as went before a write failed or
// wrote nothing: the one write loop of the layer, files' and console's.
DWORD win32_write_all(HANDLE h, const char *p, DWORD n);
// Asks for a key on the console and waits for one.
void win32_wait_before_close();
