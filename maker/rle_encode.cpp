#include "maker/encoders.h"

byte_vec rle_encode(const byte_vec &data)
{
    return data; // placeholder: the run-length coder lands with method 8
}
