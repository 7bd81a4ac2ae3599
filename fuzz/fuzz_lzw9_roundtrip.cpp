// Method 9: LZW up to 13 bits over the data itself.
#include "decode/decoders.h"
#include "driver/archive.h"
#include "fuzz/roundtrip.h"
#include "maker/encoders.h"

using namespace fuzz;

// Packs the derived data whole, checks that feeding it in blocks gives the same bytes, then
// decodes them and compares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const bytes plain = roundtrip_data(&in);
    bytes packed;
    FUZZ_CHECK(encode_method(METHOD_LZW13, plain, &packed));
    check_blocks(METHOD_LZW13, plain, packed);
    // With true, the decoder must also stop exactly at the packed size, even for empty data.
    check_roundtrip(plain, packed, true, [&] {
        return lzw_decode(static_cast<int32_t>(packed.size()), DECODER_LZW13);
    });
    return 0;
}
