// CRC-16 of every member's extracted bytes, and the one sink through which
// every decoder hands on a decoded byte.
//
// The CRC has polynomial 0x8005 processed bit-reversed (0xA001), initial
// value 0, no final exclusive-or: the catalogues' CRC-16/ARC.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

// Built once, by the compiler.
inline constexpr crc16_table_t crc16_table = crc16_make_table();

// For blocks: CRC_SLICES tables, entry k of table j being the CRC of byte k
// followed by j zero bytes, let eight bytes be folded in at once.
constexpr unsigned CRC_SLICES = 8;

struct crc16_slices_t {
    uint16_t v[CRC_SLICES][256];
};

// The CRC continued over n bytes; the same value as n single updates.
uint16_t crc16_block(uint16_t crc, const uint8_t *p, size_t n);

// The CRC of the bytes emitted so far for the current member. Each decoder
// sets it to 0 at its start and returns it; only emit_byte changes it.
extern uint16_t running_crc;

SFX_FAST uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>(crc16_table.v[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

// CRC first, then the byte to the member's file.
SFX_FAST void emit_byte(uint8_t byte)
{
    running_crc = crc16_update(running_crc, byte);
    bs_putc(byte, &out_file);
}
