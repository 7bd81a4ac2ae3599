// Preloaded into sfxmake by the tests of inputs that change while they are
// packed: after the first read() or copy_file_range() from the file named
// by SFX_CHANGE_FILE, it
// changes that file as SFX_CHANGE says (grow: appends bytes; shrink: cuts it
// to a few bytes; touch: a new modification time, the size kept), once. So
// the change falls mid-read, on every machine, without a race.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t GROWTH = 5000;
constexpr off_t SHRUNK_TO = 10;
constexpr time_t TOUCHED_AT = 1500000000;

bool done;

bool is_target(int fd, const char *target)
{
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return strcmp(path, target) == 0;
}

void change(const char *target, const char *how)
{
    if (strcmp(how, "grow") == 0) {
        int fd = open(target, O_WRONLY | O_APPEND);
        static const char more[GROWTH] = {};
        if (fd >= 0 && write(fd, more, sizeof more) == static_cast<ssize_t>(sizeof more))
            close(fd);
    } else if (strcmp(how, "shrink") == 0) {
        if (truncate(target, SHRUNK_TO) != 0)
            abort();
    } else if (strcmp(how, "touch") == 0) {
        struct timespec ts[2] = {{TOUCHED_AT, 0}, {TOUCHED_AT, 0}};
        if (utimensat(AT_FDCWD, target, ts, 0) != 0)
            abort();
    }
}

void after_reading(int fd, ssize_t r)
{
    const char *target = getenv("SFX_CHANGE_FILE");
    const char *how = getenv("SFX_CHANGE");
    if (!done && r > 0 && target != nullptr && how != nullptr && is_target(fd, target)) {
        done = true;
        change(target, how);
    }
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    using read_fn = ssize_t (*)(int, void *, size_t);
    static read_fn real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    ssize_t r = real(fd, buf, n);
    after_reading(fd, r);
    return r;
}

// Copied a block at a time, so that a change after the first falls
// between two calls.
extern "C" ssize_t copy_file_range(int in, off64_t *in_at, int out, off64_t *out_at, size_t n,
                                   unsigned flags)
{
    using copy_fn = ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned);
    static copy_fn real = reinterpret_cast<copy_fn>(dlsym(RTLD_NEXT, "copy_file_range"));
    constexpr size_t BLOCK = 4096;
    ssize_t r = real(in, in_at, out, out_at, n < BLOCK ? n : BLOCK, flags);
    after_reading(in, r);
    return r;
}
