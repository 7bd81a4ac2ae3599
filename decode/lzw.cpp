// Placeholder until the LZW decoder lands: writes nothing.
#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t lzw_decode(int32_t, bool)
{
    running_crc = 0;
    return running_crc;
}
