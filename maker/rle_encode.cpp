// The run-length coding that methods 8 and 10 apply before LZW; the exact
// inverse of the stub's rle_expand.
//
// A run of three or more equal bytes b becomes b, 0x90, count (the count says
// how often b occurs in all, at most 255); a literal 0x90 becomes 0x90, 0x00.
// Two rules of the expanding stage shape this:
//  - A count repeats the last *ordinary* byte the stage saw, never a 0x90
//    that a zero count produced. So a run of 0x90 cannot use a count: each
//    of its bytes is coded as 0x90, 0x00 on its own.
//  - The stage's last ordinary byte carries over from the member before.
//    Every run therefore begins with its byte written out, so no count ever
//    depends on what came before this member.
// A count byte of 0x90 (a run of 144) needs no care: the stage reads the
// byte after a marker as a count whatever its value.
#include "maker/encoders.h"

#include "decode/rle.h"

static constexpr size_t RLE_MIN_RUN = 3;
static constexpr size_t RLE_MAX_COUNT = 255;
static constexpr uint8_t RLE_LITERAL_MARKER_COUNT = 0;

byte_vec rle_encode(const byte_vec &data)
{
    byte_vec out;
    out.reserve(data.size() + data.size() / 8 + 16);
    const size_t n = data.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = data[i];
        size_t run = 1;
        while (i + run < n && data[i + run] == b)
            run++;
        i += run;
        if (b == RLE_MARKER) {
            for (; run > 0; run--) {
                out.push_back(RLE_MARKER);
                out.push_back(RLE_LITERAL_MARKER_COUNT);
            }
            continue;
        }
        // Longer runs are cut into pieces of at most 255, each a run of its
        // own; a piece too short for a count goes out as plain bytes.
        while (run > 0) {
            size_t piece = run < RLE_MAX_COUNT ? run : RLE_MAX_COUNT;
            run -= piece;
            if (piece >= RLE_MIN_RUN) {
                out.push_back(b);
                out.push_back(RLE_MARKER);
                out.push_back(static_cast<uint8_t>(piece));
            } else {
                out.insert(out.end(), piece, b);
            }
        }
    }
    return out;
}
