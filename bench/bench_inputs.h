// The benchmarks' inputs: text, machine code and highly repetitive data of a
// given size, the same bytes on every run (a fixed pseudo-random sequence).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "maker/pack.h"

namespace bench {

struct rng_t {
    uint32_t state = 12345;
    uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

inline byte_vec make_text(size_t size, rng_t &rng)
{
    static const char *words[] = {
        "the", "of", "and", "a", "to", "in", "is", "was", "that", "for", "keeper", "light",
        "winter", "harbour", "boat", "letter", "water", "north", "wind", "lamp", "oil",
        "evening", "morning", "island", "shadow", "across", "bell", "quiet", "storm",
        "between", "counted", "distance", "remember", "without", "another", "towards"};
    byte_vec v;
    unsigned col = 0;
    while (v.size() < size) {
        const char *w = words[rng.next() % (sizeof words / sizeof words[0])];
        for (const char *p = w; *p; p++)
            v.push_back(static_cast<uint8_t>(*p));
        col += 1 + static_cast<unsigned>(strlen(w));
        unsigned r = rng.next() % 16;
        if (r == 0)
            v.push_back(',');
        if (r == 1)
            v.push_back('.');
        if (col > 70) {
            v.push_back('\n');
            col = 0;
        } else {
            v.push_back(' ');
        }
    }
    v.resize(size);
    return v;
}

// Real machine code and data where the system has it; else a stand-in.
inline byte_vec make_binary(size_t size, rng_t &rng)
{
    byte_vec v;
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                             "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/cmake",
                             "/usr/bin/ctest", "/usr/bin/cpack"}) {
        FILE *f = fopen(path, "rb");
        if (!f)
            continue;
        uint8_t buf[65536];
        size_t n;
        while (v.size() < size && (n = fread(buf, 1, sizeof buf, f)) > 0)
            v.insert(v.end(), buf, buf + n);
        fclose(f);
    }
    while (v.size() < size) {
        uint32_t r = rng.next();
        v.push_back(static_cast<uint8_t>(r % 7 == 0 ? 0 : r));
    }
    v.resize(size);
    return v;
}

// Log lines between long runs of 0x00 and of the run-length marker 0x90.
inline byte_vec make_repetitive(size_t size, rng_t &rng)
{
    byte_vec v;
    const std::string line = "2026-12-22 12:00:00 INFO request served in 12 ms\n";
    while (v.size() < size) {
        if (rng.next() % 8 == 0)
            v.insert(v.end(), 200 + rng.next() % 2000,
                     static_cast<uint8_t>(rng.next() % 4 == 0 ? 0x90 : 0));
        else
            v.insert(v.end(), line.begin(), line.end());
    }
    v.resize(size);
    return v;
}

inline const char *const input_names[] = {"text", "binary", "repetitive"};

// Input i (0..2) of the given size, each from a fresh sequence.
inline byte_vec make_input(int i, size_t size)
{
    rng_t rng;
    return i == 0 ? make_text(size, rng) : i == 1 ? make_binary(size, rng) : make_repetitive(size, rng);
}

} // namespace bench
