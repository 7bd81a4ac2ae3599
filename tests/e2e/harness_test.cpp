// The harness's own promises, on which every end-to-end test relies: a child
// that does not end is killed at the time limit and fails the test, and a
// sanitizer report fails the test wherever the child wrote it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/harness.h"

using namespace harness;

namespace {

run_options shell(const std::string &script)
{
    run_options o;
    o.program = "/bin/sh";
    o.host_tool = true;
    o.args = {"-c", script};
    o.env = {"PATH=/usr/bin:/bin"};
    return o;
}

TEST(E2eHarness, ChildThatDoesNotEndIsKilledWithItsProcessGroupAndFailsTheTest)
{
    scratch s;
    run_options o = shell("sleep 100 & sleep 100");
    o.timeout_s = 0.5;
    run_result r;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(r = s.run(o), "did not end within");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.exited);
    // The background sleep held the output pipes; it died with the group.
    EXPECT_LT(took, 5.0);
}

TEST(E2eHarness, ExpectedTimeoutIsNoFailure)
{
    scratch s;
    run_options o = shell("sleep 100");
    o.timeout_s = 0.2;
    o.expect_timeout = true;
    run_result r = s.run(o);
    EXPECT_TRUE(r.timed_out);
}

TEST(E2eHarness, ChildWritingWithoutEndIsKilledAndFailsTheTest)
{
    for (out_mode out : {out_mode::pipe, out_mode::file}) {
        scratch s;
        run_options o = shell("yes 'Unable to open ../WRAP.TXT'");
        o.out = out;
        o.max_output = 1 << 20;
        run_result r;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_NONFATAL_FAILURE(r = s.run(o), "and was killed");
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(r.overflowed);
        EXPECT_FALSE(r.timed_out);
        EXPECT_LT(took, 10.0);
    }
}

TEST(E2eHarness, SanitizerReportOnStandardErrorFailsTheTest)
{
    scratch s;
    run_result r;
    EXPECT_NONFATAL_FAILURE(
        r = s.run(shell("echo '==42==ERROR: AddressSanitizer: heap-buffer-overflow' >&2; exit 1")),
        "sanitizer report");
    EXPECT_NE(r.sanitizer.find("heap-buffer-overflow"), std::string::npos);
}

TEST(E2eHarness, SanitizerReportInItsLogFileFailsTheTestEvenWithStandardErrorClosed)
{
    scratch s;
    run_options o = shell("echo 'x.cpp:1:2: runtime error: signed integer overflow' > \"${UBSAN_OPTIONS##*log_path=}.42\"");
    o.close_stderr = true;
    run_result r;
    EXPECT_NONFATAL_FAILURE(r = s.run(o), "sanitizer report");
    EXPECT_NE(r.sanitizer.find("signed integer overflow"), std::string::npos);
}

TEST(E2eHarness, KeysAreWrittenOnlyOnceTheTerminalIsRaw)
{
    // The question appears long before the terminal is switched; a key sent
    // at once would be echoed by the line discipline and wait for a newline.
    scratch s;
    run_options o = shell("printf 'X exists.  Overwrite it? '; old=$(stty -g); sleep 0.3; stty raw -echo; "
                          "k=$(dd bs=1 count=1 2>/dev/null); stty \"$old\"; printf '%s\\n' \"$k\"");
    o.tty = true;
    o.out = out_mode::tty;
    o.in = in_mode::tty;
    o.keys = {to_bytes("y")};
    o.timeout_s = 10;
    run_result r = s.run(o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.answered, 1u);
    EXPECT_EQ(r.out_text(), "X exists.  Overwrite it? y\n") << shown(r.out);
}

} // namespace
