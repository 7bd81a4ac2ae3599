// A console that discards everything: for benchmarks, whose own report goes
// to standard output and must not be interleaved with progress meters.
#include "common/platform.h"

#include <stdlib.h>

void plat_init() {}
void plat_con_write(const char *, size_t) {}
void plat_con_putc(char) {}
void plat_con_glyph(uint8_t) {}
void plat_con_newline() {}
void plat_con_flush() {}

void plat_exit(int status)
{
    exit(status);
}
