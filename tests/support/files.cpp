/*
 * Reads, writes, lists and removes files through POSIX calls, so that tests can prepare a
 * directory and inspect what a program left in it. Failures to open, create or write are recorded
 * with ADD_FAILURE, which lets the test go on, so callers then get an empty or false result. The
 * size queries answer -1 instead. Temporary directories are made by make_temp_dir and taken down
 * by remove_tree, which temp_dir::clear also applies to each entry. The time zone guard works on
 * the process environment, which the whole test program shares.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace harness {

bytes to_bytes(std::string_view s) { return bytes(s.begin(), s.end()); }
std::string to_string(const bytes &b) { return std::string(b.begin(), b.end()); }

std::string shown(std::string_view s)
{
    std::string r;
    char hex[8];
    // Unsigned, so that a byte such as 0xE9 compares as 233 and prints as \xE9; a negative char
    // would be sign-extended by %02X.
    for (unsigned char c : s) {
        if (c == '\n') {
            // A backslash is doubled so that the text backslash, x, 4, 1 in the input can't be
            // mistaken for an escaped byte.
            r += "\\n";
        } else if (c == '\\') {
            r += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            r += hex;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

std::string errno_text() { return strerror(errno); }

bytes read_file(const std::string &path)
{
    bytes out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << errno_text();
        return out;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal may interrupt the call before anything is transferred; that is no error, so the
        // call is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return out;
}

void write_file(const std::string &path, const bytes &data, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path << ": " << errno_text();
        return;
    }
    size_t done = 0;
    // write may take fewer bytes than asked for, so each round continues after those already
    // stored.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "cannot write " << path << ": " << errno_text();
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Set through the descriptor, the mode is not cut down by the umask, and it also applies to a
    // file that existed before, whose mode open leaves alone.
    fchmod(fd, mode);
    close(fd);
}

bool write_sparse(const std::string &path, int64_t size, const std::vector<piece> &pieces, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path << ": " << errno_text();
        return false;
    }
    // The length comes first: the file was just emptied, so whatever no piece covers reads as
    // zeros. A piece reaching past size would still lengthen the file.
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (!ok)
        ADD_FAILURE() << "cannot make " << path << " " << size << " bytes long: " << errno_text();
    for (size_t i = 0; ok && i < pieces.size(); i++) {
        const piece &p = pieces[i];
        size_t done = 0;
        while (ok && done < p.data.size()) {
            // The position is explicit, so pieces may come in any order. If a piece at offset 100
            // gets only 4 bytes stored, the next call writes at 104.
            ssize_t n = pwrite(fd, p.data.data() + done, p.data.size() - done,
                               static_cast<off_t>(p.offset + static_cast<int64_t>(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ADD_FAILURE() << "cannot write " << path << " at " << p.offset << ": " << errno_text();
                ok = false;
            } else {
                done += static_cast<size_t>(n);
            }
        }
    }
    fchmod(fd, mode);
    close(fd);
    return ok;
}

int64_t disk_usage(const std::string &path)
{
    struct stat st;
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes. A symbolic link is measured itself, not its target.
    return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

int64_t free_space(const std::string &path)
{
    struct statvfs v;
    if (statvfs(path.c_str(), &v) != 0)
        return -1;
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

listing list_dir(const std::string &dir)
{
    listing l;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        ADD_FAILURE() << "cannot list " << dir << ": " << errno_text();
        return l;
    }
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string p = dir + "/" + name;
        struct stat st;
        // An entry that vanished since readdir returned it is left out without failing the test.
        if (lstat(p.c_str(), &st) != 0)
            continue;
        file_info fi;
        fi.mode = st.st_mode & 07777;
        fi.size = st.st_size;
        fi.mtime = st.st_mtim;
        // Both times are taken before the contents are read below, so that reading can't alter the
        // values recorded.
        fi.atime = st.st_atim;
        fi.dev = st.st_dev;
        fi.ino = st.st_ino;
        if (S_ISREG(st.st_mode)) {
            fi.type = 'f';
            if (st.st_size <= LISTING_MAX_BYTES) {
                // Read without disturbing the times the run left.
                int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
                if (fd < 0)
                    fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
                // The open only probes for access: an unreadable file keeps data_read false, where
                // read_file would fail the test.
                if (fd >= 0) {
                    close(fd);
                    fi.data = read_file(p);
                    fi.data_read = true;
                }
            }
        } else if (S_ISDIR(st.st_mode)) {
            fi.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            fi.type = 'l';
            char t[4096];
            ssize_t n = readlink(p.c_str(), t, sizeof t);
            // readlink adds no terminating null, so the length has to come from its result.
            if (n > 0)
                fi.link.assign(t, static_cast<size_t>(n));
        } else if (S_ISFIFO(st.st_mode)) {
            fi.type = 'p';
        }
        l.emplace(name, fi);
    }
    closedir(d);
    return l;
}

namespace {

int remove_entry(const char *path, const struct stat *, int flag, struct FTW *)
{
    // FTW_DP marks a directory reported after its contents, which is when rmdir can succeed.
    // Returning 0 keeps the walk going even if a removal failed.
    if (flag == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Directories a test made unwritable or unsearchable would stop the removal.
int open_up(const char *path, const struct stat *st, int flag, struct FTW *)
{
    // Only owner bits are added, the others stay: 0055 becomes 0755.
    if (flag == FTW_D || flag == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

} // namespace

std::string make_temp_dir(const char *prefix)
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << tmpl << ": " << errno_text();
        return "";
    }
    return name.data();
}

void remove_tree(const std::string &root)
{
    // Modes are opened up from the top down before the second walk deletes from the bottom up.
    // FTW_PHYS keeps both from following symbolic links, so nothing a link points to outside the
    // tree is touched.
    nftw(root.c_str(), open_up, 16, FTW_PHYS);
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void temp_dir::clear() const
{
    DIR *d = opendir(path_.c_str());
    if (d == nullptr) {
        ADD_FAILURE() << "cannot list " << path_ << ": " << errno_text();
        return;
    }
    // Names are collected first, so that the directory doesn't change while readdir is still going
    // through it.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    for (const std::string &name : names)
        remove_tree(path(name));
}

saved_tz::saved_tz()
{
    const char *tz = getenv("TZ");
    // Kept apart from the value, because an unset TZ and an empty one are different settings.
    had_ = tz != nullptr;
    if (had_)
        value_ = tz;
}

saved_tz::~saved_tz()
{
    if (had_)
        setenv("TZ", value_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace harness
