// Free memory and allocation, for the DOS stub: what lies between the end
// of .bss and the stack's reserve in the one data segment
// (platform/dos_sys.h), handed out from the bottom up and never freed.
#include "common/platform.h"
#include "platform/dos_sys.h"

using namespace dos;

namespace {

uint8_t *heap_next = __heap_start;

} // namespace

extern "C" {

uint32_t plat_free_memory()
{
    return static_cast<uint32_t>(__stack_limit - heap_next);
}

void *plat_alloc(size_t n)
{
    if (n > static_cast<size_t>(__stack_limit - heap_next))
        return nullptr;
    void *p = heap_next;
    heap_next += n;
    return p;
}

uint32_t dos_heap_used()
{
    return static_cast<uint32_t>(heap_next - __heap_start);
}

} // extern "C"
