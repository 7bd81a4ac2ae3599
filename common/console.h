// Console helpers. Every message goes to standard output, piecewise, exactly
// as the extractor's texts are defined; nothing goes to the error output.
//
// Every layer speaks through them, not the driver alone: the stream reports
// "Disk full or disk error" before it ends the run, the LZW decoder reports
// a width byte it cannot take ("packed with too many bits"), and the
// progress meter draws its cells. Each of those texts is part of the
// extractor's output, in order with the driver's own, so it goes through the
// same few calls rather than a second path to the platform's console.
#pragma once

#include <stdint.h>

// The exit status of every run, however it ends.
constexpr int RUN_EXIT_STATUS = 1;

constexpr uint8_t ASCII_FIRST_PRINTABLE = 0x20;
constexpr uint8_t ASCII_DEL = 0x7F;

// The bytes a name from outside may not send to the terminal as they are,
// and which no member's file name may hold: 0x00-0x1F and 0x7F.
inline bool is_control_byte(uint8_t c)
{
    return c < ASCII_FIRST_PRINTABLE || c == ASCII_DEL;
}

// Writes the text unchanged, up to and not including its NUL.
void say(const char *text);
// The text and a newline.
void say_line(const char *text);
// A newline, the message, a newline; ends the run.
[[noreturn]] void fatal(const char *message);
// The platform's line end.
void say_newline();
// One byte, unchanged.
void say_char(uint8_t c);
// A name taken from outside (a member name, our own stored name): control
// bytes are written as NAME_CONTROL_SHOWN_AS, so that a name can never send
// control sequences to the user's terminal. Stops at NUL or after max bytes.
constexpr char NAME_CONTROL_SHOWN_AS = '?';
void say_name(const char *name, unsigned max);
void say_name_line(const char *name, unsigned max);
// The name as say_name shows it, into out (room for max bytes); its length.
unsigned shown_name(const char *name, unsigned max, char *out);
