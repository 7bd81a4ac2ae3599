// The DOS platform layer (platform/dos_*.cpp): every service of
// common/platform.h over INT 21h and INT 16h, for the real-mode stub
// (cmake/toolchains/dos-i386.cmake), a DOS MZ executable for a 386 or later.
//
// Memory, small model (platform/dos_stub.ld): the code in a segment of its
// own; initialised data, .bss, the two I/O buffers and the stack in one
// 64 KB data segment, DS = ES = SS, so every pointer is a near offset in it
// and a DS:DX argument is a pointer's low 16 bits. The stack takes the top
// DOS_STACK_RESERVE bytes below SP's start, the buffers what lies between
// the end of .bss and the stack (plat_free_memory); the MZ header asks DOS
// for exactly that much memory and no more.
//
// The stack, measured in DOSBox by the test build SFXSTACK.EXE, which
// paints the reserve at start and reports at exit how deep the run went
// (tests/dos/dos_stub_test.cpp runs it on every method, the longest strings
// included): stored, methods 1 and 2, 442 bytes; LZW, method 8 41,530 and
// method 9 41,482; adaptive LZW, method 10, 40,666 (decode/layout.h's
// compact layout: a 32 KB table and an 8 KB string stack, or 40 KB of
// dictionary and working tables). The reserve is 45,056 bytes (44 KB), and
// the test fails a run that comes within 1 KB of it. With about 1.9 KB of
// data and .bss, that leaves two I/O buffers of 8,288 bytes, and DOS gives
// the program a block of 78,464 bytes in all.
//
// Names are taken as DOS takes them: one 8.3 name, no device, none of the
// characters DOS does not allow (platform/dos_names.h); bytes 0x80-0xFF are
// code page 437 characters as they are, the console's own.
#pragma once

#include <stdint.h>

namespace dos {

// DOS_STACK_RESERVE and the segment's other limits are the linker
// script's; the code reads them as the addresses of these symbols.
extern "C" uint8_t __heap_start[];  // the end of .bss
extern "C" uint8_t __stack_limit[]; // the lowest byte the stack may use
extern "C" uint8_t __stack_top[];   // SP at start
extern "C" uint16_t dos_psp_seg;    // the program segment prefix (dos_start.cpp)

struct regs {
    uint16_t ax, bx, cx, dx, si, di;
};

// One INT 21h call; true when the carry flag came back set (an error).
inline bool int21(regs &r)
{
    bool cf;
    asm volatile("int $0x21"
                 : "=@ccc"(cf), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory");
    return cf;
}

constexpr uint16_t fn(uint8_t ah, uint8_t al = 0)
{
    return static_cast<uint16_t>(ah << 8 | al);
}

// A pointer into the data segment as the 16-bit offset DOS takes.
inline uint16_t near(const void *p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// A byte of another segment (the PSP, the environment).
inline uint8_t far_byte(uint16_t seg, uint16_t off)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(v) : "r"(seg), "r"(uint32_t{off}));
    return v;
}

inline uint16_t far_word(uint16_t seg, uint16_t off)
{
    return static_cast<uint16_t>(far_byte(seg, off) | far_byte(seg, static_cast<uint16_t>(off + 1)) << 8);
}

// The test build of the stub (SFX_DOS_STACK_REPORT) reports at exit how
// deep the stack went (dos_start.cpp); the shipped one has nothing of it.
#ifdef SFX_DOS_STACK_REPORT
extern "C" void dos_report_stack();
extern "C" uint32_t dos_heap_used();
#else
inline void dos_report_stack() {}
#endif

constexpr unsigned PATH_ROOM = 128; // what INT 21h AH=60h writes at most

constexpr uint16_t STDOUT = 1;

} // namespace dos
