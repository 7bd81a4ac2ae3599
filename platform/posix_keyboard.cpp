// One keystroke from the controlling terminal.
//
// The terminal is put into a raw mode for the wait (no echo, no line
// editing, no signal keys: Ctrl-C is a key like any other and simply
// declines) and put back on every way out, including a signal that arrives
// while the run waits.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
struct termios tty_saved;

const int WAIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_reraise(int sig)
{
    if (tty_fd >= 0)
        tcsetattr(tty_fd, TCSANOW, &tty_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

// 1 and the byte when one arrives within wait_ms (-1: no limit), else 0.
int read_byte(int fd, int wait_ms, uint8_t *out)
{
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        ssize_t n = read(fd, out, 1);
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

uint8_t plat_get_key()
{
    plat_con_flush();
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return KEY_NONE;
    struct termios raw;
    if (tcgetattr(fd, &tty_saved) != 0) {
        close(fd);
        return KEY_NONE;
    }
    raw = tty_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction on_sig = {}, old[sizeof WAIT_SIGNALS / sizeof WAIT_SIGNALS[0]];
    on_sig.sa_handler = restore_and_reraise;
    sigemptyset(&on_sig.sa_mask);
    tty_fd = fd;
    for (size_t i = 0; i < sizeof WAIT_SIGNALS / sizeof WAIT_SIGNALS[0]; i++) {
        // A signal the run was started to ignore (nohup, a background job)
        // stays ignored: catching it would let it end the run.
        sigaction(WAIT_SIGNALS[i], nullptr, &old[i]);
        if (old[i].sa_handler != SIG_IGN)
            sigaction(WAIT_SIGNALS[i], &on_sig, nullptr);
    }

    uint8_t key = KEY_NONE;
    if (tcsetattr(fd, TCSANOW, &raw) == 0)
        key = wait_key(fd);
    tcsetattr(fd, TCSANOW, &tty_saved);

    for (size_t i = 0; i < sizeof WAIT_SIGNALS / sizeof WAIT_SIGNALS[0]; i++)
        sigaction(WAIT_SIGNALS[i], &old[i], nullptr);
    tty_fd = -1;
    close(fd);
    return key;
}
