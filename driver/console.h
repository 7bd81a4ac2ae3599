// Console helpers. Every message goes to standard output, piecewise, exactly
// as the extractor's texts are defined; nothing goes to the error output.
#pragma once

#include <stdint.h>

// Writes the text unchanged, up to and not including its NUL.
void say(const char *text);
// The text and a newline.
void say_line(const char *text);
// A newline, the message, a newline; ends the run with status 1.
[[noreturn]] void fatal(const char *message);
// The platform's line end.
void say_newline();
// One byte, unchanged.
void say_char(uint8_t c);
// A name taken from outside (a member name, our own stored name): control
// bytes 0x00-0x1F and 0x7F are written as '?', so that a name can never send
// control sequences to the user's terminal. Stops at NUL or after max bytes.
void say_name(const char *name, unsigned max);
void say_name_line(const char *name, unsigned max);
