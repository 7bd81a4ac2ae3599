// The decoders of the served methods. Each reads the member's packed bytes
// from arc_in (standing on the first of them), writes every decoded byte
// through the sink of decode/crc16.h to out_file, and returns the CRC of
// what it wrote.
// None reports an error: damage shows only in the CRC verdict.
#pragma once

#include <stdint.h>

// Methods 1 and 2.
uint16_t stored_copy(uint32_t count);
// Methods 8 (method9 false: width byte, run-length stage) and 9.
uint16_t lzw_decode(int32_t packed_size, bool method9);
// Method 10.
uint16_t alzw_decode(uint32_t packed_size);
