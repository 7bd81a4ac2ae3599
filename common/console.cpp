#include "common/console.h"

#include "common/format.h"
#include "common/platform.h"

// Room for the longest name field shown, the header's or the patch area's.
static constexpr unsigned NAME_SHOWN_MAX = 16;
static_assert(NAME_SHOWN_MAX >= ARC_NAME_LEN && NAME_SHOWN_MAX >= PATCH_NAME_LEN);

void say(const char *text)
{
    // Counted here: the messages are short, and the C library's strlen,
    // made for long strings, would be in the stub for this alone.
    size_t n = 0;
    while (text[n] != '\0')
        n++;
    plat_con_write(text, n);
}

void say_line(const char *text)
{
    say(text);
    plat_con_newline();
}

void fatal(const char *message)
{
    plat_con_newline();
    say(message);
    plat_con_newline();
    plat_exit(RUN_EXIT_STATUS);
}

void say_newline()
{
    plat_con_newline();
}

void say_char(uint8_t c)
{
    plat_con_putc(static_cast<char>(c));
}

unsigned shown_name(const char *name, unsigned max, char *out)
{
    unsigned n = 0;
    for (; n < max && name[n] != '\0'; n++)
        out[n] = is_control_byte(static_cast<uint8_t>(name[n])) ? NAME_CONTROL_SHOWN_AS : name[n];
    return n;
}

void say_name(const char *name, unsigned max)
{
    char shown[NAME_SHOWN_MAX];
    plat_con_write(shown, shown_name(name, max < sizeof shown ? max : sizeof shown, shown));
}

void say_name_line(const char *name, unsigned max)
{
    say_name(name, max);
    plat_con_newline();
}
