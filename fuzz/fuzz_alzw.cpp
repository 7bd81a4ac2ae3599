// Method 10 over arbitrary packed bytes and any packed size.
//
// Input: flags (bits 0-1: how the packed size is chosen; bit 2: behind a
// valid prefix that fills the dictionary, bits 3-4 choosing which), buffer
// size, disk room, the run-length stage's last byte from the member before,
// a size parameter, then the member's file.
//
// An input of a few kilobytes defines a few thousand slots at most, so on
// its own it never reaches a full dictionary; the prefix (the maker's
// packing of some noise, long enough to define every slot) puts the rest of
// the input where every symbol recycles a slot.
//
// A packed size far beyond the file makes the decoder go on with all-ones
// bits until the size is used up; that costs time in proportion to the
// size, so the excess is kept to a few thousand bytes here (the bounds tests
// run one large excess).
#include "decode/decoders.h"
#include "driver/archive.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/output_bounds.h"
#include "maker/encoders.h"

using namespace fuzz;

static constexpr int64_t PHANTOM_MAX = 4096;
static constexpr unsigned PREFIXES = 4;
static constexpr uint16_t PREFIX_BUFFER = 4096;
// Noise long enough that its packing defines every slot and recycles a few
// hundred: the less noisy, the longer its matches, so the more it takes.
static constexpr size_t PREFIX_NOISE[PREFIXES] = {9000, 10500, 13000, 16500};

// The packed noise for one of the prefixes, made once.
static const bytes &full_dictionary_prefix(unsigned which)
{
    static bytes made[PREFIXES];
    bytes &p = made[which];
    if (p.empty()) {
        // Each prefix noisier than the one before, so that the dictionary
        // holds strings of different lengths when the input takes over.
        static const uint8_t MASKS[PREFIXES] = {0xFF, 0x7F, 0x3F, 0x1F};
        bytes noise(PREFIX_NOISE[which]);
        uint32_t x = 0x2545F491u + which;
        for (uint8_t &b : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x & MASKS[which]);
        }
        encode_method(METHOD_ALZW, noise, &p);
    }
    return p;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t flags = in.byte();
    const uint16_t buf_size = pick_buf_size(in.byte());
    const uint8_t room = in.byte();
    const uint8_t last_before = in.byte();
    const uint32_t param = in.u32();
    bytes packed;
    const bool behind_prefix = flags & 4;
    if (behind_prefix)
        packed = full_dictionary_prefix((flags >> 3) % PREFIXES);
    const bytes payload = in.rest();
    packed.insert(packed.end(), payload.begin(), payload.end());
    const int64_t len = static_cast<int64_t>(packed.size());

    int64_t want;
    switch (flags & 3) {
    case 0: want = len; break;
    case 1: want = len - (param & 0xFF); break;
    case 2: want = len + (param % (PHANTOM_MAX + 1)); break;
    default:
        want = static_cast<int32_t>(param);
        if (want > len + PHANTOM_MAX)
            want = len + want % (PHANTOM_MAX + 1);
        break;
    }
    // The header's field is unsigned; the decoder takes it as signed.
    const uint32_t packed_size = static_cast<uint32_t>(static_cast<int32_t>(want));
    const int64_t signed_size = static_cast<int32_t>(packed_size);
    const int64_t disk_room = room == 0 || behind_prefix ? 1 << 18 : room * 97;
    // Behind the prefix the stream's boundaries are not the point, and small
    // buffers would cost a platform call for every byte of it.
    const uint16_t buf = behind_prefix ? PREFIX_BUFFER : buf_size;

    const decode_options opt = fuzz_decode_options(buf, disk_room);
    decode_result r = run_decoder(packed, [&] {
        rle_last = last_before;
        rle_marker = true; // the decoder must clear it
        return alzw_decode(packed_size);
    }, opt);
    const int64_t taken = signed_size - r.packed_left;
    const bool disk_full = check_decoder_end(r);

    // The first symbol takes two fetches whatever the size; after that no
    // symbol starts once the size is used up, and one takes at most 14 bits.
    const int64_t size_at_least_1 = signed_size > 1 ? signed_size : 1;
    FUZZ_CHECK(taken >= 1 && taken <= size_at_least_1 + 1, taken, signed_size);
    FUZZ_CHECK(r.in_pos <= taken, r.in_pos, taken);
    FUZZ_CHECK(r.out.size() <= alzw_output_bound(taken), static_cast<long long>(r.out.size()),
               taken);
    if (len == 0)
        FUZZ_CHECK(r.out.empty());

    if (!disk_full)
        check_meter(r.console);
    return 0;
}
