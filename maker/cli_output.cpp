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

#include "common/format.h"
#include "driver/extract.h"
#include "maker/cli.h"
#include "maker/names.h"

namespace {

// Less the umask, as a linker's output: a private input packed under
// umask 077 must not become readable by all.
constexpr mode_t OUT_MODE = 0777;

mode_t current_umask()
{
    // The mask can only be read by setting one, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

void check_out_path(const std::string &out)
{
    struct stat st;
    // An empty OUT makes stat fail, so out.back() is reached only for a path with at least one
    // character.
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        cli_die(out + ": is a directory; OUT names the file to write (as " + out
                + (out.back() == '/' ? "" : "/") + "PKG.EXE)");
    const std::string dir = dir_name(out);
    // Only a missing or non-directory parent is refused here; other stat errors, such as EACCES,
    // pass without a message.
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
    // Judged by its size before it is read whole.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > UINT32_MAX)
        cli_die(path + ": not a stub: larger than 4 GiB");
    std::string why;
    if (!read_file(path, stub, &why)) {
        if (errno == ENOENT || errno == ENOTDIR)
            cli_die(path + ": stub not found (give one with --stub PATH)");
        cli_die(path + ": cannot read the stub: " + why);
    }
    *patch_at = find_patch_area(*stub);
    // A negative offset means that no single patch area was found, so there would be no one place
    // to patch.
    if (*patch_at < 0)
        cli_die(path + ": not a stub: it holds no single patch area");
    // The whole area must lie inside the search range, not just its start: the offset plus
    // PATCH_AREA_LEN may equal PATCH_SEARCH_LEN but not exceed it.
    if (*patch_at + static_cast<int64_t>(PATCH_AREA_LEN) > PATCH_SEARCH_LEN)
        cli_die(path + ": not a stub: its patch area lies beyond its first "
                + std::to_string(PATCH_SEARCH_LEN >> 20) + " MiB");
    // Checked again on the bytes actually read, because the file may have grown since the stat or
    // that stat may have failed.
    if (stub->size() > UINT32_MAX)
        cli_die(path + ": not a stub: larger than 4 GiB");
}

std::string self_name_for(const std::string &out)
{
    const std::string host = base_name(out);
    std::string name, why;
    if (!utf8_to_cp437(host, &name, &why))
        cli_die(out + ": '" + host + "' cannot be the name the stub opens itself under: " + why);
    // The limit counts converted bytes, not UTF-8 ones: eight times É plus ".EXE" is 20 bytes in
    // UTF-8 but 12 in code page 437, and so fits.
    if (name.size() > PATCH_NAME_MAX)
        cli_die(out + ": name too long: the stub stores at most 12 bytes (code page 437) of its own name, '"
                + host + "' has " + std::to_string(name.size()));
    if (!plain_file_name(name.c_str(), static_cast<unsigned>(name.size())))
        cli_die(out + ": '" + host + "' is not a plain file name");
    return name;
}

// The temporary file being written, for the signal handler and the exit: a
// run ended by a signal or by an error must not leave it behind.
static char temp_path[PATH_MAX];
// Nonzero only while temp_path names a file this run created. The signal handler reads it, hence
// the type.
static volatile sig_atomic_t temp_live;
static const int CLEANUP_SIGNALS[CLEANUP_SIGNAL_COUNT] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The dispositions found by output_begin, in the order of CLEANUP_SIGNALS; output_commit puts them
// back.
static struct sigaction saved_actions[CLEANUP_SIGNAL_COUNT];

// Bytes gathered before a write to OUT.
static constexpr size_t OUTPUT_BUFFER = 1 << 20;
// A spool's bytes kept in memory before they go to its scratch file: a
// member packed to less stays in memory.
static constexpr size_t SPOOL_MEMORY = 4 << 20;

// Restoring the default action and raising the signal again makes the process end by that signal,
// so its parent sees the true cause. The signal is blocked while its handler runs, so the raised
// one takes effect on return.
static void remove_temp_and_reraise(int sig)
{
    if (temp_live)
        unlink(temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void remove_temp_at_exit()
{
    if (temp_live)
        unlink(temp_path);
    temp_live = 0;
}

// Returns the mask that was in force before, which the caller hands to cleanup_signals_unblock;
// signals blocked earlier for other reasons thus stay blocked.
sigset_t cleanup_signals_block()
{
    sigset_t block, saved;
    sigemptyset(&block);
    for (int s : CLEANUP_SIGNALS)
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &saved);
    return saved;
}

void cleanup_signals_unblock(const sigset_t &saved)
{
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Stores the previous dispositions in *old, unless old is null, for cleanup_signals_restore to put
// back.
void cleanup_signals_catch(void (*handler)(int), struct sigaction (*old)[CLEANUP_SIGNAL_COUNT])
{
    struct sigaction on_sig = {};
    on_sig.sa_handler = handler;
    sigemptyset(&on_sig.sa_mask);
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++) {
        struct sigaction before;
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &before) != 0)
            continue;
        if (old != nullptr)
            (*old)[i] = before;
        // A signal ignored from the start, as SIGHUP is under nohup, stays ignored.
        if (before.sa_handler != SIG_IGN)
            sigaction(CLEANUP_SIGNALS[i], &on_sig, nullptr);
    }
}

void cleanup_signals_restore(const struct sigaction (&old)[CLEANUP_SIGNAL_COUNT])
{
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++)
        sigaction(CLEANUP_SIGNALS[i], &old[i], nullptr);
}

[[noreturn]] static void die_writing(const output_file &f)
{
    cli_die(f.out + ": cannot write: " + errno_text());
}

// The temporary file lies in OUT's own directory because rename cannot cross file systems:
// "pkg/A.EXE" gives "pkg/.A.EXE.XXXXXX". mkstemp replaces the six X's.
static std::string temp_pattern(const std::string &out)
{
    return dir_name(out) + "/." + base_name(out) + ".XXXXXX";
}

// Creates the temporary file that output_commit later renames to OUT. There is one temp_path and
// one set of saved actions for the process, so only one output can be open at a time.
void output_begin(output_file *f, const std::string &out)
{
    f->out = out;
    std::string tmp = temp_pattern(out);
    if (tmp.size() >= sizeof temp_path)
        cli_die(out + ": path too long");
    memcpy(temp_path, tmp.c_str(), tmp.size() + 1);
    static bool exit_hook = false;
    if (!exit_hook)
        atexit(remove_temp_at_exit);
    exit_hook = true;

    // A signal arriving after mkstemp creates the file but before temp_live is set would leave the
    // file behind, so the signals wait until both are done.
    const sigset_t saved = cleanup_signals_block();
    cleanup_signals_catch(remove_temp_and_reraise, &saved_actions);
    int fd = mkstemp(temp_path);
    // Kept because the calls that follow may change errno before the message is made.
    int create_errno = errno;
    temp_live = fd >= 0;
    cleanup_signals_unblock(saved);
    if (fd < 0) {
        errno = create_errno;
        cli_die(out + ": cannot create a file beside it: " + errno_text());
    }
    f->fd = fd;
    f->size = 0;
    f->pending.clear();
    f->pending.reserve(OUTPUT_BUFFER);
}

void output_flush(output_file *f)
{
    if (!write_all(f->fd, f->pending.data(), f->pending.size()))
        die_writing(*f);
    f->pending.clear();
}

// Keeps at most OUTPUT_BUFFER bytes pending. With 1,000,000 pending, another 100,000 would pass
// 1,048,576, so the old bytes are flushed and the new ones start an empty buffer. A piece as large
// as the buffer is written directly, after that flush, which keeps the order.
void output_put(output_file *f, const uint8_t *bytes, size_t n)
{
    if (f->pending.size() + n > OUTPUT_BUFFER) {
        output_flush(f);
        if (n >= OUTPUT_BUFFER) {
            if (!write_all(f->fd, bytes, n))
                die_writing(*f);
            f->size += n;
            return;
        }
    }
    f->pending.insert(f->pending.end(), bytes, bytes + n);
    f->size += n;
}

// Overwrites bytes already put, such as a reserved header. f->size stays as it is, and pwrite
// leaves the file position at the end for later appends.
void output_put_at(output_file *f, uint64_t at, const uint8_t *bytes, size_t n)
{
    // The bytes to replace may still be pending; flushed later, they would land on top of the new
    // ones.
    output_flush(f);
    if (!write_all(f->fd, bytes, n, static_cast<int64_t>(at)))
        die_writing(*f);
}

// Appends up to n bytes of from, starting at offset at, and returns how many were copied: fewer
// than n if the source ends early, UINT64_MAX if reading it fails. Failures to write OUT end the
// run instead.
uint64_t output_copy(output_file *f, int from, uint64_t at, uint64_t n)
{
    output_flush(f);
    loff_t in_at = static_cast<loff_t>(at);
    bool plain_copy = false;
    uint64_t left = n;
    // Where the kernel cannot copy between the two files, or stops short
    // (some file systems answer 0 for what they cannot copy), plain reads
    // and writes take over, and tell the file's true end.
    while (left > 0 && !plain_copy) {
        // The input offset is passed explicitly and advanced by the kernel, leaving from's own
        // position alone. The null output offset means f->fd's position is used and moved, which
        // is why pending bytes had to be flushed first.
        ssize_t c = copy_file_range(from, &in_at, f->fd, nullptr, left, 0);
        if (c < 0 && errno == EINTR)
            continue;
        if (c < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            plain_copy = true;
        else if (c < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
            die_writing(*f);
        else if (c < 0)
            return UINT64_MAX;
        else if (c == 0)
            plain_copy = true;
        else
            left -= static_cast<uint64_t>(c);
    }
    byte_vec buf(left > 0 ? OUTPUT_BUFFER : 0);
    while (left > 0) {
        // Continues where copy_file_range stopped, since in_at and left already account for what
        // it copied.
        ssize_t r = pread(from, buf.data(), left < buf.size() ? left : buf.size(), in_at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return UINT64_MAX;
        if (r == 0)
            break;
        if (!write_all(f->fd, buf.data(), static_cast<size_t>(r)))
            die_writing(*f);
        in_at += r;
        left -= static_cast<uint64_t>(r);
    }
    f->size += n - left;
    return n - left;
}

// Once memory reaches SPOOL_MEMORY, all of it moves to the scratch file, which is created on first
// need. Putting 3 MiB and then 2 MiB writes 5 MiB at offset 0, sets in_file to 5 MiB and empties
// mem.
void spool_put(spool *s, const output_file &f, const byte_vec &bytes)
{
    s->mem.insert(s->mem.end(), bytes.begin(), bytes.end());
    if (s->mem.size() < SPOOL_MEMORY)
        return;
    if (s->fd < 0)
        s->fd = output_scratch(f);
    if (!write_all(s->fd, s->mem.data(), s->mem.size(), static_cast<int64_t>(s->in_file)))
        cli_die(f.out + ": cannot write a scratch file beside it: " + errno_text());
    s->in_file += s->mem.size();
    s->mem.clear();
}

void spool_copy(output_file *f, const spool &s)
{
    // The scratch file holds the earlier bytes and mem the later ones, so the file is copied
    // first. While in_file is 0 there may be no descriptor at all.
    if (s.in_file > 0 && output_copy(f, s.fd, 0, s.in_file) != s.in_file) {
        if (errno == 0)
            errno = EIO; // the scratch file is shorter than what was put in it
        die_writing(*f);
    }
    output_put(f, s.mem);
}

void spool_close(spool *s)
{
    if (s->fd >= 0)
        close(s->fd);
    // Marks the spool as having no file, so a second close does nothing and a later spool_put
    // creates a new one.
    s->fd = -1;
    s->in_file = 0;
    s->mem.clear();
}

int output_scratch(const output_file &f)
{
    char path[PATH_MAX];
    std::string tmp = temp_pattern(f.out);
    // Fits because output_begin has already refused any OUT whose pattern, the same one, would not
    // fit in PATH_MAX bytes.
    memcpy(path, tmp.c_str(), tmp.size() + 1);
    // Unlinked at once, so that nothing is left behind whatever ends the
    // run; the signals wait for that.
    const sigset_t saved = cleanup_signals_block();
    int fd = mkstemp(path);
    int create_errno = errno;
    if (fd >= 0)
        unlink(path);
    cleanup_signals_unblock(saved);
    if (fd < 0) {
        errno = create_errno;
        cli_die(f.out + ": cannot create a scratch file beside it: " + errno_text());
    }
    return fd;
}

// Gives the finished file its final mode and name. Until the rename, whatever stood at OUT is
// untouched; after it, OUT is the complete new file.
void output_commit(output_file *f)
{
    output_flush(f);
    int fd = f->fd;
    f->fd = -1;
    // mkstemp creates the file for its owner alone, so the mode is widened only now: with umask
    // 022, 0777 becomes 0755.
    bool ok = fchmod(fd, OUT_MODE & ~current_umask()) == 0;
    int write_errno = errno;
    // The descriptor is closed even after a failed fchmod, but the first error is the one
    // reported. A close that fails also stops the rename, as it can reveal a late write error.
    if (close(fd) != 0 && ok) {
        ok = false;
        write_errno = errno;
    }
    if (ok && rename(temp_path, f->out.c_str()) != 0) {
        ok = false;
        write_errno = errno;
    }
    // The handlers are removed only after temp_live is cleared, with signals held back, so no
    // signal finds the two out of step.
    const sigset_t saved = cleanup_signals_block();
    if (!ok)
        unlink(temp_path);
    temp_live = 0;
    cleanup_signals_restore(saved_actions);
    cleanup_signals_unblock(saved);
    if (!ok) {
        errno = write_errno;
        cli_die(f->out + ": cannot write: " + errno_text());
    }
}
