// The decoders' working storage, in one of two layouts chosen per target
// here and nowhere else. Both give the same bytes, CRCs, console output and
// platform calls for every member; they differ only in memory and speed.
//
//                      fast (Linux, Windows)        compact (DOS)
//   CRC tables         16 slicing tables, 8 KB      the byte table, 512 bytes
//   LZW entry          16 bytes: link, last byte,   4 bytes: link, last byte
//                      and the string kept whole
//                      (length, 8-byte tail, up)
//   LZW table          8192 entries, 128 KB         8192 entries, 32 KB
//   staging buffer     16 KB, methods 8 and 10      none: each string goes
//                                                   through the run-length
//                                                   stage at once
//   stack of methods   about 156 KB (8/9),          about 41 KB (8/9),
//   8 to 10            about 57 KB (10)             about 41 KB (10)
//
// The compact layout is the DOS stub's, whose data, buffers and stack share
// one 64 KB segment (the toolchain defines SFX_TARGET_DOS). A host build
// configured with -DSFXSTUB_COMPACT_TABLES=ON takes it too, so that the
// decoders' tests, the fuzz targets and the differential run against the
// earlier decoders also run it where they run.
#pragma once

#include <stdint.h>

#if defined(SFX_TARGET_DOS) || defined(SFX_COMPACT_TABLES)
inline constexpr bool DECODE_COMPACT = true;
#else
inline constexpr bool DECODE_COMPACT = false;
#endif

// The LZW fast loop (decode/lzw.cpp), where nearly all of a method-8 or
// method-9 member's time goes, optimised for speed on x86-64, whose stubs
// have the room for it; elsewhere it keeps the stub's size-first level. And
// the general loop, which takes only the rare codes, optimised for size.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DECODE_HOT_LOOP __attribute__((optimize("O2")))
#else
#define DECODE_HOT_LOOP
#endif
#if defined(__GNUC__) && !defined(__clang__)
#define DECODE_COLD_LOOP __attribute__((optimize("Oz")))
#else
#define DECODE_COLD_LOOP
#endif

// Slicing tables of the CRC: entry k of table j is the CRC of byte k
// followed by j zero bytes; table 0 is the byte table.
constexpr unsigned CRC_SLICES = DECODE_COMPACT ? 1 : 16;

// The LZW table's entry. The link and the last byte (prefix, suffix) are
// what the code stream made; the fast layout also keeps a string whole when
// it can (decode/lzw.cpp says when), so that it is written eight bytes a
// step instead of walked back link by link.
struct lzw_entry_fast {
    static constexpr bool keeps_strings = true;
    uint64_t tail;   // kept: the last (len - 1) % 8 + 1 bytes in order, zero above
    uint16_t up;     // kept and len > 8: the entry of all the bytes before the tail
    uint16_t len;    // the string's length when kept, else 0
    uint16_t prefix; // the code stream's link: the string but its last byte
    uint8_t suffix;  // and that last byte
};

struct lzw_entry_compact {
    static constexpr bool keeps_strings = false;
    uint16_t prefix;
    uint8_t suffix;
};

template <bool compact> struct lzw_entry_of {
    using type = lzw_entry_fast;
};
template <> struct lzw_entry_of<true> {
    using type = lzw_entry_compact;
};
using lzw_entry = lzw_entry_of<DECODE_COMPACT>::type;

// The staging buffer in front of the run-length stage (methods 8 and 10):
// 0 where there is none. Above the longest string of either method twice
// over, plus a tail's store.
constexpr unsigned DECODE_STAGING_SIZE = DECODE_COMPACT ? 0 : 16384;
