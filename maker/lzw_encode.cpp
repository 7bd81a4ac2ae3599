#include "maker/lzw_encode.h"

byte_vec lzw_encode(const byte_vec &, bool, int, lzw_encode_stats *)
{
    return {}; // placeholder
}
