// Free memory and allocation. Kept in its own file so that a test build can
// link a different free-memory figure without the shipped stub reading any
// argument or environment variable.
#include "platform/platform.h"

#include <stdlib.h>
#include <unistd.h>

uint32_t plat_free_memory()
{
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void *plat_alloc(size_t n)
{
    return malloc(n);
}
