// Extraction of one member into the current directory.
#pragma once

#include <stdint.h>

#include "driver/archive.h"

// True when the member's name is one plain file name in the current
// directory: NUL-terminated within its field, not empty, not "." or "..",
// free of '/', '\\' and ':' and of bytes below 0x20 and 0x7F. Anything else
// could reach outside the directory or is no file name at all.
bool member_name_safe(const arc_header &h);
// The same rule for a name of len bytes (no NUL among them).
bool plain_file_name(const char *name, unsigned len);

// Runs the decoder on the member arc_in stands on; the CRC of what it
// wrote. DECODER_NONE decodes nothing: nothing is read or written, and the
// result is 0.
uint16_t decode_packed(method_decoder decoder, uint32_t packed_size);

// Dispatches to the decoder that common/format.h names for the method.
inline uint16_t unpack_member(uint8_t method, uint32_t packed_size)
{
    return decode_packed(method_decoder_of(method), packed_size);
}

// Refuses, asks, creates, decodes, reports, dates and closes. Every outcome
// is reported on the console; none is returned.
void extract_member(const arc_header &h);
