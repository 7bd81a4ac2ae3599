#include "maker/encoders.h"

#include "decode/lzw.h"
#include "driver/format.h"
#include "maker/alzw_encode.h"
#include "maker/lzw_encode.h"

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
    case ENCODER_COPY:
    case ENCODER_NONE:
        break;
    }
    return false;
}
