// Placeholder until the adaptive LZW decoder lands: writes nothing.
#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t alzw_decode(uint32_t)
{
    running_crc = 0;
    return running_crc;
}
