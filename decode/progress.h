// The five-cell progress meter drawn over the dots of a member's line while
// a packed member (methods 8, 9, 10) is decoded: ten half-cell steps over
// the packed bytes consumed.
#pragma once

#include <stdint.h>

#include "stream/bstream.h"

// The current member's packed bytes not yet read, kept by the LZW decoders.
// It starts at the header's packed size taken as signed 32-bit, but is held
// in 64 bits: a decoder may lower it past the start of a hostile negative
// size, and that must not wrap.
extern int64_t packed_left;

// Packed bytes per step (packed size / 10, at least 100), the packed_left at
// or below which the next step shows, and the steps shown so far (0..10).
extern int64_t progress_step;
extern int64_t progress_mark;
extern uint16_t progress_count;

void progress_start(int32_t packed_size);
void progress_show_step();
void progress_finish();

// Called once per decoding iteration: one comparison, at most one step.
// After the tenth step the mark lies at least 91 below zero, which
// packed_left never reaches, so there is never an eleventh.
SFX_FAST void progress_update()
{
    if (packed_left <= progress_mark)
        progress_show_step();
}
