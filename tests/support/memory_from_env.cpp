// Free memory and allocation for the test build of the stub (sfxstub_testmem),
// linked in place of platform/posix_memory.cpp. Everything else in that
// binary is the shipped code, so start-up's buffer sizing and its failures
// run through the real path with a figure the test chooses:
//
//   SFX_TEST_FREE_MEMORY       the free-memory figure (decimal; clamped to 32
//                              bits; unset: plenty)
//   SFX_TEST_ALLOC_FAIL_AFTER  allocations that succeed before every further
//                              one fails
//   SFX_TEST_ALLOC_LOG         a file that gets one line per allocation with
//                              the size asked for, so a test can see the
//                              buffer size start-up chose
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/platform.h"

namespace {

constexpr uint32_t PLENTY = UINT32_MAX;

unsigned long long env_number(const char *name, unsigned long long fallback)
{
    const char *v = getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    errno = 0;
    char *end = nullptr;
    unsigned long long n = strtoull(v, &end, 10);
    if (errno != 0 || *end != '\0') {
        // A typo in a test must not pass for a real figure.
        fprintf(stderr, "sfxstub_testmem: bad %s=%s\n", name, v);
        _exit(99);
    }
    return n;
}

unsigned allocations;

} // namespace

uint32_t plat_free_memory()
{
    unsigned long long n = env_number("SFX_TEST_FREE_MEMORY", PLENTY);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

void *plat_alloc(size_t n)
{
    if (const char *log = getenv("SFX_TEST_ALLOC_LOG")) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dprintf(fd, "%zu\n", n);
            close(fd);
        }
    }
    if (allocations++ >= env_number("SFX_TEST_ALLOC_FAIL_AFTER", UINT32_MAX))
        return nullptr;
    return malloc(n);
}
