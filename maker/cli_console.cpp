// Text on standard output through the console the stub's code writes to,
// so that sfxmake's own lines and the decoders' keep their order.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/console.h"
#include "common/format.h"
#include "maker/cli.h"
#include "platform/posix_host.h"

void con_printf(const char *format, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        posix_con_write_utf8(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, format);
    vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    posix_con_write_utf8(big.data(), static_cast<size_t>(n));
}

void con_name(const char *name, unsigned width)
{
    unsigned len = static_cast<unsigned>(strnlen(name, ARC_NAME_LEN));
    say_name(name, ARC_NAME_LEN);
    for (; len < width; len++)
        say_char(' ');
}
