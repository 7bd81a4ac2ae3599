// sfxmake's side of the decoders' progress meter, linked in place of the
// stub's (decode/progress.cpp): same interface, same state, but it draws
// nothing on standard output. Instead it feeds the status line on standard
// error, in steps of a hundredth of the member. (packed_left, which both
// meters read, is the decoders' own count, not the meter's.)
//
// This object defines every symbol that decode/progress.cpp does, so the
// linker never takes that one from the library for sfxmake; should the two
// ever drift apart, the link fails with duplicate symbols rather than
// mixing the two meters. The stub itself is untouched by this.
#include "decode/progress.h"
#include "maker/cli.h"

int64_t progress_step;
int64_t progress_mark;
uint16_t progress_count;

namespace {

constexpr int64_t METER_STEPS = 100;
// The meter's test (packed_left <= progress_mark) costs one comparison per
// decoding iteration; a step costs a clock read, so steps are kept this far
// apart at least.
constexpr int64_t METER_MIN_STEP = 1 << 16;

int64_t meter_total;

} // namespace

void progress_start(int32_t packed_size)
{
    meter_total = packed_size;
    progress_step = packed_size / METER_STEPS;
    if (progress_step < METER_MIN_STEP)
        progress_step = METER_MIN_STEP;
    progress_mark = static_cast<int64_t>(packed_size) - progress_step;
    progress_count = 0;
}

void progress_show_step()
{
    progress_mark -= progress_step;
    if (progress_count < UINT16_MAX)
        progress_count++;
    int64_t consumed = meter_total - packed_left;
    if (consumed > 0)
        status_advance(static_cast<uint64_t>(consumed));
}

void progress_finish()
{
}
