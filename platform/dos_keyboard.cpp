// One keystroke from the keyboard itself, through the BIOS (INT 16h), never
// from standard input: a run with its input redirected still asks the
// person at the keyboard. No echo, no Enter.
#include "common/platform.h"
#include "platform/dos_sys.h"

namespace {

constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_CTRL_C = 0x03;
constexpr uint16_t KEY_CTRL_BREAK = 0x0000; // what the BIOS puts in the buffer
constexpr uint8_t KEY_ENHANCED = 0xE0;      // AL of the grey cursor keys
constexpr int EXIT_STATUS = 1;              // the stub's, however its run ends

// INT 16h AH=01h: whether a key waits, without taking it.
bool key_waiting()
{
    bool empty;
    uint16_t ax = dos::fn(0x01);
    asm volatile("int $0x16" : "=@ccz"(empty), "+a"(ax) : : "memory");
    return !empty;
}

// INT 16h AH=00h: the next key, waited for: AL its character, AH its scan
// code.
uint16_t read_key()
{
    uint16_t ax = dos::fn(0x00);
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return ax;
}

} // namespace

// The question is on the screen already unless standard output is
// redirected, and then COMMAND.COM leaves no other way to the screen but the
// BIOS; the key is read all the same.
extern "C" uint8_t plat_get_key(const char *, size_t)
{
    // Keys typed before the question do not answer it; the question is out
    // before the wait even when standard output is redirected.
    while (key_waiting())
        read_key();
    plat_con_flush();
    const uint16_t key = read_key();
    const uint8_t c = static_cast<uint8_t>(key);
    if (c == KEY_CTRL_C || key == KEY_CTRL_BREAK) {
        // Ends the run as DOS ends a program at Ctrl-C; no output file is
        // open at the question.
        plat_con_write("^C", 2);
        plat_con_newline();
        plat_exit(EXIT_STATUS);
    }
    if (c == KEY_ENHANCED && (key >> 8) != 0)
        return KEY_NONE;
    return c;
}
