#include "maker/encoders.h"

bool encode_method(int, const byte_vec &, byte_vec *)
{
    return false; // the LZW encoders land with their decoders
}

byte_vec rle_encode(const byte_vec &data)
{
    return data;
}
