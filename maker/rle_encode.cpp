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
//
// A run is coded once it has ended, so the coding of the input fed so far
// holds back the run still open at its end (at most its last 255 bytes):
// blocks give the same bytes as the whole input in one go.
#include "maker/encoders.h"

#include "decode/rle.h"

static constexpr size_t RLE_MIN_RUN = 3;
static constexpr size_t RLE_MAX_COUNT = 255;
static constexpr uint8_t RLE_LITERAL_MARKER_COUNT = 0;

static inline void put_run(uint8_t b, uint64_t run, byte_vec *out)
{
    if (run < RLE_MIN_RUN && b != RLE_MARKER) {
        out->push_back(b);
        if (run == 2)
            out->push_back(b);
        return;
    }
    if (b == RLE_MARKER) {
        for (; run > 0; run--) {
            out->push_back(RLE_MARKER);
            out->push_back(RLE_LITERAL_MARKER_COUNT);
        }
        return;
    }
    // Longer runs are cut into pieces of at most 255, each a run of its
    // own; a piece too short for a count goes out as plain bytes.
    while (run > 0) {
        size_t piece = run < RLE_MAX_COUNT ? static_cast<size_t>(run) : RLE_MAX_COUNT;
        run -= piece;
        if (piece >= RLE_MIN_RUN) {
            out->push_back(b);
            out->push_back(RLE_MARKER);
            out->push_back(static_cast<uint8_t>(piece));
        } else {
            out->insert(out->end(), piece, b);
        }
    }
}

void rle_feed(rle_stream *s, const uint8_t *data, size_t n, byte_vec *out)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t b = data[i];
        if (s->run > 0 && b != s->byte) {
            put_run(s->byte, s->run, out);
            s->run = 0;
        }
        size_t j = i + 1;
        while (j < n && data[j] == b)
            j++;
        s->byte = b;
        s->run += j - i;
        i = j;
        // A run is cut into pieces of 255 from its start on, so all of its
        // whole pieces but the last can go out at once: a run as long as
        // the input is never held back whole.
        if (s->run > RLE_MAX_COUNT) {
            const uint64_t whole = (s->run - 1) / RLE_MAX_COUNT * RLE_MAX_COUNT;
            put_run(b, whole, out);
            s->run -= whole;
        }
    }
}

void rle_finish(rle_stream *s, byte_vec *out)
{
    if (s->run > 0)
        put_run(s->byte, s->run, out);
    s->run = 0;
}

byte_vec rle_encode(const byte_vec &data)
{
    byte_vec out;
    out.reserve(data.size() + data.size() / 8 + 16);
    rle_stream s;
    rle_feed(&s, data.data(), data.size(), &out);
    rle_finish(&s, &out);
    return out;
}
