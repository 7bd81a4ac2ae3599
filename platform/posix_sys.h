// The system calls whose C library wrappers carry more than the stub needs,
// made directly (through the library's syscall, which sets errno as the
// wrappers do). The wrappers add fallbacks for kernels older than the 3.2
// the stub requires (utimensat before 2.6.22, O_CLOEXEC before 2.6.23) and
// for descriptors opened with O_PATH, which the stub never makes; each
// would be in every self-extracting file.
//
// x86-64 has open, stat and lstat; aarch64 has only their *at forms, with
// the same effect. On both, the kernel's struct stat is the C library's.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

inline int sys_open(const char *path, int flags, mode_t mode = 0)
{
#ifdef SYS_open
    return static_cast<int>(syscall(SYS_open, path, flags, mode));
#else
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
#endif
}

inline int sys_fstat(int fd, struct stat *st) { return static_cast<int>(syscall(SYS_fstat, fd, st)); }

// stat when `follow`, else lstat.
inline int sys_stat(const char *path, struct stat *st, bool follow)
{
#ifdef SYS_lstat
    return static_cast<int>(syscall(follow ? SYS_stat : SYS_lstat, path, st));
#else
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW));
#endif
}

inline int sys_futimens(int fd, const struct timespec ts[2])
{
    return static_cast<int>(syscall(SYS_utimensat, fd, nullptr, ts, 0));
}

// A signal's disposition as the kernel holds it (x86-64 and aarch64 lay it
// out alike): handler, flags, return path, and the 64 signals blocked while
// the handler runs. Set and read through rt_sigaction directly, which the
// C library's sigaction only wraps with its bookkeeping for threads and
// the abort lock; platform/posix_signal.cpp.
struct sys_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

// sigaction's contract: 0, or -1 with errno set; `act` or `old` may be null.
int sys_set_signal(int sig, const sys_sigaction *act, sys_sigaction *old);
