// One decoder call of the stub against in-memory files: the packed bytes
// behind arc_in, a fresh output file behind out_file, and the console
// captured, as the extraction of a member would set them up.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

// What one decoder call left behind.
struct decode_result {
    std::vector<uint8_t> out; // what reached the output file
    std::string console;      // what reached the console
    uint16_t crc = 0;         // what the decoder returned
    int64_t in_pos = 0;       // bytes of the input stream consumed
    int64_t packed_left = 0;  // as the decoder left it
};

constexpr uint16_t TEST_BUF_SIZE = 4096;

// Runs fn with arc_in reading `input` and out_file writing a fresh file,
// both through buffers of buf_size bytes. The fake platform keeps its
// other files; fake_reset is the caller's.
decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          uint16_t buf_size = TEST_BUF_SIZE);

// The CRC-16 of v, byte by byte through the stub's own update step.
uint16_t crc_of(const std::vector<uint8_t> &v);
