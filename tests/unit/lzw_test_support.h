// Shared pieces of the run-length, LZW and meter tests: driving a decoder
// against in-memory files, and building code streams bit by bit.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "stream/bstream.h"
#include "tests/support/decoder_run.h"
#include "tests/support/fake_platform.h"

using bytes = std::vector<uint8_t>;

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
