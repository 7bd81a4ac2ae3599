// The run-length coding: any data, coded by the maker and expanded by the
// stub's stage, comes back exactly, whatever byte the stage kept from the
// member before (the coding must never lean on it).
#include "maker/encoders.h"
#include "fuzz/roundtrip.h"

using namespace fuzz;

// Runs are at most 255 long: a few thousand bytes hold every case, where the
// LZW round trips need enough to fill their tables.
static constexpr size_t RLE_STRETCH_MAX = 4096;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t last_before = in.byte();
    const bytes plain = roundtrip_data(&in, RLE_STRETCH_MAX);
    const bytes coded = rle_encode(plain);
    // A coded byte pair writes at most 254 bytes, a single one at most one.
    FUZZ_CHECK(coded.size() <= 2 * plain.size(), static_cast<long long>(coded.size()));
    // Fed in blocks, the coding is the same.
    rle_stream runs;
    bytes blocks;
    for (size_t at = 0, k = 0; at < plain.size(); k++) {
        size_t n = pick_buf_size(plain[(at * 31 + k) % plain.size()]);
        n = n < plain.size() - at ? n : plain.size() - at;
        rle_feed(&runs, plain.data() + at, n, &blocks);
        at += n;
    }
    rle_finish(&runs, &blocks);
    FUZZ_CHECK(blocks == coded);

    reset_program_state();
    // Smaller than the data, so that runs cross the buffer's boundary.
    static bytes out_buf(509);
    out_file.handle = plat_create(DECODE_OUT_NAME, PLAT_NO_FILE, true);
    bs_init(&out_file, out_buf.data(), static_cast<uint16_t>(out_buf.size()));
    rle_last = last_before;
    rle_marker = false;
    emit_start();
    for (uint8_t b : coded)
        rle_expand(b);
    const uint16_t crc = emit_finish();
    FUZZ_CHECK(!rle_marker); // the coding never ends on a marker
    bs_flush(&out_file);
    plat_close(out_file.handle);
    const bytes &got = fake.files[DECODE_OUT_NAME].data;
    FUZZ_CHECK(got == plain, static_cast<long long>(got.size()), static_cast<long long>(plain.size()));
    FUZZ_CHECK(crc == crc_of(plain));
    return 0;
}
