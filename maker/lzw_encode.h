// LZW encoder for methods 8 and 9.
#pragma once

#include <memory>

#include "maker/pack.h"

// What one encoding did, for tests that must prove a path was taken.
struct lzw_encode_stats {
    unsigned clears = 0;      // clear codes written
    unsigned codes = 0;       // codes written, clears included
    unsigned width_steps = 0; // times the code width grew
    unsigned table_fills = 0; // times the table became full
};

// Method 9 (method9 true): codes up to 13 bits, no width byte; max_width is
// then ignored. Method 8: the width byte max_width (0..13; below 9 the table
// takes no entries), then codes up to that width; the input is expected to
// be run-length coded already. Throws std::invalid_argument for a width
// above 13.
byte_vec lzw_encode(const byte_vec &input, bool method9, int max_width, lzw_encode_stats *stats = nullptr);

// The same encoding fed block by block: the bytes that lzw_feed and then
// lzw_finish append to out, block after block, are lzw_encode's of all the
// blocks together. Each call appends only bytes that are final.
struct lzw_state;
struct lzw_stream {
    lzw_stream(bool method9, int max_width); // throws as lzw_encode does
    ~lzw_stream();
    std::unique_ptr<lzw_state> s;
};
void lzw_feed(lzw_stream *z, const uint8_t *data, size_t n, byte_vec *out);
void lzw_finish(lzw_stream *z, byte_vec *out, lzw_encode_stats *stats = nullptr);
