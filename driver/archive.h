// The member header of the appended archive and its reader.
//
//   offset  width  field
//        0      1  marker, always 0x1A
//        1      1  method (0: end of archive)
//        2     13  name, NUL-terminated, at most 12 bytes
//       15      4  packed_size
//       19      2  date (DOS: year-1980 <<9 | month <<5 | day)
//       21      2  time (DOS: hour <<11 | minute <<5 | seconds/2)
//       23      2  crc, CRC-16 of the extracted bytes
//       25      4  unpacked_size; absent from the file for method 1
//
// All multi-byte fields are little-endian. The end marker is 0x1A 0x00.
#pragma once

#include <stdint.h>

constexpr uint8_t ARC_MARKER = 0x1A;
constexpr unsigned ARC_HEADER_LEN = 29;
constexpr unsigned ARC_HEADER_OLD_LEN = 25; // method 1: no unpacked_size
constexpr unsigned ARC_NAME_AT = 2;
constexpr unsigned ARC_NAME_LEN = 13;
constexpr unsigned ARC_NAME_MAX = ARC_NAME_LEN - 1;
constexpr unsigned ARC_PACKED_AT = 15;
constexpr unsigned ARC_DATE_AT = 19;
constexpr unsigned ARC_TIME_AT = 21;
constexpr unsigned ARC_CRC_AT = 23;
constexpr unsigned ARC_UNPACKED_AT = 25;

constexpr uint8_t METHOD_END = 0;
constexpr uint8_t METHOD_STORED_OLD = 1;
constexpr uint8_t METHOD_STORED = 2;
constexpr uint8_t METHOD_LZW_RLE = 8;
constexpr uint8_t METHOD_LZW13 = 9;
constexpr uint8_t METHOD_ALZW = 10;
constexpr uint8_t METHOD_MAX_KNOWN = 10;

// The header exactly as it stands in the file, always all 29 bytes.
struct arc_header {
    uint8_t raw[ARC_HEADER_LEN];
};

inline uint16_t arc_get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t arc_get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint8_t hdr_method(const arc_header &h) { return h.raw[1]; }
inline const char *hdr_name(const arc_header &h)
{
    return reinterpret_cast<const char *>(h.raw + ARC_NAME_AT);
}
inline uint32_t hdr_packed_size(const arc_header &h) { return arc_get32(h.raw + ARC_PACKED_AT); }
inline uint16_t hdr_date(const arc_header &h) { return arc_get16(h.raw + ARC_DATE_AT); }
inline uint16_t hdr_time(const arc_header &h) { return arc_get16(h.raw + ARC_TIME_AT); }
inline uint16_t hdr_crc(const arc_header &h) { return arc_get16(h.raw + ARC_CRC_AT); }
inline uint32_t hdr_unpacked_size(const arc_header &h) { return arc_get32(h.raw + ARC_UNPACKED_AT); }

// What one header read from arc_in turned out to be.
enum header_verdict {
    HEADER_MEMBER,      // a member's header; arc_in stands on its first packed byte
    HEADER_END_MARKER,  // the end marker: the archive ends here
    HEADER_END_OF_FILE, // nothing more to read: the archive ends without its marker
    HEADER_NO_MARKER,   // damage: no 0x1A where a header begins (or one byte left)
    HEADER_CUT_SHORT,   // damage: a member's header cut short by the end of the file
};

// Fills h from arc_in and judges it, without ending the run: for a maker
// that examines an archive. h's first byte then holds what stood at the
// header's place.
header_verdict scan_header(arc_header *h);

// Ends the run with the message of a damaged header.
[[noreturn]] void header_fatal(header_verdict damage);

// Fills h from arc_in. 0: h is a member's header and arc_in stands on its
// first packed byte. 1: the archive has ended. A damaged header ends the
// run through fatal and never returns.
int read_header(arc_header *h);
