// A local race, made certain, for the test build of the stub
// (sfxstub_testmem): the link wraps the existence test
// (-Wl,--wrap=plat_exists), and right after the first test that finds a
// name free this plants an entry there, as another user's program racing the
// run could between the test and the create.
//
//   SFX_TEST_PLANT   what is planted: "file" (a file of its own),
//                    "hardlink:PATH" (another name for PATH),
//                    "symlink:PATH" (a symbolic link to PATH), "fifo", or
//                    "swapdir:MOVED:PATH" (the current directory renamed to
//                    MOVED and a symbolic link to PATH put in its place);
//                    unset: nothing, the shipped behaviour
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform.h"

extern "C" {
bool __real_plat_exists(const char *name);
bool __wrap_plat_exists(const char *name);
}

namespace {

bool planted;

// The names the tests plant at are ASCII, the same bytes in code page 437
// and in UTF-8.
void plant(const char *kind, const char *name)
{
    constexpr char PLANTED[] = "planted\n";
    if (strcmp(kind, "file") == 0) {
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, PLANTED, sizeof PLANTED - 1);
            close(fd);
        }
    } else if (strncmp(kind, "hardlink:", 9) == 0) {
        link(kind + 9, name);
    } else if (strncmp(kind, "symlink:", 8) == 0) {
        symlink(kind + 8, name);
    } else if (strcmp(kind, "fifo") == 0) {
        mkfifo(name, 0644);
    } else if (strncmp(kind, "swapdir:", 8) == 0) {
        char moved[PATH_MAX], here[PATH_MAX];
        const char *target = strchr(kind + 8, ':');
        size_t n = target != nullptr ? static_cast<size_t>(target - (kind + 8)) : 0;
        if (n == 0 || n >= sizeof moved || getcwd(here, sizeof here) == nullptr)
            return;
        memcpy(moved, kind + 8, n);
        moved[n] = '\0';
        if (rename(here, moved) == 0)
            symlink(target + 1, here);
    }
}

} // namespace

bool __wrap_plat_exists(const char *name)
{
    bool exists = __real_plat_exists(name);
    const char *kind = getenv("SFX_TEST_PLANT");
    if (!exists && !planted && kind != nullptr) {
        planted = true;
        plant(kind, name);
    }
    return exists;
}
