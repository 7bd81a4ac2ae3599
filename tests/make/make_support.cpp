/*
 * Helpers that lay out test archives byte by byte, put files in a scratch directory, run programs
 * there and hand back what came of it. A test builds an archive with raw_stored and append_raw,
 * sets it behind the stub with make_sfx, then starts the tool through sfxmake, which goes by way
 * of run_program. File names are resolved by path(), so the helpers and the programs they start
 * meet on the same files.
 */
#include "tests/make/make_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// Replays the stream with a cursor: a backspace only moves it left, stopping at column 0, and the
// next character overwrites. So "ab\bc" gives "ac", while "ab\b" still gives "ab".
std::string terminal_line(const std::string &stream)
{
    std::string line;
    size_t col = 0;
    for (char c : stream) {
        if (c == '\b') {
            if (col > 0)
                col--;
            continue;
        }
        if (col == line.size())
            line.push_back(c);
        else
            line[col] = c;
        col++;
    }
    return line;
}

void append_raw(byte_vec *archive, const raw_member &m)
{
    harness::member h;
    h.method = m.method;
    h.name = m.name;
    h.data = m.packed;
    // A negative size leaves the harness's own default; any other is declared as given, even if it
    // disagrees with the data.
    if (m.packed_size >= 0)
        h.packed_size = static_cast<uint32_t>(m.packed_size);
    h.crc = m.crc;
    h.unpacked_size = m.unpacked_size;
    h.date = m.date;
    h.time = m.time;
    harness::append(archive, h);
}

raw_member raw_stored(const std::string &name, const std::string &text, uint8_t method)
{
    byte_vec data = bytes_of(text);
    return raw_member{method, name, data, crc_of(data), static_cast<uint32_t>(data.size())};
}

void MakeTest::write(const std::string &name, const byte_vec &data, mode_t mode) const
{
    std::string p = path(name);
    // Removing the old entry first keeps the write from going through a link left at that name.
    unlink(p.c_str());
    harness::write_file(p, data, mode);
}

byte_vec MakeTest::read(const std::string &name) const
{
    // A missing file reads as empty: tests ask of files a failed run may not
    // have made.
    if (!exists(name))
        return {};
    return harness::read_file(path(name));
}

bool MakeTest::exists(const std::string &name) const
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> MakeTest::listing(const std::string &sub) const
{
    std::vector<std::string> names;
    // Names starting with a dot are listed too, so leftover temporary files show up; a missing
    // directory throws.
    for (const auto &e : fs::directory_iterator(sub.empty() ? dir : path(sub)))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void MakeTest::set_mtime(const std::string &name, int y, int mo, int d, int h, int mi, int s) const
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = mktime(&tm);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

proc_result MakeTest::run_program(const std::vector<std::string> &argv, const run_opts &o) const
{
    harness::run_options r;
    r.program = argv.at(0);
    r.host_tool = true;
    r.args.assign(argv.begin() + 1, argv.end());
    r.cwd = o.cwd;
    r.tty = r.err_tty = o.err_tty;
    if (o.max_file != 0)
        r.file_size_limit = static_cast<int64_t>(o.max_file);
    r.umask = o.umask;
    r.ignored_signals = o.ignored_signals;
    // The test's own time zone, which set_mtime has just used.
    r.inherit_env = true;
    r.tz = "";
    harness::run_result got = scratch_.run(r);
    proc_result p;
    // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
    p.status = got.exited ? got.status : 128 + got.term_signal;
    p.out = got.out_text();
    p.err = o.err_tty ? harness::to_string(got.tty) : got.err;
    return p;
}

proc_result MakeTest::sfxmake(const std::vector<std::string> &args, const run_opts &o) const
{
    std::vector<std::string> argv = {sfxmake_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, o);
}

void MakeTest::make_sfx(const std::string &name, const byte_vec &archive) const
{
    // Built here rather than by "sfxmake wrap", which takes the archive out
    // of what it is given when that looks like a self-extracting file: the
    // bytes must stand behind the stub exactly as given, whatever they are.
    byte_vec stub = harness::read_file(stub_path());
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept; "run/NEW.EXE" gives
    // "NEW.EXE".
    byte_vec file = harness::patched(stub, static_cast<uint32_t>(stub.size()),
                                 name.substr(name.find_last_of('/') + 1));
    file.insert(file.end(), archive.begin(), archive.end());
    write(name, file, 0755);
}
