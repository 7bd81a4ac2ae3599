// Free memory and allocation, for the Windows stub.
#include "common/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

uint32_t plat_free_memory()
{
    // The physical memory available now, as the closest match of what was
    // free to a DOS program.
    MEMORYSTATUSEX ms;
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms))
        return 0;
    return ms.ullAvailPhys > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms.ullAvailPhys);
}

void *plat_alloc(size_t n)
{
    // Straight from the system, never freed: one import where a heap would
    // take two.
    return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
