// The five-cell progress meter drawn over the dots of a member's line while
// a packed member (methods 8, 9, 10) is decoded: ten half-cell steps over
// the packed bytes consumed.
#pragma once

#include <stdint.h>

#include "decode/decoders.h"
#include "stream/bstream.h"

// The meter's cells, each filled in two steps.
constexpr unsigned PROGRESS_CELLS = 5;
// The cells as first drawn, a dot each, and the cursor back on the first.
// A string literal, so that member extraction writes it in one piece with
// the text before it, as progress_start writes it again alone.
#define PROGRESS_BLANK_CELLS ".....\b\b\b\b\b"
static_assert(sizeof PROGRESS_BLANK_CELLS == 2 * PROGRESS_CELLS + 1);

// The meter shows how far packed_left (decode/decoders.h) has come down.
// Packed bytes per step (packed size / 10, at least 100), the packed_left
// at or below which the next step shows, and the steps shown so far
// (0..10).
extern int64_t progress_step;
extern int64_t progress_mark;
extern uint16_t progress_count;

void progress_start(int32_t packed_size);
void progress_show_step();
void progress_finish();

// The meter's test, one comparison, at most one step, for the tests alone
// (and the frozen decoders of tests/legacy). The decoders spell it out in
// their loops (packed_left <= progress_mark, then progress_show_step),
// because before a step shows they first hand on the output they have
// staged. After the tenth step the mark lies at least 91 below zero, which
// packed_left never reaches, so there is never an eleventh.
SFX_FAST void progress_update()
{
    if (packed_left <= progress_mark)
        progress_show_step();
}
