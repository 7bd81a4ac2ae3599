// Adaptive LZW encoder for method 10.
#pragma once

#include <stdint.h>

#include <memory>

#include "maker/pack.h"

// What one encoding did, for tests that must prove a path was taken. Every
// figure is counted where the encoder takes the step the decoder will take.
struct alzw_encode_stats {
    unsigned mode_switches = 0;  // in either direction
    unsigned to_unflagged = 0;
    unsigned to_flagged = 0;
    unsigned recycled = 0;       // entries that replaced a slot of a full dictionary
    unsigned full_circles = 0;   // recycling searches that went all the way round
    uint64_t symbols = 0;        // data symbols, the first literal included
    uint64_t references = 0;
    uint64_t unflagged_symbols = 0;
    unsigned longest_match = 0;  // bytes of the longest string sent as one symbol
    unsigned max_width = 0;
    bool stop_marker = false;    // a run-length marker was added to stop exactly
    bool end_code = false;       // an end code was added instead
};

// The input is expected to be run-length coded already. The result is the
// whole member's packed data: with its length as the packed size, the
// decoder stops right after the last byte, having taken every packed byte
// (one less only when the input ends on a marker still waiting for its
// count, which needs an end code).
byte_vec alzw_encode(const byte_vec &input, alzw_encode_stats *stats = nullptr);

// The same encoding fed block by block: the bytes that alzw_feed and then
// alzw_finish append to out, block after block, are alzw_encode's of all
// the blocks together. Each call appends only bytes that are final.
struct alzw_state;
struct alzw_stream {
    // size_hint: the input's length as far as it is known (0: not), so
    // that the tables are made to fit it at once.
    explicit alzw_stream(uint64_t size_hint = 0);
    ~alzw_stream();
    std::unique_ptr<alzw_state> s;
};
void alzw_feed(alzw_stream *z, const uint8_t *input, size_t n, byte_vec *out);
void alzw_finish(alzw_stream *z, byte_vec *out, alzw_encode_stats *stats = nullptr);
