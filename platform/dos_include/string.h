/* The few <string.h> routines the stub's code uses, for the freestanding
 * DOS build, which has no C library (platform/dos_runtime.cpp defines them,
 * as 16-bit code like everything else). */
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *memcpy(void *d, const void *s, size_t n);
void *memmove(void *d, const void *s, size_t n);
void *memset(void *d, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
#ifdef __cplusplus
}
#endif
