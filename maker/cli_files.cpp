// Reading sfxmake's input files whole, writing a buffer whole, and the
// parts of a path.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maker/cli.h"

namespace {

constexpr size_t READ_CHUNK = 1 << 16;

} // namespace

// Reads errno at the moment of the call, so it has to run before any other call that might
// overwrite errno.
std::string errno_text()
{
    return strerror(errno);
}

std::string plural(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Returns a descriptor the caller must close, or -1 with the reason in *why. On success *st
// describes the opened file itself, since fstat works on the descriptor and not on the path.
int open_regular(const std::string &path, struct stat *st, std::string *why)
{
    // Non-blocking, so that a FIFO given as input is refused below instead
    // of waiting for a writer forever.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = errno_text();
        return -1;
    }
    if (fstat(fd, st) != 0) {
        int e = errno;
        *why = errno_text();
        close(fd);
        // close may overwrite errno, and callers such as load_stub choose their message by it.
        errno = e;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        *why = S_ISDIR(st->st_mode) ? "is a directory" : "not a regular file";
        close(fd);
        // No system call failed here, so errno is set by hand to keep the rule that a -1 comes
        // with a matching errno.
        errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

bool write_all(int fd, const uint8_t *bytes, size_t n, int64_t at)
{
    size_t done = 0;
    // One call may take fewer bytes than asked. With n = 10 and at = 100, a pwrite that takes 4 is
    // followed by one for the remaining 6 at offset 104.
    while (done < n) {
        ssize_t w = at == WRITE_AT_POSITION ? write(fd, bytes + done, n - done)
                                            : pwrite(fd, bytes + done, n - done, static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        // A write of nothing sets no errno and would keep this loop running forever, so it is
        // reported as a full disk.
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool read_file(const std::string &path, byte_vec *out, std::string *why)
{
    struct stat st;
    int fd = open_regular(path, &st, why);
    if (fd < 0)
        return false;
    out->clear();
    // The size only saves reallocations; the loop below reads until end of file, whatever fstat
    // said.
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

// Compares size and modification time down to the nanosecond; a failing fstat counts as changed.
bool file_unchanged(int fd, const struct stat &before)
{
    struct stat after;
    return fstat(fd, &after) == 0 && after.st_size == before.st_size
        && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "pkg/A.EXE" gives "pkg", "A.EXE" gives ".", and "/A.EXE" gives "/", where the plain substr would
// be empty.
std::string dir_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
