// Method 10 over arbitrary packed bytes and any packed size.
//
// Input: flags (bits 0-1: how the packed size is chosen), buffer size, disk
// room, the run-length stage's last byte from the member before, a size
// parameter, then the member's file.
//
// A packed size far beyond the file makes the decoder go on with all-ones
// bits until the size is used up; that costs time in proportion to the
// size, so the excess is kept to a few thousand bytes here (the bounds tests
// run one large excess).
#include "decode/decoders.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/output_bounds.h"

using namespace fuzz;

static constexpr int64_t PHANTOM_MAX = 4096;
static constexpr int METER_STEPS_MAX = 10;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t flags = in.byte();
    const uint16_t buf_size = pick_buf_size(in.byte());
    const uint8_t room = in.byte();
    const uint8_t last_before = in.byte();
    const uint32_t param = in.u32();
    const bytes packed = in.rest();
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
    const int64_t disk_room = room == 0 ? 1 << 18 : room * 97;

    decode_run r = run_decoder(packed, buf_size, disk_room, signed_size, [&] {
        rle_last = last_before;
        rle_marker = true; // the decoder must clear it
        return alzw_decode(packed_size);
    });

    FUZZ_CHECK(r.status == -1 || r.status == 1, r.status);
    const bool disk_full = r.status == 1;
    if (disk_full)
        FUZZ_CHECK(ends_with(r.console, DISK_FULL));
    else
        FUZZ_CHECK(r.crc == crc_of(r.out), r.crc, crc_of(r.out));

    // The first symbol takes two fetches whatever the size; after that no
    // symbol starts once the size is used up, and one takes at most 14 bits.
    const int64_t size_at_least_1 = signed_size > 1 ? signed_size : 1;
    FUZZ_CHECK(r.taken >= 1 && r.taken <= size_at_least_1 + 1, r.taken, signed_size);
    FUZZ_CHECK(r.in_pos <= r.taken, r.in_pos, r.taken);
    FUZZ_CHECK(r.out.size() <= alzw_output_bound(r.taken), static_cast<long long>(r.out.size()),
               r.taken);
    if (len == 0)
        FUZZ_CHECK(r.out.empty());

    if (!disk_full) {
        int cursor = 0, steps = 0;
        for (char ch : r.console) {
            cursor += ch == '\b' ? -1 : 1;
            steps += static_cast<uint8_t>(ch) == 0xDD || static_cast<uint8_t>(ch) == 0xDB;
        }
        FUZZ_CHECK(cursor == 0, cursor);
        FUZZ_CHECK(steps <= METER_STEPS_MAX, steps);
    }
    return 0;
}
