// Self-extracting files of the DOS era: a DOS executable ("MZ" header),
// made by some stub of its time, with the archive appended. DOS loads only
// the length that the executable's header declares, so the archive begins
// exactly where that length ends; nothing else marks it.
//
//   offset  width  field
//        0      2  "MZ"
//        2      2  bytes in the last 512-byte page (0: the whole page)
//        4      2  pages, the last one included
//        8      2  header size in 16-byte paragraphs
//     0x3C      4  a newer executable's own header (Windows), when present
//
// All fields are little-endian.
#pragma once

#include <stdint.h>

#include <string>

#include "common/platform.h"
#include "maker/outcome.h"

// The header's fields, named by the signature that opens it ("MZ"), apart
// from the date and time words' DOS_ names (common/format.h).
constexpr unsigned MZ_PAGE_LEN = 512;
constexpr unsigned MZ_PARAGRAPH_LEN = 16;
constexpr unsigned MZ_LAST_PAGE_AT = 2;
constexpr unsigned MZ_PAGES_AT = 4;
constexpr unsigned MZ_HEADER_PARAS_AT = 8;
constexpr unsigned MZ_HEADER_MIN_LEN = 28; // the fixed fields every DOS header has
constexpr unsigned MZ_NEW_HEADER_AT = 0x3C;
constexpr unsigned MZ_NEW_HEADER_LEN = 4; // the offset field
// The bytes that open a DOS executable, and those that open a newer
// executable's own header (Windows), where MZ_NEW_HEADER_AT points.
inline constexpr uint8_t MZ_SIGNATURE[2] = {'M', 'Z'};
inline constexpr uint8_t PE_SIGNATURE[4] = {'P', 'E', 0, 0};

// What a file turned out to be, seen as a DOS executable.
struct dos_exe_probe {
    bool is_dos = false;     // false: no DOS program; the caller looks further
    outcome usable;          // is_dos: its archive found, or why not, for "not a self-extracting file (...)"
    plat_pos archive_at = 0; // is_dos and usable: the first member header
};

// Looks at the file behind the handle. A DOS header in front of a newer
// executable (every Windows program has one) is not a DOS program: its
// archive, if any, is not found through the DOS length. Of a DOS program the
// declared length must lie inside the file and be followed by a member
// header or the end marker; anything else is refused, never searched past.
dos_exe_probe dos_exe_find_archive(plat_handle h, plat_pos length);

// The length the header declares: whole pages, the last one counting only
// its bytes unless that count is 0. -1 when it declares none (no pages, or
// more bytes in the last page than a page holds).
int64_t dos_declared_length(uint16_t last_page_bytes, uint16_t pages);
