// What sfxmake writes: the stub it builds from, the name the stub stores
// of its own file, and OUT, written whole or not at all.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/extract.h"
#include "driver/format.h"
#include "maker/cli.h"
#include "maker/names.h"

namespace {

// Less the umask, as a linker's output: a private input packed under
// umask 077 must not become readable by all.
constexpr mode_t OUT_MODE = 0777;

mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

void check_out_path(const std::string &out)
{
    struct stat st;
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        cli_die(out + ": is a directory; OUT names the file to write (as " + out
                + (out.back() == '/' ? "" : "/") + "PKG.EXE)");
    const std::string dir = dir_name(out);
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT)
            cli_die(out + ": cannot be written: no directory " + dir);
        if (errno == ENOTDIR)
            cli_die(out + ": cannot be written: " + dir + " is not a directory");
    } else if (!S_ISDIR(st.st_mode)) {
        cli_die(out + ": cannot be written: " + dir + " is not a directory");
    }
}

void load_stub(const std::string &path, byte_vec *stub, long *patch_at)
{
    std::string why;
    if (!read_file(path, stub, &why)) {
        if (errno == ENOENT || errno == ENOTDIR)
            cli_die(path + ": stub not found (give one with --stub PATH)");
        cli_die(path + ": cannot read the stub: " + why);
    }
    *patch_at = find_patch_area(*stub);
    if (*patch_at < 0)
        cli_die(path + ": not a stub: it holds no single patch area");
    if (*patch_at + static_cast<int64_t>(PATCH_AREA_LEN) > PATCH_SEARCH_LEN)
        cli_die(path + ": not a stub: its patch area lies beyond its first "
                + std::to_string(PATCH_SEARCH_LEN >> 20) + " MiB");
    if (stub->size() > UINT32_MAX)
        cli_die(path + ": not a stub: larger than 4 GiB");
}

std::string self_name_for(const std::string &out)
{
    const std::string host = base_name(out);
    std::string name, why;
    if (!utf8_to_cp437(host, &name, &why))
        cli_die(out + ": '" + host + "' cannot be the name the stub opens itself under: " + why);
    if (name.size() > PATCH_NAME_MAX)
        cli_die(out + ": name too long: the stub stores at most 12 bytes (code page 437) of its own name, '"
                + host + "' has " + std::to_string(name.size()));
    if (!plain_file_name(name.c_str(), static_cast<unsigned>(name.size())))
        cli_die(out + ": '" + host + "' is not a plain file name");
    return name;
}

// The temporary file being written, for the signal handler: a run ended by
// a signal must not leave it behind.
static char temp_path[PATH_MAX];
static volatile sig_atomic_t temp_live;
static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static constexpr size_t CLEANUP_SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

static void remove_temp_and_reraise(int sig)
{
    if (temp_live)
        unlink(temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

static bool write_all(int fd, const byte_vec &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

void write_output(const std::string &out, const byte_vec &stub, const byte_vec &archive)
{
    std::string tmp = dir_name(out) + "/." + base_name(out) + ".XXXXXX";
    if (tmp.size() >= sizeof temp_path)
        cli_die(out + ": path too long");
    memcpy(temp_path, tmp.c_str(), tmp.size() + 1);

    struct sigaction on_sig = {}, old[CLEANUP_SIGNAL_COUNT];
    on_sig.sa_handler = remove_temp_and_reraise;
    sigemptyset(&on_sig.sa_mask);
    // Blocked while the file comes into being, so that no signal can fall
    // between mkstemp and the flag that tells the handler about it.
    sigset_t block, saved;
    sigemptyset(&block);
    for (int s : CLEANUP_SIGNALS)
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &saved);
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++)
        sigaction(CLEANUP_SIGNALS[i], &on_sig, &old[i]);
    int fd = mkstemp(temp_path);
    int create_errno = errno;
    temp_live = fd >= 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        errno = create_errno;
        cli_die(out + ": cannot create a file beside it: " + errno_text());
    }

    bool ok = write_all(fd, stub) && write_all(fd, archive) && fchmod(fd, OUT_MODE & ~current_umask()) == 0;
    int write_errno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        write_errno = errno;
    }
    if (ok && rename(temp_path, out.c_str()) != 0) {
        ok = false;
        write_errno = errno;
    }
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (!ok)
        unlink(temp_path);
    temp_live = 0;
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++)
        sigaction(CLEANUP_SIGNALS[i], &old[i], nullptr);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (!ok) {
        errno = write_errno;
        cli_die(out + ": cannot write: " + errno_text());
    }
}
