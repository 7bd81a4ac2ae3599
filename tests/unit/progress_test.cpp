// The five-cell meter: when each step shows, what bytes it writes, and how
// the finish puts the cursor back on the first cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/progress.h"
#include "tests/support/fake_platform.h"

namespace {

const std::string START = ".....\b\b\b\b\b";
const std::string HALF = "\xDD\b";
const std::string FULL = "\xDB";

struct meter_run {
    std::string console;          // everything the meter wrote
    std::vector<int64_t> steps_at; // packed bytes consumed at each step
    std::string finish;           // what progress_finish wrote
};

// Consumes the packed size one byte per update, as a decoder that reads far
// fewer than 100 bytes between two updates does, then goes on updating for a
// while at the end (a decoder may still be writing output).
meter_run run_meter(int32_t packed)
{
    fake_reset();
    meter_run r;
    packed_left = packed;
    progress_start(packed);
    for (int64_t consumed = 1; consumed <= packed; consumed++) {
        packed_left = packed - consumed;
        size_t before = fake.console.size();
        progress_update();
        if (fake.console.size() != before)
            r.steps_at.push_back(consumed);
    }
    for (int k = 0; k < 1000; k++)
        progress_update();
    size_t before_finish = fake.console.size();
    progress_finish();
    r.console = fake.console;
    r.finish = fake.console.substr(before_finish);
    return r;
}

std::string cells(int steps)
{
    std::string s;
    for (int k = 1; k <= steps; k++)
        s += (k & 1) ? HALF : FULL;
    return s;
}

TEST(Progress, StepsAndFinishFollowThePackedSize)
{
    struct meter_case {
        int32_t packed;
        std::vector<int64_t> steps_at;
        std::string finish;
    };
    const meter_case cases[] = {
        {0, {}, ""},
        {50, {}, ""},
        {99, {}, ""},
        {100, {100}, ""},
        {350, {100, 200, 300}, "\b"},
        {999, {100, 200, 300, 400, 500, 600, 700, 800, 900}, "\b\b\b\b"},
        {1000, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, "\b\b\b\b\b"},
        {4321, {432, 864, 1296, 1728, 2160, 2592, 3024, 3456, 3888, 4320}, "\b\b\b\b\b"},
        {10009, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}, "\b\b\b\b\b"},
    };
    for (const meter_case &c : cases) {
        SCOPED_TRACE(c.packed);
        meter_run r = run_meter(c.packed);
        EXPECT_EQ(r.steps_at, c.steps_at);
        EXPECT_EQ(r.finish, c.finish);
        // Exactly the start, one write per step, then the backspaces.
        EXPECT_EQ(r.console, START + cells(static_cast<int>(c.steps_at.size())) + c.finish);
    }
}

TEST(Progress, NoEleventhStepEvenWhenPackedLeftFallsBelowZero)
{
    fake_reset();
    progress_start(1009);
    for (packed_left = 1009; packed_left >= -90; packed_left--)
        progress_update();
    EXPECT_EQ(progress_count, 10);
    EXPECT_EQ(fake.console, START + cells(10));
}

TEST(Progress, SizesOfZeroOrBelowNeverStep)
{
    for (int32_t packed : {0, -1, -1000, INT32_MIN}) {
        SCOPED_TRACE(packed);
        fake_reset();
        packed_left = packed;
        progress_start(packed);
        EXPECT_EQ(progress_step, 100);
        // In 64 bits the mark lies 100 below even the most negative size.
        EXPECT_EQ(progress_mark, static_cast<int64_t>(packed) - 100);
        for (int k = 0; k < 100; k++)
            progress_update();
        progress_finish();
        EXPECT_EQ(fake.console, START);
    }
}

} // namespace
