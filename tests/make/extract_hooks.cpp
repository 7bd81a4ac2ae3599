// Linked into sfxmake_hooked, a copy of sfxmake whose calls to look at a
// name and to rename onto one are wrapped (-Wl,--wrap=fstatat and the
// renames): what another process, or the user, might do at the worst
// moment of an extract, on cue from the environment.
//
//   SFXMAKE_HOOK_PLANT=KIND:NAME   just after the first look at NAME in DIR,
//       an entry of KIND appears there: "file" (a file of its own),
//       "hardlink" (a second name of SFXMAKE_HOOK_OUTSIDE), "symlink" (a
//       link to SFXMAKE_HOOK_OUTSIDE), "fifo"; or "swapdir": DIR (the path
//       SFXMAKE_HOOK_DIR) is renamed to DIR.moved and a symbolic link to
//       SFXMAKE_HOOK_OUTSIDE, a directory, put in its place.
//   SFXMAKE_HOOK_SIGNAL=SIG:NAME   the signal numbered SIG is raised just
//       before a complete temporary file is to take NAME (a member's, or
//       the base name of create's OUT).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

extern "C" {
int __real_fstatat(int dir_fd, const char *name, struct stat *st, int flags);
int __real_renameat(int from_dir, const char *from, int to_dir, const char *to);
int __real_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
int __real_rename(const char *from, const char *to);
}

namespace {

bool planted;

// "KIND:NAME" split; false when the variable is not set for this name.
bool cue_for(const char *variable, const char *name, std::string *kind)
{
    const char *cue = getenv(variable);
    const char *colon = cue != nullptr ? strchr(cue, ':') : nullptr;
    if (colon == nullptr || strcmp(colon + 1, name) != 0)
        return false;
    kind->assign(cue, static_cast<size_t>(colon - cue));
    return true;
}

void plant(int dir_fd, const char *name, const std::string &kind)
{
    const char *outside = getenv("SFXMAKE_HOOK_OUTSIDE");
    bool ok = false;
    if (kind == "file") {
        int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ok = fd >= 0 && write(fd, "planted", 7) == 7;
        if (fd >= 0)
            close(fd);
    } else if (kind == "hardlink") {
        ok = linkat(AT_FDCWD, outside, dir_fd, name, 0) == 0;
    } else if (kind == "symlink") {
        ok = symlinkat(outside, dir_fd, name) == 0;
    } else if (kind == "fifo") {
        ok = mkfifoat(dir_fd, name, 0644) == 0;
    } else if (kind == "swapdir") {
        const std::string dir = getenv("SFXMAKE_HOOK_DIR");
        ok = rename(dir.c_str(), (dir + ".moved").c_str()) == 0 && symlink(outside, dir.c_str()) == 0;
    }
    if (!ok) {
        fprintf(stderr, "hook: could not plant %s at %s\n", kind.c_str(), name);
        _exit(99);
    }
}

void before_rename(const char *to)
{
    std::string sig;
    if (cue_for("SFXMAKE_HOOK_SIGNAL", to, &sig))
        raise(atoi(sig.c_str()));
}

} // namespace

extern "C" int __wrap_fstatat(int dir_fd, const char *name, struct stat *st, int flags)
{
    int r = __real_fstatat(dir_fd, name, st, flags);
    std::string kind;
    if (!planted && cue_for("SFXMAKE_HOOK_PLANT", name, &kind)) {
        planted = true;
        plant(dir_fd, name, kind);
    }
    return r;
}

extern "C" int __wrap_renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    before_rename(to);
    return __real_renameat(from_dir, from, to_dir, to);
}

extern "C" int __wrap_rename(const char *from, const char *to)
{
    const char *slash = strrchr(to, '/');
    before_rename(slash != nullptr ? slash + 1 : to);
    return __real_rename(from, to);
}

extern "C" int __wrap_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    before_rename(to);
    return __real_renameat2(from_dir, from, to_dir, to, flags);
}
