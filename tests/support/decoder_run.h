// One decoder call of the stub against in-memory files: the packed bytes
// behind arc_in, a fresh output file behind out_file, and the console
// captured, as the extraction of a member would set them up. The tests and
// the fuzz targets alike run the decoders through it.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/crc.h"
#include "tests/support/fake_platform.h"

// What one decoder call left behind.
struct decode_result {
    std::vector<uint8_t> out; // what reached the output file
    std::string console;      // what reached the console
    // -1: the decoder returned; otherwise the run ended (plat_exit) with
    // this status, and only out, console and packed_left tell what it did.
    int status = -1;
    uint16_t crc = 0;         // what the decoder returned
    int64_t in_pos = 0;       // bytes of the input stream consumed
    int64_t packed_left = 0;  // as the decoder left it
    int open_handles = 0;     // the fake's open files after both were closed
};

constexpr uint16_t TEST_BUF_SIZE = 4096;

struct decode_options {
    uint16_t buf_size = TEST_BUF_SIZE; // both streams' buffers, unless:
    uint16_t in_buf_size = 0, out_buf_size = 0; // 0: buf_size
    // What the buffers hold before the run: a decoder must never use a
    // buffer byte it has not filled itself.
    uint8_t in_fill = 0, out_fill = 0;
    // True: reset_program_state first. Otherwise the program-wide state
    // and the fake's other files stay as the caller left them.
    bool fresh = false;
    // What the writes may add, set once the output file exists: a stream
    // that expands without end then stops at "Disk full". Unset: as it is.
    std::optional<int64_t> disk_room;
    // False: a run that ends (plat_exit) instead of returning is a fault of
    // the test and aborts it, as it would without the fake's exit.
    bool may_end = false;
    // Called once both streams are set up, just before fn: to read part of
    // the input first, write ahead into the output, set what a member before
    // this one would have left.
    std::function<void()> before;
};

// The names the packed bytes and the output have on the fake platform.
constexpr const char *DECODE_IN_NAME = "PACKED.IN";
constexpr const char *DECODE_OUT_NAME = "UNPACKED.OUT";

decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          const decode_options &o);
// With buffers of buf_size bytes and nothing else changed.
decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          uint16_t buf_size = TEST_BUF_SIZE);

// What the meter drew on the console: where it left the cursor, in cells
// right of where it began (every character moves it on, a backspace back),
// and its steps (the half and full blocks, 0xDD and 0xDB in the PC
// character set).
struct meter_reading {
    int cursor = 0;
    int steps = 0;
};
meter_reading read_meter(const std::string &console);

// Everything the stub's code keeps program-wide back to how a fresh process
// has it (stub_reset_state_for_tests, driver/stub.h), and the fake platform
// with it (fake_reset: its files, console and counters), so that no run
// depends on the one before.
void reset_program_state();
