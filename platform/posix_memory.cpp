// Free memory and allocation. Kept in its own file so that a test build can
// link a different free-memory figure without the shipped stub reading any
// argument or environment variable.
//
// Both go straight to the kernel: sysinfo for the free memory, one anonymous
// mapping per buffer. The two buffers are never freed, so a general
// allocator (and sysconf's tables) would only add to every self-extracting
// file's size.
#include "common/platform.h"
#include "platform/posix_sys.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <stdlib.h>
#endif

uint32_t plat_free_memory()
{
    struct sysinfo si;
    if (sys_sysinfo(&si) != 0)
        return 0;
    uint64_t bytes = static_cast<uint64_t>(si.freeram) * (si.mem_unit != 0 ? si.mem_unit : 1);
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void *plat_alloc(size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's guard zones sit around heap blocks only: under it the
    // buffers come from malloc, so that a stray access past one is caught.
    return malloc(n);
#else
    // Straight to the kernel: the library's mmap adds checks for offsets
    // and threads that an anonymous mapping made once needs none of.
    // On 32-bit targets mmap2 (SYS_mmap there, where it exists, takes its
    // arguments in memory); the offset, in pages, is 0 all the same.
#ifdef SYS_mmap2
    constexpr long MMAP_CALL = SYS_mmap2;
#else
    constexpr long MMAP_CALL = SYS_mmap;
#endif
#if defined(__s390x__)
    // s390x has no other mmap than the one that takes its arguments in
    // memory.
    const long args[] = {0L, static_cast<long>(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1L, 0L};
    long p = sys_call(sys_arg(MMAP_CALL), sys_ptr(args));
#else
    long p = sys_call(sys_arg(MMAP_CALL), sys_arg(0L), sys_arg(static_cast<long>(n)), sys_arg(PROT_READ | PROT_WRITE),
                      sys_arg(MAP_PRIVATE | MAP_ANONYMOUS), sys_arg(-1L), sys_arg(0L));
#endif
    return p == -1 ? nullptr : reinterpret_cast<void *>(p);
#endif
}
