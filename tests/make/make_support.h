// Running sfxmake (and the files it builds) as separate processes in a
// scratch directory, with crafted archives.
#pragma once

#include <stdint.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/pack.h"

struct proc_result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

struct run_opts {
    std::string cwd;      // empty: the scratch directory
    bool err_tty = false; // standard error (and the controlling terminal) a pseudo-terminal
    rlim_t max_file = 0;  // non-zero: RLIMIT_FSIZE, with SIGXFSZ ignored
};

std::string build_dir();
std::string source_dir();
std::string sfxmake_path();
// The stub sfxmake builds from by default.
std::string stub_path();

proc_result run_program(const std::vector<std::string> &argv, const run_opts &o);

// What a terminal shows of a stream of printable bytes, blanks and
// backspaces written on one line: the line's final contents.
std::string terminal_line(const std::string &stream);

// DOS date and time words.
constexpr uint16_t dos_date(unsigned y, unsigned mo, unsigned d)
{
    return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d);
}
constexpr uint16_t dos_time(unsigned h, unsigned mi, unsigned s)
{
    return static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
}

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
byte_vec bytes_of(const std::string &s);

// A test in its own scratch directory, removed afterwards.
class MakeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const byte_vec &data, mode_t mode = 0644) const;
    byte_vec read(const std::string &name) const;
    bool exists(const std::string &name) const;
    // Names in the directory (or a subdirectory), sorted.
    std::vector<std::string> listing(const std::string &sub = "") const;
    // Sets a file's modification time to a local wall-clock time.
    void set_mtime(const std::string &name, int y, int mo, int d, int h, int mi, int s) const;

    proc_result sfxmake(const std::vector<std::string> &args, const run_opts &o = {}) const;
    // A self-extracting file NAME: the stub, patched as sfxmake patches it,
    // and the archive's bytes as they are.
    void make_sfx(const std::string &name, const byte_vec &archive) const;

    std::string dir;
};
