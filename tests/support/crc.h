// The CRC-16 of test data: the tests' one way to it, byte by byte through
// the stub's own update step, which tests/unit/crc_test.cpp holds against
// the definition and the catalogue's check value. And the block CRC's paths,
// for the tests that run a decoder over each of them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "decode/crc16.h"

inline uint16_t crc_of(const uint8_t *p, size_t n)
{
    uint16_t c = 0;
    for (size_t i = 0; i < n; i++)
        c = crc16_update(c, p[i]);
    return c;
}

inline uint16_t crc_of(const std::vector<uint8_t> &v) { return crc_of(v.data(), v.size()); }

// The block CRC's paths: the portable one, and the processor's carry-less
// multiply where crc16_init found it.
inline std::vector<bool> clmul_settings()
{
    crc16_init();
    std::vector<bool> v = {false};
    if (crc16_use_clmul)
        v.push_back(true);
    return v;
}

// Restores what crc16_init found when a test is done with a path.
struct clmul_setting {
    bool saved = crc16_use_clmul;
    explicit clmul_setting(bool on) { crc16_use_clmul = on; }
    ~clmul_setting() { crc16_use_clmul = saved; }
};
