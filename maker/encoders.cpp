/*
 * Maps a method number to an encoder and runs it, either over a whole buffer or block by block
 * through a method_stream. method_open must come first, since feeding and finishing dispatch on
 * the encoder it stores and use the LZW state it creates. Where runs are coded first, the output
 * of that step passes through the same _coded functions that outside callers can use.
 */
#include "maker/encoders.h"

#include "common/format.h"
#include "decode/lzw.h"

// Method 8's width byte as we write it.
constexpr int LZW_RLE_MAX_WIDTH = 12;

bool encode_method(int method, const byte_vec &data, byte_vec *packed)
{
    switch (method_encoder_of(method)) {
    case ENCODER_LZW_RLE:
        *packed = lzw_encode(rle_encode(data), false, LZW_RLE_MAX_WIDTH);
        return true;
    case ENCODER_LZW13:
        *packed = lzw_encode(data, true, LZW_WIDEST);
        return true;
    case ENCODER_ALZW:
        *packed = alzw_encode(rle_encode(data));
        return true;
    // A stored method leaves packed untouched and returns false, though method_open accepts it.
    case ENCODER_COPY:
    case ENCODER_NONE:
        break;
    }
    return false;
}

bool method_open(method_stream *m, int method, uint64_t size_hint)
{
    m->encoder = method_encoder_of(method);
    // Clearing everything lets a stream be opened again without a run or LZW table left from its
    // last use.
    m->rle = rle_stream{};
    m->rle_coded.clear();
    m->lzw.reset();
    m->alzw.reset();
    switch (m->encoder) {
    case ENCODER_LZW_RLE:
        m->lzw = std::make_unique<lzw_stream>(false, LZW_RLE_MAX_WIDTH);
        return true;
    case ENCODER_LZW13:
        m->lzw = std::make_unique<lzw_stream>(true, LZW_WIDEST);
        return true;
    case ENCODER_ALZW:
        m->alzw = std::make_unique<alzw_stream>(size_hint);
        return true;
    case ENCODER_COPY:
        return true;
    case ENCODER_NONE:
        break;
    }
    return false;
}

void method_feed(method_stream *m, const uint8_t *data, size_t n, byte_vec *out)
{
    switch (m->encoder) {
    case ENCODER_LZW_RLE:
    case ENCODER_ALZW:
        // Only this scratch buffer is emptied per block; m->rle keeps the open run, so a run may
        // span blocks.
        m->rle_coded.clear();
        rle_feed(&m->rle, data, n, &m->rle_coded);
        method_feed_coded(m, m->rle_coded.data(), m->rle_coded.size(), out);
        break;
    case ENCODER_LZW13:
        lzw_feed(m->lzw.get(), data, n, out);
        break;
    case ENCODER_COPY:
        out->insert(out->end(), data, data + n);
        break;
    case ENCODER_NONE:
        break;
    }
}

void method_finish(method_stream *m, byte_vec *out)
{
    switch (m->encoder) {
    case ENCODER_LZW_RLE:
    case ENCODER_ALZW:
        // The last run must come out and pass through LZW before LZW itself is finished, or its
        // bytes would be missing.
        m->rle_coded.clear();
        rle_finish(&m->rle, &m->rle_coded);
        method_feed_coded(m, m->rle_coded.data(), m->rle_coded.size(), out);
        method_finish_coded(m, out);
        break;
    case ENCODER_LZW13:
        lzw_finish(m->lzw.get(), out);
        break;
    case ENCODER_COPY:
    case ENCODER_NONE:
        break;
    }
}

bool method_codes_runs(const method_stream &m)
{
    return m.encoder == ENCODER_LZW_RLE || m.encoder == ENCODER_ALZW;
}

void method_feed_coded(method_stream *m, const uint8_t *coded, size_t n, byte_vec *out)
{
    // Other encoders drop the input silently, so check method_codes_runs first.
    if (m->encoder == ENCODER_LZW_RLE)
        lzw_feed(m->lzw.get(), coded, n, out);
    else if (m->encoder == ENCODER_ALZW)
        alzw_feed(m->alzw.get(), coded, n, out);
}

void method_finish_coded(method_stream *m, byte_vec *out)
{
    // Even if no coded bytes were fed, lzw_finish still writes the width byte, 12.
    if (m->encoder == ENCODER_LZW_RLE)
        lzw_finish(m->lzw.get(), out);
    else if (m->encoder == ENCODER_ALZW)
        alzw_finish(m->alzw.get(), out);
}
