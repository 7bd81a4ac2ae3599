#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t running_crc;

uint16_t stored_copy(uint32_t count)
{
    running_crc = 0;
    // The count is the full 32-bit packed size; the end of the file stops
    // the copy early and the verdict judges what was written.
    while (count != 0) {
        count--;
        int c = bs_getc(&arc_in);
        if (c == BS_EOF)
            break;
        emit_byte(static_cast<uint8_t>(c));
    }
    return running_crc;
}
