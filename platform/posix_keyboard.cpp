// One keystroke from the controlling terminal.
//
// The terminal is put into a raw mode for the wait: no echo and no line
// editing, but its signal keys keep working, so that a person can always
// stop the run. Ctrl-C and Ctrl-\ end it (at the question no output file is
// open, so nothing is left half written); Ctrl-Z suspends it. The terminal
// gets its own mode back on every way out of the wait, a suspension
// included, and the wait goes on in raw mode once the run is continued. A
// signal the run was started to ignore (nohup, a background job) stays
// ignored: catching it would let it act. Every other signal whose default
// action ends the process ends it at the question too, by that same signal
// (the exit status stays truthful), with the terminal restored first.
//
// The question is shown where the key is read: when standard output goes
// elsewhere (a log), the terminal gets the question and the answer as well.
// After a suspension the terminal shows the question again, since the shell
// has written over it.
//
// Input typed before the question was asked (keys pressed while members
// were being extracted) is discarded as the raw mode is set: only a key
// pressed after the question may answer it.
//
// System calls: open, close, ioctl (terminal modes, input flush, standard
// output's process group), poll, read, write, rt_sigaction, rt_sigprocmask,
// getpid and kill (the signal passed on to ourselves: one thread, so the
// process is the thread).
#include "common/platform.h"
#include "platform/cp437.h"
#include "platform/posix_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_ESC = 0x1B;
// Bytes of one escape sequence arrive together; a lone Escape is followed by
// silence. This is how long we listen for the rest of a sequence.
constexpr int SEQ_WAIT_MS = 40;
// No real key sequence is longer; the cap keeps a stream of junk finite.
constexpr int SEQ_MAX = 32;

volatile sig_atomic_t tty_fd = -1;
// Set while the terminal should be raw: a run continued after a suspension
// puts the raw mode back only then.
volatile sig_atomic_t tty_raw_wanted;
// on_continue is installed (SIGCONT was not ignored at start).
volatile sig_atomic_t cont_caught;
// Set by a continuation: the question is to be shown again.
volatile sig_atomic_t tty_reshow;
struct termios tty_saved, tty_raw;

// The question as the terminal shows it (UTF-8): a short name and a fixed
// text, well within this.
constexpr size_t QUESTION_SHOWN_MAX = 128;
char tty_question[QUESTION_SHOWN_MAX];
size_t tty_question_len;

// The signals the kernel numbers, 1 to 64, and those of them whose default
// action does not end the process (or that cannot be caught): all others
// end the run with the terminal restored. Ctrl-Z's SIGTSTP has a handler of
// its own.
constexpr int SIGNAL_LAST = 64;
constexpr uint64_t NOT_ENDING = (uint64_t{1} << (SIGKILL - 1)) | (uint64_t{1} << (SIGSTOP - 1))
    | (uint64_t{1} << (SIGCHLD - 1)) | (uint64_t{1} << (SIGCONT - 1)) | (uint64_t{1} << (SIGURG - 1))
    | (uint64_t{1} << (SIGWINCH - 1)) | (uint64_t{1} << (SIGTSTP - 1)) | (uint64_t{1} << (SIGTTIN - 1))
    | (uint64_t{1} << (SIGTTOU - 1));

void restore_and_reraise(int sig)
{
    if (tty_fd >= 0)
        sys_ioctl(tty_fd, TCSETS, &tty_saved);
    sys_sigaction dfl = {};
    dfl.handler = SIG_DFL;
    sys_set_signal(sig, &dfl, nullptr);
    sys_raise(sig);
}

// Discards what was typed, then sets the raw mode: in this order, so that
// a key pressed once the mode shows raw is never discarded.
bool enter_raw(int fd)
{
    sys_ioctl_value(fd, TCFLSH, TCIFLUSH);
    return sys_ioctl(fd, TCSETS, &tty_raw) == 0;
}

void on_suspend(int)
{
    int saved_errno = errno;
    if (tty_fd >= 0)
        sys_ioctl(tty_fd, TCSETS, &tty_saved);
    // Stop as the signal's default action would, here and now.
    sys_sigaction dfl = {}, ours;
    dfl.handler = SIG_DFL;
    sys_set_signal(SIGTSTP, &dfl, &ours);
    uint64_t tstp = sys_signal_bit(SIGTSTP), old;
    sys_signal_mask(SIG_UNBLOCK, &tstp, &old);
    sys_raise(SIGTSTP);
    // Continued: the raw mode comes back through on_continue, or here when
    // that is not installed.
    if (!cont_caught && tty_fd >= 0 && tty_raw_wanted)
        enter_raw(tty_fd);
    tty_reshow = 1;
    sys_signal_mask(SIG_SETMASK, &old, nullptr);
    sys_set_signal(SIGTSTP, &ours, nullptr);
    errno = saved_errno;
}

void on_continue(int)
{
    int saved_errno = errno;
    if (tty_fd >= 0 && tty_raw_wanted)
        enter_raw(tty_fd);
    // Stopped some other way (SIGSTOP) and continued: the shell has
    // written over the question all the same.
    tty_reshow = 1;
    errno = saved_errno;
}

// The handlers of the wait, each installed unless its signal is ignored.
struct wait_handlers {
    sys_sigaction old_end[SIGNAL_LAST];
    sys_sigaction old_tstp, old_cont;
};

// True when installed.
bool install(int sig, void (*handler)(int), sys_sigaction *old)
{
    if (sys_set_signal(sig, nullptr, old) != 0)
        *old = {};
    if (old->handler == SIG_IGN)
        return false;
    sys_sigaction on = {};
    on.handler = handler;
    return sys_set_signal(sig, &on, nullptr) == 0;
}

void install_handlers(wait_handlers *w)
{
    for (int sig = 1; sig <= SIGNAL_LAST; sig++)
        if ((NOT_ENDING & sys_signal_bit(sig)) == 0)
            install(sig, restore_and_reraise, &w->old_end[sig - 1]);
    cont_caught = install(SIGCONT, on_continue, &w->old_cont);
    install(SIGTSTP, on_suspend, &w->old_tstp);
}

void restore_handlers(const wait_handlers &w)
{
    for (int sig = 1; sig <= SIGNAL_LAST; sig++)
        if ((NOT_ENDING & sys_signal_bit(sig)) == 0)
            sys_set_signal(sig, &w.old_end[sig - 1], nullptr);
    sys_set_signal(SIGTSTP, &w.old_tstp, nullptr);
    sys_set_signal(SIGCONT, &w.old_cont, nullptr);
}

// 1 and the byte when one arrives within wait_ms (-1: no limit), else 0.
int read_byte(int fd, int wait_ms, uint8_t *out)
{
    for (;;) {
        if (tty_reshow) {
            tty_reshow = 0;
            sys_write_all(fd, tty_question, tty_question_len);
        }
        struct pollfd p = {fd, POLLIN, 0};
        int r = sys_poll1(&p, wait_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        long n = sys_read(fd, out, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 ? 1 : 0;
    }
}

// The rest of an escape sequence, swallowed so that it cannot answer the
// next question. CSI (ESC [) ends with a byte from 0x40 to 0x7E; SS3 (ESC O)
// carries one more byte; anything else (Alt+key) is just the one byte.
void swallow_sequence(int fd, uint8_t second)
{
    uint8_t c;
    if (second == 'O') {
        read_byte(fd, SEQ_WAIT_MS, &c);
        return;
    }
    if (second != '[')
        return;
    for (int i = 0; i < SEQ_MAX; i++) {
        if (!read_byte(fd, SEQ_WAIT_MS, &c) || (c >= 0x40 && c <= 0x7E))
            return;
    }
}

uint8_t wait_key(int fd)
{
    uint8_t c;
    if (!read_byte(fd, -1, &c))
        return KEY_NONE;
    if (c == KEY_ESC) {
        uint8_t second;
        if (!read_byte(fd, SEQ_WAIT_MS, &second))
            return KEY_ESC;
        swallow_sequence(fd, second);
        return KEY_NONE;
    }
    // A character of several UTF-8 bytes is one key; its trailing bytes
    // must not be taken for the next answer.
    if (c >= 0xC0) {
        uint8_t more;
        while (read_byte(fd, 0, &more) && (more & 0xC0) == 0x80) {
        }
    }
    return c;
}

} // namespace

uint8_t plat_get_key(const char *question, size_t n)
{
    plat_con_flush();
    int fd = sys_open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return KEY_NONE;
    if (sys_ioctl(fd, TCGETS, &tty_saved) != 0) {
        sys_close(fd);
        return KEY_NONE;
    }
    tty_raw = tty_saved;
    // ISIG stays as the terminal has it: its signal keys keep working.
    tty_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    tty_raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    tty_raw.c_cc[VMIN] = 1;
    tty_raw.c_cc[VTIME] = 0;

    size_t used = 0;
    for (size_t i = 0; i < n && used <= sizeof tty_question - CP437_UTF8_MAX; i++)
        used += cp437_put_utf8(static_cast<uint8_t>(question[i]), tty_question + used);
    tty_question_len = used;
    // Standard output is this terminal when it is our controlling terminal:
    // only then does the query of its process group succeed.
    pid_t pgrp;
    const bool elsewhere = sys_ioctl(STDOUT_FILENO, TIOCGPGRP, &pgrp) != 0;
    if (elsewhere)
        sys_write_all(fd, tty_question, used);
    tty_reshow = 0;

    wait_handlers handlers;
    tty_fd = fd;
    install_handlers(&handlers);

    tty_raw_wanted = 1;
    uint8_t key = KEY_NONE;
    if (enter_raw(fd))
        key = wait_key(fd);
    tty_raw_wanted = 0;
    sys_ioctl(fd, TCSETS, &tty_saved);
    if (elsewhere) {
        char echo[CP437_UTF8_MAX + 1];
        size_t k = cp437_put_glyph_utf8(key, echo);
        echo[k++] = '\n';
        sys_write_all(fd, echo, k);
    }

    restore_handlers(handlers);
    tty_fd = -1;
    sys_close(fd);
    return key;
}
