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

// True for the methods the stub decodes: 1, 2, 8, 9 and 10.
bool method_served(uint8_t method);

// Dispatches to the decoder of a supported method; the CRC of what it wrote.
uint16_t unpack_member(uint8_t method, uint32_t packed_size);

// Refuses, asks, creates, decodes, reports, dates and closes. Every outcome
// is reported on the console; none is returned.
void extract_member(const arc_header &h);
