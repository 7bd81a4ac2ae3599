/*
 * Generates test inputs from a seed, so equal arguments are meant to give equal bytes. Most
 * generators append whole pieces until at least n bytes exist and then cut the result to length,
 * so the last piece may be incomplete. The number and order of draws are part of the result:
 * adding, dropping or moving one changes all the data after it.
 */
#include "tests/support/data.h"

#include <string.h>

#include <random>

#include "decode/rle.h"

namespace test_data {

bytes noise(size_t n, unsigned seed, unsigned alphabet, uint8_t base)
{
    std::mt19937 rng(seed);
    bytes d(n);
    // The alphabet must not be 0, and a sum above 255 wraps around in the cast.
    for (uint8_t &b : d)
        b = static_cast<uint8_t>(base + rng() % alphabet);
    return d;
}

bytes text(size_t n, unsigned seed)
{
    static const char *words[] = {"the", "of", "and", "a", "to", "in", "is", "archive", "member",
                                  "stub", "header", "decoder", "slot", "string", "window", "byte",
                                  "packed", "file", "extract", "method", "dictionary", "code",
                                  "width", "mode", "literal", "reference", "progress", "meter"};
    std::mt19937 rng(seed);
    bytes out;
    size_t col = 0;
    while (out.size() < n) {
        const char *w = words[rng() % (sizeof words / sizeof *words)];
        for (const char *p = w; *p; p++)
            out.push_back(static_cast<uint8_t>(*p));
        col += strlen(w) + 1;
        unsigned r = rng() % 20;
        out.push_back(r == 0 ? '.' : r == 1 ? ',' : ' ');
        // The line breaks only after a whole word and its separator, so lines run somewhat past 70
        // columns.
        if (col > 70) {
            out.push_back('\n');
            col = 0;
        }
    }
    out.resize(n);
    return out;
}

bytes text_with_runs(size_t n, unsigned seed)
{
    static const char *const WORDS[] = {"sand ", "wind ", "stone ", "river ", "\x90", "aaaaaaa ", "\n"};
    bytes b;
    unsigned x = seed * 2654435761u + 1;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        // The index comes from the upper bits because the low bits of such a sequence repeat after
        // very few steps; bit 0 simply alternates.
        const char *w = WORDS[(x >> 16) % 7];
        // The size is tested for each byte, so a word can stop midway and no final cut is needed.
        for (const char *p = w; *p != '\0' && b.size() < n; p++)
            b.push_back(static_cast<uint8_t>(*p));
    }
    return b;
}

bytes marked_pattern(size_t n, unsigned seed)
{
    bytes b(n);
    // As 29 is odd, i * 29 passes through all 256 byte values before repeating; i >> 7 changes
    // every 128 bytes, so the next round differs.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 29 + seed) ^ (i >> 7) ^ (i % 11 == 0 ? RLE_MARKER : 0));
    return b;
}

bytes runs(size_t n, unsigned seed, const run_shape &s)
{
    std::mt19937 rng(seed);
    bytes v;
    while (v.size() < n) {
        uint8_t b;
        // The test for 0 comes first to avoid a remainder by zero, and it also skips the draw, so
        // turning the option on shifts every later draw.
        if (s.marker_one_in != 0 && rng() % s.marker_one_in == 0)
            b = RLE_MARKER;
        else
            b = static_cast<uint8_t>(s.base + rng() % s.alphabet);
        size_t len;
        if (s.fixed_one_in != 0 && rng() % s.fixed_one_in == 0)
            len = s.fixed_len;
        else
            len = 1 + rng() % s.max_len;
        // Neighbouring runs may draw the same byte and merge, so a stretch in the output can be
        // longer than max_len.
        v.insert(v.end(), len, b);
    }
    v.resize(n);
    return v;
}

bytes records(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes out;
    // Kept outside the loop so that the counter goes on rising from one block of records to the
    // next.
    uint32_t counter = 0x1000;
    while (out.size() < n) {
        switch (rng() % 4) {
        case 0: // noise: literals all the way
            for (unsigned i = 0, len = 2000 + rng() % 6000; i < len; i++)
                out.push_back(static_cast<uint8_t>(rng()));
            break;
        case 1: // zeros, and other runs
            out.insert(out.end(), 100 + rng() % 2000, static_cast<uint8_t>(rng() % 3 == 0 ? RLE_MARKER : 0));
            break;
        // Two of the four draws land here, so records are picked about half the time. Each is 8
        // bytes: a 4-byte counter, a value from 0 to 3, the marker, the low four bits of i, and
        // 0xFF.
        default: // little-endian records
            for (unsigned i = 0, len = 200 + rng() % 800; i < len; i++) {
                counter += 1 + rng() % 3;
                for (int k = 0; k < 4; k++)
                    out.push_back(static_cast<uint8_t>(counter >> (8 * k)));
                out.push_back(static_cast<uint8_t>(rng() % 4));
                out.push_back(RLE_MARKER);
                out.push_back(static_cast<uint8_t>(i & 0x0F));
                out.push_back(0xFF);
            }
        }
    }
    out.resize(n);
    return out;
}

bytes repeats(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<bytes> pool(8);
    for (bytes &pat : pool) {
        pat.resize(1 + rng() % 60);
        for (uint8_t &b : pat)
            b = static_cast<uint8_t>('A' + rng() % 4);
    }
    bytes out;
    while (out.size() < n) {
        const bytes &pat = pool[rng() % pool.size()];
        for (unsigned rep = 0, reps = 20 + rng() % 200; rep < reps; rep++) {
            out.insert(out.end(), pat.begin(), pat.end());
            // Changes the last byte of the copy just appended, in about one copy in a hundred; the
            // pattern in the pool stays intact. Patterns hold at least one byte, so the change
            // stays within that copy.
            if (rng() % 100 == 0)
                out.back() = static_cast<uint8_t>(rng());
        }
    }
    out.resize(n);
    return out;
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes r;
    for (const bytes &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

} // namespace test_data
