// Adaptive LZW encoder for method 10.
#pragma once

#include "maker/pack.h"

// What one encoding did, for tests that must prove a path was taken.
struct alzw_encode_stats {
    unsigned mode_switches = 0;
    unsigned recycled = 0;
};

// The input is expected to be run-length coded already.
byte_vec alzw_encode(const byte_vec &input, alzw_encode_stats *stats = nullptr);
