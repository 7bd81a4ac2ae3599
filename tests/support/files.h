// Files and directories for the tests that run programs: whole files read
// and written, sparse files, and a directory's entries as a run left them.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using bytes = std::vector<uint8_t>;

bytes to_bytes(std::string_view s);
std::string to_string(const bytes &b);
// The text with every byte outside printable ASCII as \xNN, for messages.
std::string shown(std::string_view s);
inline std::string shown(const bytes &b) { return shown(to_string(b)); }

// strerror(errno), for failure messages.
std::string errno_text();

bytes read_file(const std::string &path);
void write_file(const std::string &path, const bytes &data, mode_t mode = 0644);
// A file of `size` bytes holding each piece at its offset and holes between
// them: archives far larger than the disk space they take. False (the test
// has failed) when the file system refuses the size.
struct piece {
    int64_t offset;
    bytes data;
};
bool write_sparse(const std::string &path, int64_t size, const std::vector<piece> &pieces,
                  mode_t mode = 0644);
// Bytes the file actually occupies on disk.
int64_t disk_usage(const std::string &path);
// Bytes free to us on the file system that holds path.
int64_t free_space(const std::string &path);


// A fresh directory under $TMPDIR (or /tmp) named PREFIX.XXXXXX; "" (the
// test has failed) when none can be made.
std::string make_temp_dir(const char *prefix);
// Removes the tree, whatever modes a test left on its directories.
void remove_tree(const std::string &root);

// A fresh directory for one test (make_temp_dir), removed with all it holds
// when the object goes.
class temp_dir {
public:
    explicit temp_dir(const char *prefix) : path_(make_temp_dir(prefix)) {}
    ~temp_dir()
    {
        if (!path_.empty())
            remove_tree(path_);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    // "" when it could not be made (the test has failed).
    const std::string &path() const { return path_; }
    std::string path(const std::string &name) const { return path_ + "/" + name; }
    // Removes everything in it, keeping the directory.
    void clear() const;

private:
    std::string path_;
};

// The test process's TZ as it was when made, set back (and tzset) when the
// object goes: for tests that change the time zone.
class saved_tz {
public:
    saved_tz();
    ~saved_tz();
    saved_tz(const saved_tz &) = delete;
    saved_tz &operator=(const saved_tz &) = delete;

private:
    bool had_ = false;
    std::string value_;
};

// ---------------------------------------------------------------------------
// Files as the run left them.

struct file_info {
    char type = '?'; // 'f' regular, 'd' directory, 'l' symbolic link, 'p' FIFO
    mode_t mode = 0; // permission bits
    int64_t size = 0;
    bytes data;      // regular files up to LISTING_MAX_BYTES
    bool data_read = false;
    timespec mtime{}, atime{};
    std::string link; // a link's target
    dev_t dev = 0;
    ino_t ino = 0;
};
constexpr int64_t LISTING_MAX_BYTES = 64 << 20;
using listing = std::map<std::string, file_info>;
// The entries of one directory (not descending), without following links.
listing list_dir(const std::string &dir);

} // namespace harness
