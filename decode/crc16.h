// CRC-16 of every member's extracted bytes, and the one sink through which
// every decoder hands on its decoded bytes.
//
// The CRC has polynomial 0x8005 processed bit-reversed (0xA001), initial
// value 0, no final exclusive-or: the catalogues' CRC-16/ARC.
//
// The CRC is not kept per byte. emit_byte and the decoders' block writes
// only store into out_file's buffer; the CRC is folded over the buffer's new
// bytes in one block just before the buffer is written out (emit_write_out)
// and when the decoder ends (emit_finish), so running_crc is up to date only
// there. A decoder therefore starts its output with emit_start, ends it with
// emit_finish (whose value it returns), and in between writes out_file only
// through emit_byte, emit_put and emit_write_out, or at emit_pos, handing
// the position back with emit_sync; it never seeks or flushes out_file
// itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decode/layout.h"
#include "stream/bstream.h"

constexpr uint16_t CRC16_POLY_REFLECTED = 0xA001;

struct crc16_table_t {
    uint16_t v[256];
};

constexpr crc16_table_t crc16_make_table()
{
    crc16_table_t t{};
    for (unsigned i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ CRC16_POLY_REFLECTED)
                        : static_cast<uint16_t>(c >> 1);
        t.v[i] = c;
    }
    return t;
}

// For the maker and the tests, built by the compiler. The stub itself uses
// only the tables that crc16_init builds at run time, which cost its file
// nothing.
inline constexpr crc16_table_t crc16_table = crc16_make_table();

SFX_FAST uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>(crc16_table.v[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

// Slicing tables: entry k of table j is the CRC of byte k followed by j zero
// bytes, so that CRC_SLICES bytes are folded in at once. Table 0 is the
// byte table. How many there are is the layout's (decode/layout.h).
struct crc16_slices_t {
    uint16_t v[CRC_SLICES][256];
};
extern crc16_slices_t crc16_slices;

// True where the processor's carry-less multiply is used for long blocks;
// crc16_init sets it from what the processor reports. Tests clear it to run
// the portable path.
extern bool crc16_use_clmul;

// Builds the tables and probes the processor, once; later calls return at
// once.
void crc16_init();
// The CRC continued over n bytes; the same value as n single updates.
// crc16_init must have run.
uint16_t crc16_block(uint16_t crc, const uint8_t *p, size_t n);
// The portable slicing path of crc16_block, whatever crc16_use_clmul says.
uint16_t crc16_block_sliced(uint16_t crc, const uint8_t *p, size_t n);

// The CRC of the member's bytes up to out_file's position when crc_left was
// last set; each decoder starts it at 0 (emit_start) and returns it.
extern uint16_t running_crc;
// out_file.write_left at the point up to which running_crc is folded: the
// bytes from there to the write position are in the buffer, not yet in it.
extern uint16_t crc_left;

void emit_start();
// Folds the bytes written since the last fold into running_crc.
void emit_catch_up();
// Ends the decoder's output: the CRC of everything it emitted.
uint16_t emit_finish();
// out_file's buffer is full: fold it into the CRC, write it out, and put
// the byte first in the emptied buffer.
void emit_write_out(uint8_t byte);

// The byte to the member's file. At a buffer boundary the whole buffer goes
// into the CRC and out to the file, as one block.
SFX_FAST void emit_byte(uint8_t byte)
{
    if (out_file.write_left != 0)
        bs_putc(byte, &out_file);
    else
        emit_write_out(byte);
}

// For loops that keep the write position in a register: where the next byte
// goes, and that position handed back to out_file (as bs_out_put would).
SFX_FAST uint8_t *emit_pos()
{
    return out_file.end - out_file.write_left;
}

SFX_FAST void emit_sync(uint8_t *dst)
{
    bs_out_put(&out_file, static_cast<uint16_t>(out_file.write_left - (out_file.end - dst)));
}

// One byte where the buffer is full (dst at its end): the buffer written
// out, the byte first in the emptied one; the new write position. Once a
// buffer, so one copy serves every caller.
uint8_t *emit_boundary(uint8_t *dst, uint8_t byte);

// The n bytes at p written from dst on, across as many buffer boundaries as
// they reach; the write position after them.
uint8_t *emit_put(uint8_t *dst, const uint8_t *p, size_t n);
