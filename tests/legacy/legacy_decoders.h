// The frozen decoders of methods 1/2, 8/9 and 10 (see legacy_decoders.cpp).
#pragma once

#include <stdint.h>

namespace legacy {

extern uint16_t running_crc;
uint16_t stored_copy(uint32_t count);
uint16_t lzw_decode(int32_t packed_size, bool method9);
uint16_t alzw_decode(uint32_t packed_size);

} // namespace legacy
