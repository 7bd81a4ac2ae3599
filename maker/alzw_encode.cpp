#include "maker/alzw_encode.h"

byte_vec alzw_encode(const byte_vec &, alzw_encode_stats *)
{
    return {}; // placeholder
}
