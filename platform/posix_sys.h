// The system calls whose C library wrappers carry more than the stub needs,
// made directly (sys_call, which sets errno as the wrappers do;
// platform/posix_sys.cpp). The wrappers add fallbacks for kernels older
// than the 3.2 the stub requires (utimensat before 2.6.22, O_CLOEXEC before
// 2.6.23) and for descriptors opened with O_PATH, which the stub never
// makes; each would be in every self-extracting file.
//
// x86-64, ppc64el and s390x have open, stat and lstat; aarch64 has only
// their *at forms, with the same effect. On the 64-bit targets the kernel's
// struct stat is the C library's. The 32-bit ones (armhf, armel, i386) take
// their 64-bit forms instead, whose results the C library's 64-bit-time
// struct stat does not match: fstat64, stat64 and lstat64 into the kernel's
// own record, converted; _llseek for positions past 2 GiB; O_LARGEFILE on
// every open (without it a file past 2 GiB cannot be opened at all); mmap2;
// and utimensat with 32-bit times, utimensat_time64 past 2038.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// One system call with the arguments it takes (each as a long): its
// result, or -1 with errno set.
extern "C" long sys_call(long n, ...);

// Each argument of sys_call as a whole register (sys_ptr for addresses):
// a variable argument list would otherwise leave the upper half of an int
// as it happens to be.
inline long sys_ptr(const void *p) { return reinterpret_cast<long>(p); }
inline long sys_arg(long v) { return v; }

// A target whose addresses and longs are 32 bits (armhf, armel, i386).
#if __SIZEOF_POINTER__ == 4
#define SFX_SYS_32BIT 1
// Added to every open: a 64-bit kernel implies it.
constexpr int SYS_OPEN_LARGE = O_LARGEFILE;
#else
#define SFX_SYS_32BIT 0
constexpr int SYS_OPEN_LARGE = 0;
#endif

inline int sys_open(const char *path, int flags, mode_t mode = 0)
{
#ifdef SYS_open
    return static_cast<int>(sys_call(sys_arg(SYS_open), sys_ptr(path), sys_arg(flags | SYS_OPEN_LARGE), sys_arg(mode)));
#else
    return static_cast<int>(sys_call(sys_arg(SYS_openat), sys_arg(AT_FDCWD), sys_ptr(path),
                                     sys_arg(flags | SYS_OPEN_LARGE), sys_arg(mode)));
#endif
}

#if SFX_SYS_32BIT
// fstat and stat (lstat unless `follow`) through the kernel's 64-bit
// record, of which the stub reads device, inode, mode, link count and size
// (platform/posix_sys.cpp).
int sys_fstat(int fd, struct stat *st);
int sys_stat(const char *path, struct stat *st, bool follow);
// Both times from ts[0] and ts[1]; seconds outside 32 bits through
// utimensat_time64 (Linux 5.1), and on an older kernel the last second
// 32 bits hold (2038-01-19 03:14:07 UTC).
int sys_futimens(int fd, const struct timespec ts[2]);
#else
inline int sys_fstat(int fd, struct stat *st)
{
    return static_cast<int>(sys_call(sys_arg(SYS_fstat), sys_arg(fd), sys_ptr(st)));
}

// stat when `follow`, else lstat.
inline int sys_stat(const char *path, struct stat *st, bool follow)
{
#ifdef SYS_lstat
    return static_cast<int>(sys_call(sys_arg(follow ? SYS_stat : SYS_lstat), sys_ptr(path), sys_ptr(st)));
#else
    return static_cast<int>(sys_call(sys_arg(SYS_newfstatat), sys_arg(AT_FDCWD), sys_ptr(path), sys_ptr(st),
                                     sys_arg(follow ? 0 : AT_SYMLINK_NOFOLLOW)));
#endif
}

inline int sys_futimens(int fd, const struct timespec ts[2])
{
    return static_cast<int>(sys_call(sys_arg(SYS_utimensat), sys_arg(fd), sys_arg(0L), sys_ptr(ts), sys_arg(0L)));
}
#endif

// The plain calls go the same way: the library's wrappers for them are
// cancellation points for threads, which the stub has none of.
inline long sys_read(int fd, void *buf, size_t n)
{
    return sys_call(sys_arg(SYS_read), sys_arg(fd), sys_ptr(buf), sys_arg(static_cast<long>(n)));
}

inline long sys_write(int fd, const void *buf, size_t n)
{
    return sys_call(sys_arg(SYS_write), sys_arg(fd), sys_ptr(buf), sys_arg(static_cast<long>(n)));
}

inline int64_t sys_lseek(int fd, int64_t offset, int whence)
{
#if SFX_SYS_32BIT
    // The offset in two halves, the new position stored.
    int64_t at;
    const auto u = static_cast<uint64_t>(offset);
    if (sys_call(sys_arg(SYS__llseek), sys_arg(fd), sys_arg(static_cast<long>(u >> 32)),
                 sys_arg(static_cast<long>(u & UINT32_MAX)), sys_ptr(&at), sys_arg(whence))
        != 0)
        return -1;
    return at;
#else
    return sys_call(sys_arg(SYS_lseek), sys_arg(fd), sys_arg(static_cast<long>(offset)), sys_arg(whence));
#endif
}

// The stub only ever empties a file: a length of 0 fits every target's long.
inline int sys_ftruncate(int fd, int64_t length)
{
    return static_cast<int>(sys_call(sys_arg(SYS_ftruncate), sys_arg(fd), sys_arg(static_cast<long>(length))));
}

// Every byte of the buffer, the write retried after a signal: the one
// write loop of the layer, files' and console's alike. Less than n when a
// write failed or wrote nothing (errno tells why after a failure) and the
// rest was given up.
size_t sys_write_all(int fd, const char *p, size_t n);

// The terminal's modes, its input flush, its process group and FIONBIO:
// the library's wrappers of these (tcgetattr, tcsetattr, tcflush) only add
// a translation table for other processors' request numbers. The kernel's
// struct termios is the first part of the library's.
inline int sys_ioctl(int fd, unsigned long request, void *arg)
{
    return static_cast<int>(sys_call(sys_arg(SYS_ioctl), sys_arg(fd), sys_arg(static_cast<long>(request)), sys_ptr(arg)));
}

inline int sys_ioctl_value(int fd, unsigned long request, long arg)
{
    return static_cast<int>(sys_call(sys_arg(SYS_ioctl), sys_arg(fd), sys_arg(static_cast<long>(request)), sys_arg(arg)));
}

// One descriptor waited on for up to ms milliseconds (-1: no limit).
// aarch64 has only ppoll, which takes the limit as a time span.
inline int sys_poll1(struct pollfd *p, int ms)
{
#ifdef SYS_poll
    return static_cast<int>(sys_call(sys_arg(SYS_poll), sys_ptr(p), sys_arg(1), sys_arg(ms)));
#else
    struct timespec limit = {ms / 1000, (ms % 1000) * 1000000L};
    return static_cast<int>(
        sys_call(sys_arg(SYS_ppoll), sys_ptr(p), sys_arg(1), sys_ptr(ms < 0 ? nullptr : &limit), sys_ptr(nullptr), sys_arg(0)));
#endif
}

// dup2 for two different descriptors; aarch64 has only dup3, the same then.
inline int sys_dup2(int from, int to)
{
#ifdef SYS_dup2
    return static_cast<int>(sys_call(sys_arg(SYS_dup2), sys_arg(from), sys_arg(to)));
#else
    return static_cast<int>(sys_call(sys_arg(SYS_dup3), sys_arg(from), sys_arg(to), sys_arg(0)));
#endif
}

// The descriptor is released even when the call is interrupted (Linux).
inline void sys_close(int fd) { sys_call(sys_arg(SYS_close), sys_arg(fd)); }

// The signal sent to ourselves: one thread, so the process is the thread.
inline void sys_raise(int sig) { sys_call(sys_arg(SYS_kill), sys_call(sys_arg(SYS_getpid)), sys_arg(sig)); }

inline int sys_sysinfo(struct sysinfo *si) { return static_cast<int>(sys_call(sys_arg(SYS_sysinfo), sys_ptr(si))); }

// A signal's disposition as the kernel holds it (every target lays it out
// alike): handler, flags, return path, and the 64 signals blocked while
// the handler runs, as longs (on 32-bit ARM a 64-bit field would stand 4
// bytes further on). Set and read through rt_sigaction directly, which the
// C library's sigaction only wraps with its bookkeeping for threads and
// the abort lock.
constexpr size_t SYS_SIGSET_BYTES = 8;
struct sys_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[SYS_SIGSET_BYTES / sizeof(unsigned long)];
};

// sigaction's contract: 0, or -1 with errno set; `act` or `old` may be null.
int sys_set_signal(int sig, const sys_sigaction *act, sys_sigaction *old);

// A signal's bit in the kernel's set of 64.
inline uint64_t sys_signal_bit(int sig) { return uint64_t{1} << (sig - 1); }

// sigprocmask over the kernel's set; `set` or `old` may be null. As the
// 32-bit targets are little-endian, the 64-bit set is the kernel's two
// longs there too.
inline void sys_signal_mask(int how, const uint64_t *set, uint64_t *old)
{
    sys_call(sys_arg(SYS_rt_sigprocmask), sys_arg(how), sys_ptr(set), sys_ptr(old),
             sys_arg(static_cast<long>(sizeof *set)));
}
#if SFX_SYS_32BIT
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a 64-bit signal set is two longs, lowest first");
#endif
