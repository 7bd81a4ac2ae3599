// LZW encoder for methods 8 and 9.
#pragma once

#include "maker/pack.h"

// What one encoding did, for tests that must prove a path was taken.
struct lzw_encode_stats {
    unsigned clears = 0;
};

// Method 9 (method9 true): codes up to 13 bits, no width byte. Method 8:
// the width byte max_width (9..13), then codes up to that width; the input
// is expected to be run-length coded already.
byte_vec lzw_encode(const byte_vec &input, bool method9, int max_width, lzw_encode_stats *stats = nullptr);
