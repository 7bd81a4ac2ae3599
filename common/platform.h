// The operating-system services the extractor relies on, and nothing more.
//
// Every file handle is a plain int. PLAT_NO_FILE (-1) is the one value that
// means "no open file": descriptor 0 is a perfectly good handle (it is what a
// process started with standard input closed gets for its first open), so it
// must never double as the "nothing open" marker. On Windows the int carries
// the kernel handle's value (kernel handles fit in 32 bits by design), and
// there PLAT_NO_FILE is 0: no kernel object ever has the handle 0 (NULL), no
// file call accepts it, and a stream that holds no file is then all zeros,
// storage the image need not carry (platform/win32_stub.ld).
//
// Positions and displacements are 64-bit so that archives above 4 GiB and
// walk positions beyond 2^32 work without wrapping.
//
// File names given to these calls are in the PC character set (code page
// 437, platform/cp437.h), as member names and the stored own name are: each
// layer turns them into the host's own form (UTF-8 on POSIX), so that a name
// is created, tested for and opened as the characters it shows.
//
// Four implementations exist: the POSIX one (platform/posix_*.cpp), the
// Win32 one (platform/win32_*.cpp) and the DOS one (platform/dos_*.cpp), all
// shipped, and the in-memory fake under tests/support. They are chosen at
// link time, and so the calls have plain C names (extern "C"): a test that
// wraps or replaces one names it as it stands here (-Wl,--wrap=plat_write),
// not by a compiler's encoding of its C++ type.
//
// The shipped Linux stub is a static program against musl, the same sources
// for every Linux target (x86-64, aarch64, armhf, armel, i386, ppc64el,
// s390x). It must run on Linux 3.2 and later, so it makes no system call
// newer than that, but for one made only past 2038 with a fallback. Those
// it makes, by Linux's names (x86-64; where aarch64 has only the newer
// form, that form in brackets; where the 32-bit targets armhf, armel and
// i386 take the 64-bit form, that form in braces):
//   start and end   exit_group (the start-up is our own,
//                   platform/posix_start.cpp)
//   memory          sysinfo (free memory), mmap {mmap2} (the buffers)
//   files           open [openat], close, read, write, lseek {_llseek},
//                   fstat {fstat64}, lstat [newfstatat] {lstat64},
//                   ftruncate, ioctl (FIONBIO), utimensat (2.6.22, the
//                   newest); on the 32-bit targets every open with
//                   O_LARGEFILE, and a date past 2038 through
//                   utimensat_time64 (5.1), on ENOSYS utimensat with the
//                   last second 32 bits hold
//   own file        open of /proc/self/exe and fstat; without /proc the
//                   answer is "cannot tell"
//   local time      stat [newfstatat] {stat64}, open, fstat, read, close
//                   of the zone file named by TZ or /etc/localtime; none
//                   found: UTC (platform/posix_localtime.cpp)
//   console, keys   write, open of /dev/tty, ioctl (terminal modes, input
//                   flush, standard output's process group), poll [ppoll],
//                   read
//   signals         rt_sigaction, rt_sigprocmask, getpid and kill (a signal
//                   passed on after the terminal is restored), rt_sigreturn
//                   (on armhf, armel and s390x the kernel's own return of a
//                   handler: sigreturn)
//   missing std fds open of /dev/null, dup2 [dup3]
// All but the end are made directly (platform/posix_sys.h), not through the
// C library's wrappers, which add fallbacks for older kernels and care for
// threads; the library makes exit_group.
// tests/e2e/target_test.cpp traces runs of each target's stub under qemu and
// holds every call to a list of calls known to be in Linux 3.2, per target.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int plat_handle;
typedef int64_t plat_pos;

#ifdef _WIN32
constexpr plat_handle PLAT_NO_FILE = 0;
#else
constexpr plat_handle PLAT_NO_FILE = -1;
#endif

extern "C" {

// Called once before anything else: console mode, signal dispositions.
void plat_init();

// Open an existing file read-only, binary, without waiting: a FIFO or a
// device of that name never blocks the call. PLAT_NO_FILE on failure. The
// stub calls it once, first, for its own file; the Windows layer takes the
// run's directory then, and finds and creates every member relative to it.
plat_handle plat_open_read(const char *name);

// False when a plain file name (no directory part, no control byte: the
// driver has refused those) cannot stand for a file of its own here: on
// Windows a device name (CON, NUL, COM1...), a name that ends in a dot or a
// space (the system would quietly drop them) or one of < > " | ? *; on DOS
// a name not of the 8.3 form, a device name or a character DOS does not
// allow (platform/dos_names.h). Names refused here are refused as files
// that cannot be created, before anything on disk is looked at.
bool plat_name_allowed(const char *name, unsigned len);

// True when the open file is the running program's own file: a file opened
// under the stored own name must not be another copy that happens to carry
// that name, nor a FIFO or a device. Anything but a regular file is never
// the program. Where the host cannot tell further (POSIX without /proc) it
// answers true for a regular file, as if the check were not there; on
// Windows the module's own path is always at hand, and a failure to look it
// up counts as another file; DOS gives the program's path from version 3 on,
// and without it the answer is true.
bool plat_is_own_file(plat_handle h);

// True when any directory entry of that name exists (a dangling link, a
// directory or an unreadable file all count): asking before an overwrite
// must not depend on being able to read the old file.
bool plat_exists(const char *name);

// Create a regular file for writing. Without `replace` it only creates: an
// entry that stands at the name (one that appeared after plat_exists said
// there was none included) makes it fail, untouched. With `replace` (the
// user agreed to an overwrite) an existing file is emptied instead. Refuses,
// returning PLAT_NO_FILE, rather than follow a symbolic link, open anything
// that is not a regular file, write a file whose permission bits grant write
// to nobody or that has more than one link (its other names would change
// too), or empty the file open behind `protect` (the archive being read);
// on Windows also a file that the name reaches only as its 8.3 alias.
plat_handle plat_create(const char *name, plat_handle protect, bool replace);

// Read up to n bytes; the count delivered, 0 at end of file or on error.
uint32_t plat_read(plat_handle h, void *buf, uint32_t n);
// Write n bytes; the count written (short or 0 on failure).
uint32_t plat_write(plat_handle h, const void *buf, uint32_t n);
// Move the position by d from the current one; returns the new position.
plat_pos plat_seek(plat_handle h, plat_pos d);
// Current position, without moving.
plat_pos plat_tell(plat_handle h);
// Current length of the file, without moving.
plat_pos plat_length(plat_handle h);
// Set the last-write time from DOS date and time words (local wall clock).
void plat_set_dos_time(plat_handle h, uint16_t dos_date, uint16_t dos_time);
void plat_close(plat_handle h);

// Console: standard output. Errors are ignored: a closed or broken standard
// output never stops a run.
void plat_con_write(const char *text, size_t n);
void plat_con_putc(char c);
// The platform's line end: a line feed on POSIX, carriage return and line
// feed on Windows. Every newline of a message is written through this.
void plat_con_newline();
void plat_con_flush();
// One byte shown as the glyph the PC screen drew for it, the control bytes
// included (0 as a blank): what a key is echoed as, so that no key can send
// a command to the terminal or a control byte into a log. Where standard
// output carries the page's bytes unchanged (redirected on Windows), a
// control byte is written as '?', as names show theirs, and 0 as a blank.
void plat_con_glyph(uint8_t c);

// One keystroke from the keyboard itself (the controlling terminal), never
// from standard input: no echo, no Enter. 0 for keys without a character
// and whenever no key can be read. `question` (n bytes of the page, no
// control byte) is what the caller has just written to standard output;
// when standard output is not the terminal the key is read from, the
// question, then the key's glyph and a line end, are written to that
// terminal as well, so that the person asked sees what is asked. After the
// run has been stopped and continued, the question is shown on the
// terminal again.
uint8_t plat_get_key(const char *question, size_t n);

// Free memory left to the program, clamped to 32 bits.
uint32_t plat_free_memory();
// Allocation that is never freed; nullptr on failure.
void *plat_alloc(size_t n);

// End the run, flushing standard output first.
[[noreturn]] void plat_exit(int status);

} // extern "C"
