// Method 8: run-length coding, then LZW under a width byte. Most inputs go
// through the maker's method dispatch as sfxmake packs them; some through the
// LZW encoder with another width byte (9 to 13), so every table size is
// exercised.
#include "decode/decoders.h"
#include "driver/archive.h"
#include "fuzz/roundtrip.h"
#include "maker/encoders.h"
#include "maker/lzw_encode.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t width_sel = in.byte();
    const bytes plain = roundtrip_data(&in);
    bytes packed;
    if (width_sel < 0xC0) {
        FUZZ_CHECK(encode_method(METHOD_LZW_RLE, plain, &packed));
        check_blocks(METHOD_LZW_RLE, plain, packed);
    } else {
        const int width = 9 + (width_sel & 0x3F) % 5;
        packed = lzw_encode(rle_encode(plain), false, width);
    }
    check_roundtrip(plain, packed, true, [&] {
        return lzw_decode(static_cast<int32_t>(packed.size()), DECODER_LZW_RLE);
    });
    return 0;
}
