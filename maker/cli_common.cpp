// What sfxmake's subcommands share: error exits, console text, reading
// files, the stub, the output written whole or not at all, the status line.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "driver/archive.h"
#include "driver/console.h"
#include "driver/extract.h"
#include "driver/patch_area.h"
#include "maker/cli.h"
#include "maker/names.h"
#include "platform/platform.h"
#include "platform/posix_host.h"

namespace {

constexpr size_t READ_CHUNK = 1 << 16;
// mkstemp creates its file for the owner alone, so write_output has to set this mode before the
// rename.
constexpr mode_t OUT_MODE = 0755;

} // namespace

// Ending the status line first keeps the message off a half-drawn line. Later status_advance calls
// then draw nothing until the next status_begin.
void cli_warn(const std::string &message)
{
    status_end();
    fprintf(stderr, "sfxmake: %s\n", message.c_str());
}

void cli_die(const std::string &message)
{
    cli_warn(message);
    plat_exit(EXIT_TROUBLE);
}

void cli_usage_error(const std::string &command, const std::string &message)
{
    cli_warn(message);
    fprintf(stderr, "Try 'sfxmake %s%s--help'.\n", command.c_str(), command.empty() ? "" : " ");
    plat_exit(EXIT_TROUBLE);
}

// Options and operands may be mixed in any order until "--", after which each word is an operand.
// Repeated options are all kept, in the order given. Help is only flagged here, and parsing goes
// on, so a later bad option still ends in a usage error.
parsed_command parse_command(const std::string &command, const arg_list &args,
                             const std::vector<option_def> &known)
{
    parsed_command pc;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        if (options_end || a.size() < 2 || a[0] != '-') {
            pc.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (is_help(a)) {
            pc.help = true;
            continue;
        }
        size_t eq = a.find('=');
        std::string word = a.compare(0, 2, "--") == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
        const option_def *def = nullptr;
        for (const option_def &d : known)
            if ((d.short_name != nullptr && word == d.short_name) || word == d.long_name)
                def = &d;
        if (def == nullptr)
            cli_usage_error(command, "unknown option '" + a + "'");
        std::string value;
        // A shorter word means an '=' was split off. "--x=" therefore counts as giving a value, an
        // empty one, and does not take the next word.
        if (word.size() < a.size()) {
            if (!def->has_value)
                cli_usage_error(command, "option '" + word + "' takes no value");
            value = a.substr(eq + 1);
        } else if (def->has_value) {
            if (i + 1 >= args.size())
                cli_usage_error(command, "option '" + a + "' needs a value");
            // The next word is taken as it stands, even if it starts with a dash, and the loop
            // steps past it.
            value = args[++i];
        }
        pc.options.emplace_back(def->long_name, value);
    }
    return pc;
}

std::string option_value(const parsed_command &pc, const char *long_name)
{
    // An option that was not given and one given an empty value both yield an empty string;
    // has_option tells them apart.
    std::string value;
    for (const auto &o : pc.options)
        if (o.first == long_name)
            value = o.second;
    return value;
}

bool has_option(const parsed_command &pc, const char *long_name)
{
    for (const auto &o : pc.options)
        if (o.first == long_name)
            return true;
    return false;
}

void con_printf(const char *format, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, format);
    // vsnprintf returns the length the full text needs, without its terminator: 255 bytes still
    // fit in small, 256 take the second pass below.
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        posix_con_write_utf8(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it must be started afresh.
    va_start(ap, format);
    vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    posix_con_write_utf8(big.data(), static_cast<size_t>(n));
}

void con_name(const char *name, unsigned width)
{
    // The name field may fill all ARC_NAME_LEN bytes without a terminator, hence strnlen. A name
    // longer than width is not cut; it just gets no padding.
    unsigned len = static_cast<unsigned>(strnlen(name, ARC_NAME_LEN));
    say_name(name, ARC_NAME_LEN);
    for (; len < width; len++)
        say_char(' ');
}

std::string errno_text()
{
    return strerror(errno);
}

// On failure *why holds the text and errno still holds the cause, which load_stub uses to tell a
// missing file from an unreadable one.
bool read_file(const std::string &path, byte_vec *out, std::string *why)
{
    // Non-blocking, so that a FIFO given as input is refused below instead
    // of waiting for a writer forever.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = errno_text();
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the cause is kept across it.
        int e = errno;
        *why = errno_text();
        close(fd);
        errno = e;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        close(fd);
        // fstat succeeded, so errno has to be set by hand for the caller.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    out->clear();
    // The size is only a hint for the allocation. The loop reads to end of file, so a file that
    // changes length meanwhile is still read to its actual end.
    out->reserve(static_cast<size_t>(st.st_size));
    std::vector<uint8_t> chunk(READ_CHUNK);
    for (;;) {
        ssize_t r = read(fd, chunk.data(), chunk.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            int e = errno;
            *why = errno_text();
            close(fd);
            errno = e;
            return false;
        }
        if (r == 0)
            break;
        out->insert(out->end(), chunk.data(), chunk.data() + r);
    }
    close(fd);
    return true;
}

std::string base_name(const std::string &path)
{
    // "a/b" gives "b", and "a/" gives an empty name.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/x" must give "/", since cutting at the slash would leave an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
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
    if (stub->size() > UINT32_MAX)
        cli_die(path + ": not a stub: larger than 4 GiB");
}

std::string self_name_for(const std::string &out)
{
    const std::string host = base_name(out);
    std::string name, why;
    if (!utf8_to_cp437(host, &name, &why))
        cli_die(out + ": '" + host + "' cannot be the name the stub opens itself under: " + why);
    // The limit applies to the converted bytes, one per character in code page 437, not to the
    // UTF-8 length of the path.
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
// Written in the normal flow and read in the handler, which is what volatile sig_atomic_t is for.
static volatile sig_atomic_t temp_live;
static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static constexpr size_t CLEANUP_SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// Calls only functions that are allowed inside a signal handler. Restoring the default action and
// raising the signal again lets the parent process see that the signal ended the run.
static void remove_temp_and_reraise(int sig)
{
    if (temp_live)
        unlink(temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

// write may accept only part of the data, so the loop goes on from what was taken. On false, errno
// holds the cause.
static bool write_all(int fd, const byte_vec &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        // A write that takes nothing sets no errno and would loop forever, so it is reported as a
        // full disk.
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Stub and archive go into a temporary file that is renamed over the output at the end. Until then
// an existing output stays untouched, and on failure the temporary file is removed.
void write_output(const std::string &out, const byte_vec &stub, const byte_vec &archive)
{
    // It lies in the output's own directory because rename cannot cross file systems: "bin/a.exe"
    // gives "bin/.a.exe.XXXXXX".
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
    // Saved at once, because the sigprocmask call below may change errno before the failure is
    // reported.
    int create_errno = errno;
    temp_live = fd >= 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        errno = create_errno;
        cli_die(out + ": cannot create a file beside it: " + errno_text());
    }

    // The chain stops at the first failure, so errno, read right after it, belongs to that step.
    bool ok = write_all(fd, stub) && write_all(fd, archive) && fchmod(fd, OUT_MODE) == 0;
    int write_errno = errno;
    // close can report a delayed write error, so it counts as a failure too, but an earlier error
    // keeps precedence.
    if (close(fd) != 0 && ok) {
        ok = false;
        write_errno = errno;
    }
    if (ok && rename(temp_path, out.c_str()) != 0) {
        ok = false;
        write_errno = errno;
    }
    // Blocked again so that the flag and the handlers change together. A signal arriving here
    // waits until the previous handlers are back.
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

// ---- The status line ----------------------------------------------------

namespace {

// A fifth of a second.
constexpr int64_t STATUS_REDRAW_NS = 200 * 1000 * 1000;
constexpr size_t STATUS_LABEL_MAX = 48;

struct status_state {
    bool shown;        // this piece of work is drawn
    std::string label; // printable ASCII only
    uint64_t total;
    uint64_t done;
    int percent;       // last percentage drawn, -1 before the first
    // draw needs this to know how many old columns to blank, and status_end to erase the line.
    size_t drawn;      // columns the line occupies on the terminal
    int64_t last_ns;
};

status_state status = {false, "", 0, 0, -1, 0, 0};

// The monotonic clock keeps redraw intervals right when the system time is changed.
int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A failed write is dropped silently, since progress display must not stop the work.
void err_write(const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(STDERR_FILENO, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += static_cast<size_t>(w);
    }
}

// Every byte one column: anything outside printable ASCII (a member name
// may hold control or PC character set bytes) is shown as '?'.
std::string printable(const std::string &s)
{
    std::string out = s.substr(0, STATUS_LABEL_MAX);
    for (char &c : out)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return out;
}

// The text, blanks over what is left of a longer earlier text, and
// backspaces back to where the line starts.
void draw()
{
    char pct[16];
    // Padded to three digits, so the text keeps its width as the number grows from 7 to 100.
    snprintf(pct, sizeof pct, " %3d%%", status.percent);
    std::string text = status.label + pct;
    size_t width = text.size() > status.drawn ? text.size() : status.drawn;
    // If 20 columns were drawn and the new text has 15, this writes 15 characters, 5 blanks and 20
    // backspaces.
    std::string out = text + std::string(width - text.size(), ' ') + std::string(width, '\b');
    err_write(out);
    status.drawn = text.size();
    status.last_ns = now_ns();
}

} // namespace

void status_begin(const std::string &label, uint64_t total)
{
    status_end();
    // For small work, or when standard error is not a terminal, shown stays false and the other
    // status calls return at once.
    status.shown = total >= STATUS_MIN_BYTES && isatty(STDERR_FILENO) == 1;
    status.label = printable(label);
    status.total = total;
    status.done = 0;
    status.percent = 0;
    if (status.shown)
        draw();
}

void status_advance(uint64_t done)
{
    if (!status.shown)
        return;
    // Capped at the total, so the percentage cannot pass 100.
    status.done = done < status.total ? done : status.total;
    int percent = static_cast<int>(status.done * 100 / status.total);
    // The percentage is compared first, which spares a clock call. A change that comes too soon is
    // not stored, so a later call can still draw it.
    if (percent == status.percent || now_ns() - status.last_ns < STATUS_REDRAW_NS)
        return;
    status.percent = percent;
    draw();
}

void status_relabel(const std::string &label)
{
    if (!status.shown)
        return;
    status.label = printable(label);
    // Redrawn at once, without waiting for the interval, so the new label shows even if the
    // percentage stands still.
    draw();
}

void status_end()
{
    if (!status.shown)
        return;
    // Blanks exactly the columns drawn and steps back, so the next output starts where the line
    // began.
    err_write(std::string(status.drawn, ' ') + std::string(status.drawn, '\b'));
    status.shown = false;
    status.drawn = 0;
}
