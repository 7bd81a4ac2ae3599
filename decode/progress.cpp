#include "decode/progress.h"

#include "common/console.h"

int64_t progress_step;
int64_t progress_mark;
uint16_t progress_count;

static constexpr int64_t PROGRESS_STEPS = 2 * PROGRESS_CELLS;
static constexpr int64_t PROGRESS_MIN_STEP = 100;
static constexpr uint8_t METER_HALF = 0xDD; // left half block
static constexpr uint8_t METER_FULL = 0xDB; // full block
static constexpr uint8_t METER_BACK = 0x08;

void progress_start(int32_t packed_size)
{
    // A 32-bit division, of the same value: a 64-bit one would be a call
    // of a library routine on a 32-bit processor.
    progress_step = packed_size / static_cast<int32_t>(PROGRESS_STEPS);
    if (progress_step < PROGRESS_MIN_STEP)
        progress_step = PROGRESS_MIN_STEP;
    // In 64 bits: a packed size near INT32_MIN (a hostile header) must not
    // wrap the mark around to a large positive value.
    progress_mark = static_cast<int64_t>(packed_size) - progress_step;
    progress_count = 0;
    say(PROGRESS_BLANK_CELLS);
}

void progress_show_step()
{
    progress_mark -= progress_step;
    progress_count++;
    // An odd step half-fills the cell and keeps the cursor on it; an even
    // step fills it and moves on.
    if (progress_count & 1) {
        say_char(METER_HALF);
        say_char(METER_BACK);
    } else {
        say_char(METER_FULL);
    }
}

void progress_finish()
{
    // One backspace per two steps: exactly how far the cursor moved.
    while (progress_count > 1) {
        say_char(METER_BACK);
        progress_count = static_cast<uint16_t>(progress_count - 2);
    }
}
