// The file format, as the stub reads it and sfxmake writes it: the member
// header, the methods, the patch area and the DOS date and time words. Each
// fact stands here once; the stub, sfxmake and the platform layers' date
// code take it from here.
//
// It holds only constants and inline functions, so any layer may take it
// (the platform's included), and a program pays only for the facts it uses
// at run time. The method table in particular never reaches the stub's
// file: the stub asks it only through method_decoder_of, which the compiler
// turns into tests of constants.
//
// All multi-byte values in the file are little-endian.
#pragma once

#include <stdint.h>

#include "common/endian.h"

// ---- The member header -------------------------------------------------
//
//   offset  width  field
//        0      1  marker, always 0x1A
//        1      1  method (0: end of archive)
//        2     13  name, NUL-terminated, at most 12 bytes
//       15      4  packed_size
//       19      2  date, a DOS date word (below)
//       21      2  time, a DOS time word (below)
//       23      2  crc, CRC-16 of the extracted bytes
//       25      4  unpacked_size; absent from the file for method 1
//
// The end marker is the marker and a method of 0, nothing else.

constexpr uint8_t ARC_MARKER = 0x1A;
constexpr unsigned ARC_MARKER_AT = 0;
constexpr unsigned ARC_METHOD_AT = 1;
constexpr unsigned ARC_NAME_AT = 2;
constexpr unsigned ARC_NAME_LEN = 13;
constexpr unsigned ARC_NAME_MAX = ARC_NAME_LEN - 1;
constexpr unsigned ARC_PACKED_AT = 15;
constexpr unsigned ARC_DATE_AT = 19;
constexpr unsigned ARC_TIME_AT = 21;
constexpr unsigned ARC_CRC_AT = 23;
constexpr unsigned ARC_UNPACKED_AT = 25;
constexpr unsigned ARC_SIZE_LEN = 4; // packed_size and unpacked_size
constexpr unsigned ARC_WORD_LEN = 2; // date, time and crc
constexpr unsigned ARC_HEADER_LEN = ARC_UNPACKED_AT + ARC_SIZE_LEN;
constexpr unsigned ARC_HEADER_OLD_LEN = ARC_UNPACKED_AT; // method 1: no unpacked_size
constexpr unsigned ARC_END_LEN = 2;                      // the end marker
static_assert(ARC_HEADER_LEN == 29 && ARC_HEADER_OLD_LEN == 25);

// The header exactly as it stands in the file, always all 29 bytes.
struct arc_header {
    uint8_t raw[ARC_HEADER_LEN];
};

inline uint8_t hdr_method(const arc_header &h) { return h.raw[ARC_METHOD_AT]; }
inline const char *hdr_name(const arc_header &h)
{
    return reinterpret_cast<const char *>(h.raw + ARC_NAME_AT);
}
inline uint32_t hdr_packed_size(const arc_header &h) { return le32(h.raw + ARC_PACKED_AT); }
inline uint16_t hdr_date(const arc_header &h) { return le16(h.raw + ARC_DATE_AT); }
inline uint16_t hdr_time(const arc_header &h) { return le16(h.raw + ARC_TIME_AT); }
inline uint16_t hdr_crc(const arc_header &h) { return le16(h.raw + ARC_CRC_AT); }
inline uint32_t hdr_unpacked_size(const arc_header &h) { return le32(h.raw + ARC_UNPACKED_AT); }

// ---- The methods -------------------------------------------------------

constexpr uint8_t METHOD_END = 0;
constexpr uint8_t METHOD_STORED_OLD = 1;
constexpr uint8_t METHOD_STORED = 2;
constexpr uint8_t METHOD_LZW_RLE = 8;
constexpr uint8_t METHOD_LZW13 = 9;
constexpr uint8_t METHOD_ALZW = 10;
// Methods up to this one are known: those the table below does not serve
// are refused as illegal for a self-extracting file, those above it as an
// unfamiliar packing type.
constexpr uint8_t METHOD_MAX_KNOWN = 10;

// How long a member's header stands in the file: method 1's lacks
// unpacked_size (its packed size is also its unpacked one).
constexpr unsigned arc_header_len(uint8_t method)
{
    return method == METHOD_STORED_OLD ? ARC_HEADER_OLD_LEN : ARC_HEADER_LEN;
}

// What extracts a method in the stub (decode/decoders.h).
enum method_decoder : uint8_t {
    DECODER_NONE,    // not served: the stub refuses the member
    DECODER_STORED,  // stored_copy
    DECODER_LZW_RLE, // lzw_decode with the width byte, through the run-length stage
    DECODER_LZW13,   // lzw_decode, codes of 13 bits at most
    DECODER_ALZW,    // alzw_decode, through the run-length stage
};

// What writes a method in sfxmake (maker/encoders.h).
enum method_encoder : uint8_t {
    ENCODER_NONE,    // sfxmake does not write the method
    ENCODER_COPY,    // the bytes as they are
    ENCODER_LZW_RLE, // run-length coding, then LZW with a width byte
    ENCODER_LZW13,   // LZW up to 13 bits
    ENCODER_ALZW,    // run-length coding, then adaptive LZW
};

struct method_info {
    uint8_t number;
    const char *list_name; // as `sfxmake list -v` shows it
    method_decoder decoder;
    method_encoder encoder;
};

// Every method with a decoder or an encoder, simplest first: "best" tries
// the packing ones in this order, and a tie goes to the earlier.
inline constexpr method_info METHOD_TABLE[] = {
    {METHOD_STORED_OLD, "stored", DECODER_STORED, ENCODER_COPY},
    {METHOD_STORED, "stored", DECODER_STORED, ENCODER_COPY},
    {METHOD_LZW_RLE, "lzw+rle", DECODER_LZW_RLE, ENCODER_LZW_RLE},
    {METHOD_LZW13, "lzw13", DECODER_LZW13, ENCODER_LZW13},
    {METHOD_ALZW, "alzw", DECODER_ALZW, ENCODER_ALZW},
};
// What list shows for a method the table lacks.
inline constexpr char METHOD_UNKNOWN_NAME[] = "unknown";

// The table's row of a method, or nullptr.
constexpr const method_info *method_info_of(int method)
{
    for (const method_info &m : METHOD_TABLE)
        if (m.number == method)
            return &m;
    return nullptr;
}

// Each row a known method of its own.
static_assert([] {
    for (const method_info &m : METHOD_TABLE) {
        if (m.number == METHOD_END || m.number > METHOD_MAX_KNOWN || method_info_of(m.number) != &m)
            return false;
    }
    return true;
}());

constexpr unsigned METHOD_ROWS = sizeof METHOD_TABLE / sizeof METHOD_TABLE[0];

// The table's decoder of a method, from `row` on. Expanded by the compiler
// into one test of the number per row, so that the stub's code holds the
// rows as constants and its data nothing of the table.
template <unsigned row = 0>
constexpr inline __attribute__((always_inline)) method_decoder method_decoder_of(uint8_t method)
{
    if constexpr (row == METHOD_ROWS)
        return DECODER_NONE;
    else
        return method == METHOD_TABLE[row].number ? METHOD_TABLE[row].decoder
                                                  : method_decoder_of<row + 1>(method);
}

// True for the methods the stub decodes.
constexpr bool method_served(uint8_t method)
{
    return method_decoder_of(method) != DECODER_NONE;
}

constexpr method_encoder method_encoder_of(int method)
{
    const method_info *m = method_info_of(method);
    return m != nullptr ? m->encoder : ENCODER_NONE;
}

constexpr const char *method_list_name(int method)
{
    const method_info *m = method_info_of(method);
    return m != nullptr ? m->list_name : METHOD_UNKNOWN_NAME;
}

// ---- The patch area ----------------------------------------------------
//
// Fields in the stub's initialised data that sfxmake fills in for every
// self-extracting file it builds:
//
//   offset  length  content
//        0      16  PATCH_MARKER, ASCII, no NUL
//       16       4  archive_offset, unsigned, little-endian
//       20      13  self_name, NUL-terminated, NUL-padded, at most 12 bytes
//
// The marker occurs exactly once in the stub's file, so that sfxmake finds
// the area by searching for it. The stub as built holds offset 0 and an
// all-NUL name.

inline constexpr char PATCH_MARKER[] = "sfxstub-patch-v1";
constexpr unsigned PATCH_MARKER_LEN = sizeof PATCH_MARKER - 1;
constexpr unsigned PATCH_OFFSET_AT = PATCH_MARKER_LEN;
constexpr unsigned PATCH_OFFSET_LEN = 4;
constexpr unsigned PATCH_NAME_AT = PATCH_OFFSET_AT + PATCH_OFFSET_LEN;
constexpr unsigned PATCH_NAME_LEN = 13;
constexpr unsigned PATCH_NAME_MAX = PATCH_NAME_LEN - 1;
constexpr unsigned PATCH_AREA_LEN = PATCH_NAME_AT + PATCH_NAME_LEN;
static_assert(PATCH_MARKER_LEN == 16 && PATCH_AREA_LEN == 33);

// ---- DOS date and time words -------------------------------------------
//
//   date: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day
//   time: bits 15-11 hour, bits 10-5 minute, bits 4-0 seconds / 2
//
// An archive may hold any value in a field (month 0 or 13, hour 31):
// dos_unpack gives the fields as they stand, and each reader decides what
// such a value means.

constexpr unsigned DOS_YEAR_BASE = 1980;
constexpr unsigned DOS_YEAR_SHIFT = 9;
constexpr unsigned DOS_MONTH_SHIFT = 5;
constexpr unsigned DOS_MONTH_MASK = 0x0F;
constexpr unsigned DOS_DAY_MASK = 0x1F;
constexpr unsigned DOS_HOUR_SHIFT = 11;
constexpr unsigned DOS_MINUTE_SHIFT = 5;
constexpr unsigned DOS_MINUTE_MASK = 0x3F;
constexpr unsigned DOS_HALF_SECONDS_MASK = 0x1F;
constexpr unsigned DOS_SECOND_STEP = 2; // the time word counts seconds in twos
constexpr unsigned DOS_YEAR_MAX = DOS_YEAR_BASE + (0xFFFFu >> DOS_YEAR_SHIFT); // 2107

struct dos_fields {
    int year;   // 1980..2107
    int month;  // 0..15
    int day;    // 0..31
    int hour;   // 0..31
    int minute; // 0..63
    int second; // 0..62, even
};

constexpr dos_fields dos_unpack(uint16_t date, uint16_t time)
{
    return {
        static_cast<int>(DOS_YEAR_BASE + (unsigned{date} >> DOS_YEAR_SHIFT)),
        (date >> DOS_MONTH_SHIFT) & static_cast<int>(DOS_MONTH_MASK),
        date & static_cast<int>(DOS_DAY_MASK),
        time >> DOS_HOUR_SHIFT,
        (time >> DOS_MINUTE_SHIFT) & static_cast<int>(DOS_MINUTE_MASK),
        (time & static_cast<int>(DOS_HALF_SECONDS_MASK)) * static_cast<int>(DOS_SECOND_STEP),
    };
}

// The words for fields in their ranges (year 1980..2107).
constexpr uint16_t dos_pack_date(unsigned year, unsigned month, unsigned day)
{
    return static_cast<uint16_t>(((year - DOS_YEAR_BASE) << DOS_YEAR_SHIFT) | (month << DOS_MONTH_SHIFT)
                                 | day);
}

// An odd second is taken down to the even one below.
constexpr uint16_t dos_pack_time(unsigned hour, unsigned minute, unsigned second)
{
    return static_cast<uint16_t>((hour << DOS_HOUR_SHIFT) | (minute << DOS_MINUTE_SHIFT)
                                 | (second / DOS_SECOND_STEP));
}
static_assert(dos_unpack(dos_pack_date(2107, 12, 31), dos_pack_time(23, 59, 59)).second == 58);
