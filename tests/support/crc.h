// The CRC-16 of test data: the tests' one way to it, byte by byte through
// the stub's own update step, which tests/unit/crc_test.cpp holds against
// the definition and the catalogue's check value.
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
