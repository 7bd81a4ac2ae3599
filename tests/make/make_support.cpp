#include "tests/make/make_support.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "driver/archive.h"

namespace fs = std::filesystem;

// Absolute, since the programs run in scratch directories.
std::string build_dir()
{
    const char *d = getenv("SFX_BUILD_DIR");
    return fs::absolute(d != nullptr ? d : ".").string();
}

std::string source_dir()
{
    const char *d = getenv("SFX_SOURCE_DIR");
    return d != nullptr ? d : "..";
}

std::string sfxmake_path() { return build_dir() + "/sfxmake"; }
std::string stub_path()
{
    // The host's stub, which sfxmake uses without --target (build/sfxstub is
    // a copy of it, except in the sanitizer build).
    struct utsname u;
    uname(&u);
    return build_dir() + "/stubs/linux-" + u.machine + "/sfxstub";
}

proc_result run_program(const std::vector<std::string> &argv, const run_opts &o)
{
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        abort();
    int master = -1;
    pid_t pid;
    if (o.err_tty) {
        // Raw, so that the bytes read from the master are the bytes written.
        struct termios tio;
        memset(&tio, 0, sizeof tio);
        cfmakeraw(&tio);
        pid = forkpty(&master, nullptr, &tio, nullptr);
    } else {
        pid = fork();
    }
    if (pid < 0)
        abort();
    if (pid == 0) {
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
            _exit(126);
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        if (!o.err_tty)
            dup2(err_pipe[1], STDERR_FILENO);
        if (o.max_file != 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {o.max_file, o.max_file};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (o.err_tty) {
        close(err_pipe[0]);
        err_pipe[0] = master;
    }
    proc_result r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *into[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // End of a pipe, or EIO from the master once the child is gone.
            close(fds[i].fd);
            fds[i].fd = -1;
            open_fds--;
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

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
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; i++)
            archive->push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    archive->push_back(ARC_MARKER);
    archive->push_back(m.method);
    for (unsigned i = 0; i < ARC_NAME_LEN; i++)
        archive->push_back(i < m.name.size() ? static_cast<uint8_t>(m.name[i]) : 0);
    put(m.packed_size >= 0 ? static_cast<uint64_t>(m.packed_size) : m.packed.size(), 4);
    put(m.date, 2);
    put(m.time, 2);
    put(m.crc, 2);
    if (m.method != METHOD_STORED_OLD)
        put(m.unpacked_size, 4);
    archive->insert(archive->end(), m.packed.begin(), m.packed.end());
}

byte_vec bytes_of(const std::string &s)
{
    return byte_vec(s.begin(), s.end());
}

void MakeTest::SetUp()
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/sfxmake-test.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name.data();
}

void MakeTest::TearDown()
{
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void MakeTest::write(const std::string &name, const byte_vec &data, mode_t mode) const
{
    std::string p = path(name);
    unlink(p.c_str());
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    chmod(p.c_str(), mode);
}

byte_vec MakeTest::read(const std::string &name) const
{
    std::ifstream in(path(name), std::ios::binary);
    return byte_vec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MakeTest::exists(const std::string &name) const
{
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> MakeTest::listing(const std::string &sub) const
{
    std::vector<std::string> names;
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
    tm.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = mktime(&tm);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

proc_result MakeTest::sfxmake(const std::vector<std::string> &args, const run_opts &o) const
{
    std::vector<std::string> argv = {sfxmake_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_opts opts = o;
    if (opts.cwd.empty())
        opts.cwd = dir;
    return run_program(argv, opts);
}

void MakeTest::make_sfx(const std::string &name, const byte_vec &archive) const
{
    // Built here rather than by "sfxmake wrap", which takes the archive out
    // of what it is given when that looks like a self-extracting file: the
    // bytes must stand behind the stub exactly as given, whatever they are.
    std::ifstream in(stub_path(), std::ios::binary);
    byte_vec file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long at = find_patch_area(file);
    ASSERT_GE(at, 0) << stub_path();
    patch_stub(&file, at, static_cast<uint32_t>(file.size()), name.substr(name.find_last_of('/') + 1));
    file.insert(file.end(), archive.begin(), archive.end());
    write(name, file, 0755);
}
