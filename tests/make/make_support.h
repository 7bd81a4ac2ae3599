// Running sfxmake (and the files it builds) as separate processes in a
// scratch directory, with crafted archives: the make tests' view of
// tests/support.
#pragma once

#include <stdint.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/pack.h"
#include "tests/support/harness.h"

struct proc_result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

struct run_opts {
    std::string cwd;      // empty: the scratch directory
    bool err_tty = false; // standard error (and the controlling terminal) a pseudo-terminal
    rlim_t max_file = 0;  // non-zero: RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<mode_t> umask = std::nullopt; // default: the test process's
    std::vector<int> ignored_signals = {};       // set to SIG_IGN at the start, as nohup does
};

using harness::build_dir;
using harness::dos_date;
using harness::dos_time;
using harness::source_dir;
using harness::sfxmake_path;
// The stub sfxmake builds from by default.
inline std::string stub_path() { return harness::host_stub_path(); }

// What a terminal shows of a stream of printable bytes, blanks and
// backspaces written on one line: the line's final contents.
std::string terminal_line(const std::string &stream);

// A header written field by field, for members no maker would write: any
// method, any 13 name bytes, any sizes and CRC.
struct raw_member {
    uint8_t method;
    std::string name; // up to 13 bytes as they stand; NUL-padded
    byte_vec packed;
    uint16_t crc;
    uint32_t unpacked_size;
    uint16_t date = dos_date(2020, 1, 2);
    uint16_t time = dos_time(3, 4, 6);
    int64_t packed_size = -1; // -1: packed.size()
};
void append_raw(byte_vec *archive, const raw_member &m);
// A sound stored member holding the text.
raw_member raw_stored(const std::string &name, const std::string &text, uint8_t method = METHOD_STORED);
inline byte_vec bytes_of(const std::string &s) { return harness::to_bytes(s); }

// A test in its own scratch directory, removed afterwards.
class MakeTest : public ::testing::Test {
protected:
    MakeTest() : dir(scratch_.run_dir()) {}

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const byte_vec &data, mode_t mode = 0644) const;
    byte_vec read(const std::string &name) const;
    bool exists(const std::string &name) const;
    // Names in the directory (or a subdirectory), sorted.
    std::vector<std::string> listing(const std::string &sub = "") const;
    // Sets a file's modification time to a local wall-clock time.
    void set_mtime(const std::string &name, int y, int mo, int d, int h, int mi, int s) const;

    // A program of this machine (argv[0] a path), with the test process's
    // environment, in the scratch directory unless o.cwd says otherwise.
    proc_result run_program(const std::vector<std::string> &argv, const run_opts &o) const;
    proc_result sfxmake(const std::vector<std::string> &args, const run_opts &o = {}) const;
    // A self-extracting file NAME: the stub, patched as sfxmake patches it,
    // and the archive's bytes as they are.
    void make_sfx(const std::string &name, const byte_vec &archive) const;

private:
    harness::scratch scratch_;

protected:
    const std::string dir;
};
