// Methods 8 and 9 over arbitrary packed bytes, any width byte (it is the
// first packed byte of method 8) and any packed size.
//
// Input: flags (bit 0: method 9; bits 1-2: how the packed size is chosen),
// buffer size, disk room, a size parameter, then the member's file.
#include "decode/decoders.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/output_bounds.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t flags = in.byte();
    const bool method9 = flags & 1;
    const uint16_t buf_size = pick_buf_size(in.byte());
    const uint8_t room = in.byte();
    const uint32_t param = in.u32();
    const bytes packed = in.rest();
    const int64_t len = static_cast<int64_t>(packed.size());

    int32_t packed_size;
    switch ((flags >> 1) & 3) {
    case 0: packed_size = static_cast<int32_t>(len); break;
    case 1: packed_size = static_cast<int32_t>(len - (param & 0xFF)); break;
    case 2: packed_size = static_cast<int32_t>(len + (param & 0xFFFF)); break;
    default: packed_size = static_cast<int32_t>(param); break;
    }
    const int64_t disk_room = room == 0 ? 1 << 18 : room * 97;

    const decode_options opt = fuzz_decode_options(buf_size, disk_room);
    const method_decoder decoder = method9 ? DECODER_LZW13 : DECODER_LZW_RLE;
    decode_result r = run_decoder(packed, [&] { return lzw_decode(packed_size, decoder); }, opt);
    const int64_t taken = packed_size - r.packed_left;
    const bool disk_full = check_decoder_end(r);

    // Never past the packed size, and every byte read is counted; only a
    // width byte that met the end of the file is counted without a read.
    const int64_t size_or_zero = packed_size > 0 ? packed_size : 0;
    FUZZ_CHECK(taken >= 0 && taken <= size_or_zero, taken, packed_size);
    FUZZ_CHECK(r.in_pos <= taken || disk_full, r.in_pos, taken);
    FUZZ_CHECK(taken <= len + 1, taken, len);

    const uint64_t bound = method9 ? lzw9_output_bound(taken) : lzw8_output_bound(taken);
    FUZZ_CHECK(r.out.size() <= bound, static_cast<long long>(r.out.size()), static_cast<long long>(bound));

    if (!method9 && packed_size > 0 && len > 0 && packed[0] > LZW_WIDEST) {
        // Refused before the meter: the message alone, nothing written.
        const std::string want = "packed with too many bits (" + std::to_string(packed[0]) + ")";
        FUZZ_CHECK(r.console == want);
        FUZZ_CHECK(r.out.empty() && r.crc == 0 && taken == 1);
        return 0;
    }
    if (!disk_full) {
        check_meter(r.console);
        FUZZ_CHECK(r.console.compare(0, 10, ".....\b\b\b\b\b") == 0);
    }
    return 0;
}
