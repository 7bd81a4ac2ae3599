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

// The console bytes of a whole meter: started for a packed size, shown for
// `consumed` packed bytes read, and finished.
inline std::string meter_line(int32_t packed_size, int64_t consumed)
{
    int64_t step = packed_size / 10 < 100 ? 100 : packed_size / 10;
    int64_t steps = consumed / step < 10 ? consumed / step : 10;
    std::string s = ".....\b\b\b\b\b";
    for (int64_t k = 1; k <= steps; k++)
        s += (k & 1) ? "\xDD\b" : "\xDB";
    s.append(static_cast<size_t>(steps / 2), '\b');
    return s;
}

// Writes codes the way the stub's code reader takes them: lowest bit first,
// in chunks of `width` bytes that hold eight codes each. A chunk closed
// early is padded to its full w bytes with `pad` (not 0, so that a reader
// that failed to drop the padding would see codes that are not there); the
// last chunk is left short.
struct code_writer {
    bytes out;
    uint8_t pad = 0xFF;
    uint32_t acc = 0;
    int acc_bits = 0;
    int chunk_width = 0; // width of the open chunk; 0: none open
    int in_chunk = 0;    // codes in it so far
    size_t chunk_from = 0;

    void put(unsigned code, int width)
    {
        if (chunk_width != 0 && (chunk_width != width || in_chunk == 8))
            new_chunk();
        if (chunk_width == 0) {
            chunk_width = width;
            chunk_from = out.size();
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
    // The next code starts a new chunk: the open one is padded to w bytes.
    void new_chunk()
    {
        if (chunk_width == 0)
            return;
        flush_bits();
        out.resize(chunk_from + static_cast<size_t>(chunk_width), pad);
        chunk_width = 0;
        in_chunk = 0;
    }
    bytes finish()
    {
        flush_bits();
        chunk_width = 0;
        return out;
    }
    void flush_bits()
    {
        if (acc_bits > 0) {
            // Unused high bits of a code's last byte are padding too.
            out.push_back(static_cast<uint8_t>(acc | (pad << acc_bits)));
        }
        acc = 0;
        acc_bits = 0;
    }
};

// A hand-built code stream: tracks the table's next code and the width the
// way the format defines them, so a test names only the codes. Every code
// but the member's first makes an entry while the table has room.
struct code_stream {
    code_writer w;
    int max_width;
    unsigned table_end;
    unsigned next_code = 257;
    unsigned width_top = 511;
    int width = 9;
    bool first = true;

    explicit code_stream(int max_width_ = 13)
        : max_width(max_width_), table_end(max_width_ >= 0 ? 1u << max_width_ : 0) {}

    code_stream &code(unsigned x)
    {
        w.put(x, width);
        if (first) {
            first = false;
            return *this;
        }
        if (next_code < table_end) {
            next_code++;
            if (next_code > width_top) {
                w.new_chunk();
                width++;
                width_top = width == max_width ? table_end : (1u << width) - 1;
            }
        }
        return *this;
    }
    code_stream &codes(std::initializer_list<unsigned> xs)
    {
        for (unsigned x : xs)
            code(x);
        return *this;
    }
    code_stream &clear()
    {
        w.put(256, width);
        w.new_chunk();
        next_code = 256;
        width = 9;
        width_top = 511;
        return *this;
    }
    bytes finish() { return w.finish(); }
};
