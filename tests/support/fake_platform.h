// An in-memory platform for tests and fuzzing, linked in place of the POSIX
// one. Files live in a map, the console is captured, keys come from a queue,
// the free-memory figure is set by the test, and the end of a run returns
// to fake_run instead of ending the process.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"

struct fake_file {
    std::vector<uint8_t> data;
    bool read_only = false;   // create refuses it
    bool regular = true;      // false: a directory or device at the name
    bool dated = false;
    uint16_t dos_date = 0, dos_time = 0;
};

struct fake_counts {
    unsigned opens = 0, creates = 0, closes = 0;
    unsigned reads = 0, writes = 0, seeks = 0, tells = 0;
};

// Calls made on the platform, in order, for tests that check which
// boundaries cost a platform call.
struct fake_call {
    char op;      // 'r' read, 'w' write, 's' seek
    int64_t arg;  // bytes asked for, or the displacement
    int64_t result;
};

struct fake_state {
    std::map<std::string, fake_file> files;
    std::string console;
    std::string keys;          // each byte one keystroke; empty: no terminal
    std::vector<std::string> questions; // what each plat_get_key was given
    uint32_t free_memory = 1u << 20;
    int64_t disk_room = INT64_MAX; // bytes that writes may still add in all
    unsigned alloc_fail_after = UINT32_MAX; // allocations that succeed
    fake_counts counts;
    std::vector<fake_call> calls;
    bool record_calls = false;
    // The file the running program was started from; empty: the fake, like
    // a host without the means, cannot tell.
    std::string own_file;
    int open_handles = 0;
};

extern fake_state fake;

// Clears every file, the console, the keys and the counters.
void fake_reset();
// Runs fn; returns the exit status given to plat_exit, or -1 when fn
// returned without ending the run.
int fake_run(const std::function<void()> &fn);
// A file opened by the test itself (for stream tests): its handle.
plat_handle fake_open(const std::string &name);
