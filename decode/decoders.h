// The decoders of the served methods (common/format.h names which decodes
// which). Each reads the member's packed bytes from arc_in, which stands on
// the first of them, writes what it decodes to out_file through the sink of
// decode/crc16.h (emit_start to emit_finish), and returns the CRC-16 of what
// it wrote. None reports an error: damage shows only in the CRC verdict.
#pragma once

#include <stdint.h>

#include "common/format.h"

// Methods 1 and 2: count bytes copied, fewer where the file ends first.
uint16_t stored_copy(uint32_t count);
// Methods 8 and 9: `decoder` is DECODER_LZW_RLE (a width byte first, the
// decoded bytes through the run-length stage) or DECODER_LZW13.
uint16_t lzw_decode(int32_t packed_size, method_decoder decoder);
// Method 10.
uint16_t alzw_decode(uint32_t packed_size);

// The current member's packed bytes not yet read, counted down by the LZW
// decoders (methods 8 to 10) as they fetch them and read by the progress
// meter. It starts at the header's packed size taken as signed 32-bit, but
// is held in 64 bits: a decoder may lower it past the start of a hostile
// negative size, and that must not wrap. Defined in decode/lzw.cpp.
extern int64_t packed_left;
