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
// Folding constants x^191 mod P and x^127 mod P, bit-reversed into the top
// of a 64-bit word (see crc16_block_clmul).
static uint64_t clmul_k[2];

// x^e mod P, P = x^16 + x^15 + x^2 + 1 in plain bit order, with the
// coefficient of x^k put at bit 63 - k.
static uint64_t clmul_constant(unsigned e)
{
    uint32_t r = 1;
    while (e-- > 0)
        r = (r << 1) ^ ((r & 0x8000) ? 0x18005u : 0);
    uint64_t w = 0;
    for (unsigned k = 0; k < 16; k++)
        w |= static_cast<uint64_t>((r >> k) & 1) << (63 - k);
    return w;
}
#endif

void crc16_init()
{
    auto &t = crc16_slices.v;
    if (t[0][1] != 0)
        return; // built before: entry 1 of the byte table is 0xC0C1
    for (unsigned i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; k++)
            c = static_cast<uint16_t>((c >> 1) ^ ((c & 1) ? CRC16_POLY_REFLECTED : 0));
        t[0][i] = c;
    }
    for (unsigned i = 0; i < 256; i++)
        for (unsigned j = 1; j < CRC_SLICES; j++)
            t[j][i] = static_cast<uint16_t>((t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF]);
#ifdef SFX_CRC_CLMUL
    unsigned a, b, c, d;
    crc16_use_clmul = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
    clmul_k[0] = clmul_constant(191);
    clmul_k[1] = clmul_constant(127);
#endif
}

uint16_t crc16_block_sliced(uint16_t crc, const uint8_t *p, size_t n)
{
    const auto &t = crc16_slices.v;
    for (; n >= CRC_SLICES; n -= CRC_SLICES, p += CRC_SLICES) {
        // The 16-bit CRC overlaps only the first two bytes; the others enter
        // through their own tables.
        unsigned x = crc ^ (p[0] | (p[1] << 8));
        unsigned v = t[15][x & 0xFF] ^ t[14][x >> 8];
        for (unsigned j = 2; j < CRC_SLICES; j++)
            v ^= t[15 - j][p[j]];
        crc = static_cast<uint16_t>(v);
    }
    while (n-- > 0)
        crc = static_cast<uint16_t>(t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
    return crc;
}

#ifdef SFX_CRC_CLMUL
// Sixteen bytes at a time by carry-less multiplication, for n >= 32. The
// bytes, taken bit-reversed as the CRC takes them, form a polynomial; the
// leading 128 bits H = Hhi x^64 + Hlo stand x^128 above the next 16 bytes,
// and H x^128 is congruent to Hhi (x^192 mod P) + Hlo (x^128 mod P), which
// fits in 80 bits and is added to those bytes. In this bit order a product
// comes out one place high, hence the constants x^191 and x^127. What is left
// after the last fold is 16 bytes of the same message value, which the
// tables finish.
__attribute__((target("pclmul,sse2"))) static uint16_t crc16_block_clmul(uint16_t crc,
                                                                       const uint8_t *p, size_t n)
{
    const __m128i k = _mm_set_epi64x(static_cast<long long>(clmul_k[1]),
                                     static_cast<long long>(clmul_k[0]));
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                              _mm_cvtsi32_si128(crc));
    for (p += 16, n -= 16; n >= 16; p += 16, n -= 16)
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x);
    return crc16_block_sliced(crc16_block_sliced(0, rest, 16), p, n);
}
#endif

uint16_t crc16_block(uint16_t crc, const uint8_t *p, size_t n)
{
#ifdef SFX_CRC_CLMUL
    if (crc16_use_clmul && n >= 32)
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

uint8_t *emit_put(uint8_t *dst, const uint8_t *p, size_t n)
{
    while (n != 0) {
        size_t room = static_cast<size_t>(out_file.end - dst);
        if (room == 0) {
            emit_sync(dst);
            emit_write_out(*p++);
            n--;
            dst = emit_pos();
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
