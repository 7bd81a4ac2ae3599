// The DOS stub's entry. DOS starts it with CS:IP and SS:SP as the MZ
// header says (platform/dos_stub.ld): CS the code segment, SS the data
// segment, SP at its top, so interrupts are safe from the first
// instruction; DS and ES hold the program segment prefix. Code from g++
// -m16 takes DS = ES = SS, the upper half of ESP zero and the direction
// flag clear, and DOS clears no memory beyond the file's image: all that
// is set up here, in 16-bit code, before main.
#include "common/platform.h"
#include "platform/dos_sys.h"

namespace dos {
extern "C" {
uint16_t dos_psp_seg;
}
} // namespace dos

#ifdef SFX_DOS_STACK_REPORT
#define SFX_DOS_PAINT_STACK                                                                  \
    "        movw    $__stack_limit, %di\n"                                                \
    "        movw    %sp, %cx\n"                                                           \
    "        subw    $64, %cx\n"                                                           \
    "        subw    %di, %cx\n"                                                           \
    "        movb    $0x5A, %al\n"                                                         \
    "        rep stosb\n"
#else
#define SFX_DOS_PAINT_STACK
#endif

// main's one call, the exit with the stub's status should main return.
asm(".pushsection .text.start,\"ax\",@progbits\n"
    "        .code16\n"
    "        .globl  _start\n"
    "_start:\n"
    "        movw    %es, %bx\n"
    "        movw    %ss, %ax\n"
    "        movw    %ax, %ds\n"
    "        movw    %ax, %es\n"
    "        cld\n"
    "        movzwl  %sp, %esp\n"
    "        movw    $__bss_start, %di\n"
    "        movw    $__bss_end, %cx\n"
    "        subw    %di, %cx\n"
    "        xorb    %al, %al\n"
    "        rep stosb\n"
    "        movw    %bx, dos_psp_seg\n"
    SFX_DOS_PAINT_STACK
    "        xorl    %ebp, %ebp\n"
    "        calll   main\n"
    "        movw    $0x4C01, %ax\n"
    "        int     $0x21\n"
    "        .code16gcc\n"
    "        .popsection\n");

#ifdef SFX_DOS_STACK_REPORT
namespace {

constexpr uint8_t PAINT = 0x5A;

void say_number(uint32_t v)
{
    char d[12];
    char *p = d + sizeof d;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    plat_con_write(p, static_cast<size_t>(d + sizeof d - p));
}

void say(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        n++;
    plat_con_write(s, n);
}

} // namespace

// One line: the deepest the stack went (the first byte above the limit that
// no longer holds the paint), the reserve, the buffers, the static data and
// the memory block DOS gave the program (its arena header, in the paragraph
// before the PSP, counts the paragraphs after itself).
extern "C" void dos_report_stack()
{
    using namespace dos;
    const uint8_t *p = __stack_limit;
    while (p < __stack_top && *p == PAINT)
        p++;
    say("[stack used ");
    say_number(static_cast<uint32_t>(__stack_top - p));
    say(" of ");
    say_number(static_cast<uint32_t>(__stack_top - __stack_limit));
    say(", heap ");
    say_number(dos_heap_used());
    say(", data+bss ");
    say_number(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__heap_start)));
    say(", DOS block ");
    say_number(static_cast<uint32_t>(far_word(static_cast<uint16_t>(dos_psp_seg - 1), 3)) * 16);
    say("]\r\n");
    plat_con_flush();
}
#endif
