// Shared pieces of the run-length, LZW and meter tests: driving a decoder
// against in-memory files, and building code streams bit by bit.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "stream/bstream.h"
#include "tests/support/fake_platform.h"

using bytes = std::vector<uint8_t>;

// What one decoder call left behind.
struct decode_result {
    bytes out;           // what reached the output file
    std::string console; // what reached the console
    uint16_t crc = 0;    // what the decoder returned
    int64_t in_pos = 0;  // bytes of the input stream consumed
};

constexpr uint16_t TEST_BUF_SIZE = 4096;

// Runs fn with arc_in reading `input` and out_file writing a fresh file.
// The fake platform keeps its files and console; fake_reset is the caller's.
inline decode_result run_decoder(const bytes &input, const std::function<uint16_t()> &fn,
                                 uint16_t buf_size = TEST_BUF_SIZE)
{
    static std::vector<uint8_t> in_buf, out_buf;
    in_buf.assign(buf_size, 0);
    out_buf.assign(buf_size, 0);
    fake.files["PACKED.IN"].data = input;
    fake.files.erase("UNPACKED.OUT");
    fake.console.clear();
    arc_in.handle = fake_open("PACKED.IN");
    bs_init(&arc_in, in_buf.data(), buf_size);
    out_file.handle = plat_create("UNPACKED.OUT", arc_in.handle);
    bs_init(&out_file, out_buf.data(), buf_size);

    decode_result r;
    r.crc = fn();
    r.in_pos = bs_tell(&arc_in);
    bs_flush(&out_file);
    plat_close(out_file.handle);
    plat_close(arc_in.handle);
    out_file.handle = PLAT_NO_FILE;
    arc_in.handle = PLAT_NO_FILE;
    r.out = fake.files["UNPACKED.OUT"].data;
    r.console = fake.console;
    return r;
}

inline uint16_t crc_of(const bytes &v)
{
    uint16_t c = 0;
    for (uint8_t b : v)
        c = crc16_update(c, b);
    return c;
}

// Writes codes the way the stub's code reader takes them: lowest bit first,
// in chunks of `width` bytes that hold eight codes each. A chunk ends early
// (padded to a whole byte) whenever the writer starts a new one: after a
// clear, and at each width change.
struct code_writer {
    bytes out;
    uint32_t acc = 0;
    int acc_bits = 0;
    int chunk_width = 0; // width of the chunk being filled; 0: none open
    int in_chunk = 0;    // codes in it so far
    size_t pad_from = 0; // where the open chunk began in out

    void close_chunk()
    {
        if (acc_bits > 0)
            out.push_back(static_cast<uint8_t>(acc));
        // The reader takes w bytes for every chunk but the last, so one that
        // ends early is padded to its full w bytes.
        if (chunk_width > 0) {
            size_t want = pad_from + static_cast<size_t>(chunk_width);
            while (out.size() < want)
                out.push_back(0);
        }
        acc = 0;
        acc_bits = 0;
        chunk_width = 0;
        in_chunk = 0;
    }
    // The final chunk: whole bytes only, no padding to w.
    bytes finish()
    {
        if (acc_bits > 0)
            out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        acc_bits = 0;
        chunk_width = 0;
        return out;
    }
    void put(unsigned code, int width)
    {
        if (chunk_width != width || in_chunk == 8) {
            if (chunk_width != 0)
                close_chunk();
            chunk_width = width;
            pad_from = out.size();
        }
        acc |= code << acc_bits;
        acc_bits += width;
        while (acc_bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
        in_chunk++;
    }
    // The writer starts a new chunk at the next code, as after a clear.
    void new_chunk()
    {
        if (chunk_width != 0)
            close_chunk();
    }
};
