// The CRC over blocks and the sink's slow paths (see crc16.h).
#include "decode/crc16.h"

#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define SFX_CRC_CLMUL 1
#endif

uint16_t running_crc;
uint16_t crc_left;
crc16_slices_t crc16_slices;
bool crc16_use_clmul;

#ifdef SFX_CRC_CLMUL
// The folding constants x^e mod P, P = x^16 + x^15 + x^2 + 1, each with the
// coefficient of x^k at bit 63 - k (see crc16_block_clmul): x^191 and x^127
// to fold 16 bytes onto the next 16, x^575 and x^511 onto those 64 bytes on.
static constexpr uint64_t CLMUL_X191 = 0xCCD0000000000000ull;
static constexpr uint64_t CLMUL_X127 = 0xC100000000000000ull;
static constexpr uint64_t CLMUL_X575 = 0xC450000000000000ull;
static constexpr uint64_t CLMUL_X511 = 0x8101000000000000ull;
#endif

void crc16_init()
{
    auto &t = crc16_slices.v;
    if (t[0][1] != 0)
        return; // built before: entry 1 of the byte table is 0xC0C1
    // Entry i of table j: byte i and then j zero bytes through the register,
    // bit by bit.
    for (unsigned i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i);
        for (unsigned j = 0; j < CRC_SLICES; j++) {
            for (int k = 0; k < 8; k++)
                c = static_cast<uint16_t>((c >> 1) ^ ((c & 1) ? CRC16_POLY_REFLECTED : 0));
            t[j][i] = c;
        }
    }
#ifdef SFX_CRC_CLMUL
    unsigned a, b, c, d;
    crc16_use_clmul = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
#endif
}

uint16_t crc16_block_sliced(uint16_t crc, const uint8_t *p, size_t n)
{
    const auto &t = crc16_slices.v;
    if constexpr (CRC_SLICES > 1) {
        for (; n >= CRC_SLICES; n -= CRC_SLICES, p += CRC_SLICES) {
            // The 16-bit CRC overlaps only the first two bytes; the others
            // enter through their own tables.
            unsigned x = crc ^ (p[0] | (p[1] << 8));
            unsigned v = t[CRC_SLICES - 1][x & 0xFF] ^ t[CRC_SLICES - 2][x >> 8];
            for (unsigned j = 2; j < CRC_SLICES; j++)
                v ^= t[CRC_SLICES - 1 - j][p[j]];
            crc = static_cast<uint16_t>(v);
        }
    }
    while (n-- > 0)
        crc = static_cast<uint16_t>(t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
    return crc;
}

#ifdef SFX_CRC_CLMUL
// Sixteen bytes at a time by carry-less multiplication, for n >= 64. The
// bytes, taken bit-reversed as the CRC takes them, form a polynomial; 128
// bits H = Hhi x^64 + Hlo that stand x^128 above the next 16 bytes make
// H x^128, congruent to Hhi (x^192 mod P) + Hlo (x^128 mod P), which fits in
// 80 bits and is added to those bytes (and likewise x^512 above the 16 bytes
// 64 on). In this bit order a product comes out one place high, hence
// constants one power lower. Four lanes run side by side over 64-byte
// steps, then fold into one; what is left after the last fold is 16 bytes
// of the same message value, which the tables finish with the tail (under
// 64 bytes).
#define SFX_CLMUL_FN __attribute__((target("pclmul,sse2")))
SFX_CLMUL_FN static inline __attribute__((always_inline)) __m128i clmul_fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

SFX_CLMUL_FN static inline __attribute__((always_inline)) __m128i clmul_load(const uint8_t *q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}

SFX_CLMUL_FN static uint16_t crc16_block_clmul(uint16_t crc, const uint8_t *p, size_t n)
{
    const __m128i k16 = _mm_set_epi64x(static_cast<long long>(CLMUL_X127),
                                       static_cast<long long>(CLMUL_X191));
    const __m128i k64 = _mm_set_epi64x(static_cast<long long>(CLMUL_X511),
                                       static_cast<long long>(CLMUL_X575));
    // Four named lanes, not an array: at -Os an array's loop keeps them in
    // memory, a store and a load on every fold.
    __m128i x0 = _mm_xor_si128(clmul_load(p), _mm_cvtsi32_si128(crc));
    __m128i x1 = clmul_load(p + 16), x2 = clmul_load(p + 32), x3 = clmul_load(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x0 = _mm_xor_si128(clmul_fold(x0, k64), clmul_load(p));
        x1 = _mm_xor_si128(clmul_fold(x1, k64), clmul_load(p + 16));
        x2 = _mm_xor_si128(clmul_fold(x2, k64), clmul_load(p + 32));
        x3 = _mm_xor_si128(clmul_fold(x3, k64), clmul_load(p + 48));
    }
    x0 = _mm_xor_si128(clmul_fold(x0, k16), x1);
    x0 = _mm_xor_si128(clmul_fold(x0, k16), x2);
    x0 = _mm_xor_si128(clmul_fold(x0, k16), x3);
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x0);
    return crc16_block_sliced(crc16_block_sliced(0, rest, 16), p, n);
}
#endif

// The sink calls it once a buffer: one copy of the choice serves the sink,
// the maker and the tests.
uint16_t crc16_block(uint16_t crc, const uint8_t *p, size_t n)
{
#ifdef SFX_CRC_CLMUL
    if (crc16_use_clmul && n >= 64)
        return crc16_block_clmul(crc, p, n);
#endif
    return crc16_block_sliced(crc, p, n);
}

void emit_start()
{
    crc16_init();
    running_crc = 0;
    crc_left = out_file.write_left;
}

void emit_catch_up()
{
    const uint16_t now = out_file.write_left;
    if (crc_left > now)
        running_crc = crc16_block(running_crc, out_file.end - crc_left, crc_left - now);
    crc_left = now;
}

uint16_t emit_finish()
{
    emit_catch_up();
    return running_crc;
}

void emit_write_out(uint8_t byte)
{
    emit_catch_up();
    bs_flushput(byte, &out_file);
    // The emptied buffer starts at its first byte, which is not folded yet.
    crc_left = out_file.size;
}

uint8_t *emit_boundary(uint8_t *dst, uint8_t byte)
{
    emit_sync(dst);
    emit_write_out(byte);
    return emit_pos();
}

uint8_t *emit_put(uint8_t *dst, const uint8_t *p, size_t n)
{
    while (n != 0) {
        size_t room = static_cast<size_t>(out_file.end - dst);
        if (room == 0) {
            dst = emit_boundary(dst, *p++);
            n--;
            continue;
        }
        if (room > n)
            room = n;
        memcpy(dst, p, room);
        dst += room;
        p += room;
        n -= room;
    }
    return dst;
}
