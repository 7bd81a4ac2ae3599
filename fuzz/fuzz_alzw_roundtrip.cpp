// Method 10: run-length coding, then the adaptive LZW. The run-length
// stage's byte from the member before is arbitrary: a member must not depend
// on it.
#include "decode/decoders.h"
#include "driver/archive.h"
#include "fuzz/roundtrip.h"
#include "maker/encoders.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t last_before = in.byte();
    const bytes plain = roundtrip_data(&in);
    bytes packed;
    FUZZ_CHECK(encode_method(METHOD_ALZW, plain, &packed));
    check_blocks(METHOD_ALZW, plain, packed);
    // An empty member packs to nothing and decodes to nothing; the first
    // symbol is read all the same, past the end.
    check_roundtrip(plain, packed, !plain.empty(), [&] {
        rle_last = last_before;
        return alzw_decode(static_cast<uint32_t>(packed.size()));
    });
    return 0;
}
