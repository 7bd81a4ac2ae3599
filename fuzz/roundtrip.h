// The round-trip targets' common part: what the encoder is given, and
// running the stub's decoder over what it made.
//
// The first input byte chooses how the data is made from the rest: as it is,
// or stretched with pseudo-random bytes of a chosen spread to a longer run,
// so that short inputs still fill a dictionary, reach the widest codes and
// make the encoders clear or recycle.
#pragma once

#include "fuzz/fuzz_support.h"
#include "maker/encoders.h"

namespace fuzz {

constexpr size_t STRETCH_MAX = 16 << 10;

inline bytes roundtrip_data(reader *in, size_t stretch_max = STRETCH_MAX)
{
    const uint8_t how = in->byte();
    bytes src = in->rest();
    if (!(how & 0x80) || src.empty())
        return src;
    // Stretched: each source byte, then `spread` bytes drawn around it. A
    // small mask gives long repeats; 0xFF is near noise.
    static const uint8_t MASKS[] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x3F, 0x7F, 0xFF};
    const uint8_t mask = MASKS[how & 7];
    const size_t spread = 1 + ((how >> 3) & 15);
    uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(src.size());
    bytes out;
    out.reserve(src.size() * (spread + 1));
    for (size_t i = 0; i < src.size() && out.size() < stretch_max; i++) {
        out.push_back(src[i]);
        for (size_t k = 0; k < spread; k++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.push_back(static_cast<uint8_t>(src[i] ^ (x & mask)));
        }
    }
    return out;
}

// Decodes `packed` as a whole member and checks that `data` came back, with
// the CRC the maker would store, and that the decoder took exactly the
// packed bytes (the walk does not need it, but a decoder that ran past the
// end of its member or stopped short would show an encoder's misstep).
template <typename F>
void check_roundtrip(const bytes &data, const bytes &packed, bool exact_take, F decode)
{
    const int64_t packed_size = static_cast<int64_t>(packed.size());
    // A large buffer: the boundaries are the decoder targets' business.
    decode_options opt;
    opt.buf_size = 4096;
    opt.fresh = true;
    opt.disk_room = INT64_MAX;
    opt.may_end = true;
    decode_result r = run_decoder(packed, decode, opt);
    FUZZ_CHECK(r.open_handles == 0, r.open_handles);
    FUZZ_CHECK(r.status == -1, r.status);
    FUZZ_CHECK(r.out.size() == data.size(), static_cast<long long>(r.out.size()),
               static_cast<long long>(data.size()));
    FUZZ_CHECK(r.out == data);
    FUZZ_CHECK(r.crc == crc_of(data), r.crc, crc_of(data));
    if (exact_take)
        FUZZ_CHECK(r.in_pos == packed_size, r.in_pos, packed_size);
}

// The method's encoder fed in blocks, as sfxmake feeds it a file, of sizes
// drawn from the data itself, gives the bytes of the whole input in one go.
inline void check_blocks(int method, const bytes &plain, const bytes &whole)
{
    method_stream m;
    FUZZ_CHECK(method_open(&m, method));
    bytes out;
    size_t at = 0;
    for (size_t k = 0; at < plain.size(); k++) {
        size_t n = pick_buf_size(plain[(at * 31 + k) % plain.size()]);
        if (n > plain.size() - at)
            n = plain.size() - at;
        method_feed(&m, plain.data() + at, n, &out);
        at += n;
    }
    method_finish(&m, &out);
    FUZZ_CHECK(out == whole, static_cast<long long>(out.size()), static_cast<long long>(whole.size()));
}

} // namespace fuzz
