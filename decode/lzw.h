// LZW of growing width, for methods 8 (over run-length coded data, with a
// width byte) and 9 (up to 13 bits).
//
// The code stream: codes of code_width bits, lowest bit first, in chunks of
// code_width bytes (eight codes each). A chunk is cut short, its unused bits
// dropped, whenever the width grows and after every clear code, so that
// each width change and each clear starts a new chunk. Code 256 empties the
// table.
#pragma once

#include <stdint.h>

constexpr int LZW_FIRST_WIDTH = 9;
constexpr int LZW_WIDEST = 13;              // the widest code either method knows
constexpr unsigned LZW_CLEAR = 256;
constexpr unsigned LZW_FIRST_ENTRY = 257;   // first entry of a member
constexpr unsigned LZW_CODES_PER_CHUNK = 8; // a chunk of w bytes holds eight w-bit codes
constexpr unsigned LZW_TABLE_SIZE = 1u << LZW_WIDEST;
constexpr unsigned LZW_STACK_SIZE = 8192;   // longest string a code may spell

// The code reader's state, program-wide and set up again for every member.
// code_chunk holds the chunk being taken apart; its last bytes past the
// widest chunk are never read into and let a code be read as the four
// bytes from its first (lzw_code_at) without a bounds test (their bits are
// masked away).
constexpr unsigned LZW_CHUNK_ROOM = LZW_WIDEST + 2;
extern uint8_t code_chunk[LZW_CHUNK_ROOM];
extern uint8_t chunk_bit;    // bit offset of the next code in code_chunk
extern int16_t chunk_limit;  // a new chunk is read once chunk_bit reaches it

// The next code of `width` bits (9..13), or -1 once no packed byte is left.
int16_t lzw_getcode(int width);
