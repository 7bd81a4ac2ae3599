// The POSIX file services: handles, positions beyond 4 GiB, the existence
// test, the refusals of create, and DOS dates as local wall-clock time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tests/support/files.h"
#include "tests/support/console_text.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr int64_t GIB4 = int64_t{1} << 32;
constexpr time_t OLD_MTIME = 1000000000; // 2001, well before any test run

class PlatformFileTest : public ::testing::Test {
protected:
    harness::temp_dir tmp{"sfx_plat"};
    const std::string dir = tmp.path();
    std::vector<int> fds;

    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    void TearDown() override
    {
        for (int fd : fds)
            close(fd);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    int keep(int fd)
    {
        if (fd >= 0)
            fds.push_back(fd);
        return fd;
    }

    // A regular file with the content and an old modification time.
    void put(const std::string &name, const std::string &content, mode_t mode = 0644)
    {
        std::string p = path(name);
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        struct timespec ts[2] = {{OLD_MTIME, 0}, {OLD_MTIME, 0}};
        futimens(fd, ts);
        fchmod(fd, mode);
        close(fd);
    }

    std::string content(const std::string &name) const
    {
        std::string p = path(name), s;
        int fd = open(p.c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char b[256];
        ssize_t n;
        while ((n = read(fd, b, sizeof b)) > 0)
            s.append(b, static_cast<size_t>(n));
        close(fd);
        return s;
    }

    time_t mtime(const std::string &name) const
    {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0 ? st.st_mtime : -1;
    }
};

// --- handles ----------------------------------------------------------------------

TEST_F(PlatformFileTest, ReadWriteSeekTellLength)
{
    int fd = keep(open(path("f").c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_write(fd, "0123456789", 10), 10u);
    EXPECT_EQ(plat_tell(fd), 10);
    EXPECT_EQ(plat_seek(fd, -7), 3);
    EXPECT_EQ(plat_length(fd), 10); // and the position stays
    EXPECT_EQ(plat_tell(fd), 3);
    char b[16] = {};
    EXPECT_EQ(plat_read(fd, b, 16), 7u); // short at the end of the file
    EXPECT_STREQ(b, "3456789");
    EXPECT_EQ(plat_read(fd, b, 16), 0u);
    EXPECT_EQ(plat_seek(fd, 5), 15); // beyond the end is no error
    EXPECT_EQ(plat_read(fd, b, 1), 0u);
    EXPECT_EQ(plat_length(fd), 10);

    // Failures are counts, never anything a caller must look at twice: a
    // read of a handle open for writing only ends the input, a write to one
    // open for reading writes nothing.
    int wo = keep(open(path("f").c_str(), O_WRONLY));
    int ro = keep(open(path("f").c_str(), O_RDONLY));
    EXPECT_EQ(plat_read(wo, b, 4), 0u);
    EXPECT_EQ(plat_write(ro, "x", 1), 0u);
    EXPECT_EQ(plat_read(-1, b, 4), 0u);
    EXPECT_EQ(plat_write(-1, "x", 1), 0u);
}

TEST_F(PlatformFileTest, PositionsAboveFourGiB)
{
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
    if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (uint64_t{6} << 30))
        GTEST_SKIP() << "less than 6 GiB free for a sparse 5 GiB file";
    int fd = keep(open(path("huge").c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_GE(fd, 0);
    const int64_t len = GIB4 + (int64_t{1} << 30);
    ASSERT_EQ(ftruncate(fd, len), 0);
    ASSERT_EQ(pwrite(fd, "abcdef", 6, GIB4 - 3), 6);

    EXPECT_EQ(plat_length(fd), len);
    EXPECT_EQ(plat_seek(fd, GIB4 - 3), GIB4 - 3);
    char b[6];
    EXPECT_EQ(plat_read(fd, b, 6), 6u); // across the 4 GiB line
    EXPECT_EQ(std::string(b, 6), "abcdef");
    EXPECT_EQ(plat_tell(fd), GIB4 + 3);
    EXPECT_EQ(plat_seek(fd, len - plat_tell(fd) - 1), len - 1);
    EXPECT_EQ(plat_write(fd, "Z", 1), 1u);
    EXPECT_EQ(plat_tell(fd), len);
    EXPECT_EQ(plat_length(fd), len);
    char z = 0;
    EXPECT_EQ(pread(fd, &z, 1, len - 1), 1);
    EXPECT_EQ(z, 'Z');
    EXPECT_EQ(plat_seek(fd, -len), 0); // a displacement beyond 32 bits, backwards
    EXPECT_EQ(plat_seek(fd, GIB4 + 1), GIB4 + 1);
    EXPECT_EQ(plat_read(fd, b, 2), 2u);
    EXPECT_EQ(std::string(b, 2), "ef");
}

// --- existence --------------------------------------------------------------------------

TEST_F(PlatformFileTest, ExistsCountsEveryDirectoryEntry)
{
    put("file", "x");
    put("unreadable", "x", 0000);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("file", path("link").c_str()), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    struct row {
        const char *name;
        bool exists;
    } rows[] = {
        {"file", true},     {"unreadable", true}, {"dangling", true}, {"link", true},
        {"dir", true},      {"fifo", true},       {"missing", false}, {"nowhere", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(plat_exists(path(r.name).c_str()), r.exists) << r.name;
}

// --- create ------------------------------------------------------------------------------

TEST_F(PlatformFileTest, CreateMakesOrEmptiesARegularFile)
{
    put("old", "old content");
    struct stat before;
    ASSERT_EQ(stat(path("old").c_str(), &before), 0);
    for (const char *name : {"old", "new"}) {
        SCOPED_TRACE(name);
        int fd = keep(plat_create(path(name).c_str(), PLAT_NO_FILE, true));
        ASSERT_NE(fd, PLAT_NO_FILE);
        EXPECT_EQ(plat_tell(fd), 0);
        EXPECT_EQ(plat_length(fd), 0);
        EXPECT_EQ(plat_write(fd, "fresh", 5), 5u);
        EXPECT_EQ(content(name), "fresh");
        // A blocking descriptor: the FIFO guard must not leak into writes.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    }
    struct stat after;
    ASSERT_EQ(stat(path("old").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // emptied in place, not replaced
}

TEST_F(PlatformFileTest, CreateRefusesAndLeavesTheOldFileAlone)
{
    // Each row sets up what stands at the name "target"; create must refuse
    // it and leave every file as it was. `watch` is the file whose content
    // and time must survive (the target itself, or what a link points at).
    // The archive ("self") is open for reading and passed as `protect`.
    int self = -1;
    auto open_self = [&] {
        put("self", "the archive");
        self = keep(open(path("self").c_str(), O_RDONLY));
    };
    struct row {
        const char *what;
        std::function<void()> setup;
        const char *watch;
    } rows[] = {
        {"a symbolic link to a file",
         [&] { put("victim", "keep me"); symlink("victim", path("target").c_str()); }, "victim"},
        {"a dangling symbolic link", [&] { symlink("victim", path("target").c_str()); }, nullptr},
        {"a directory", [&] { mkdir(path("target").c_str(), 0755); }, nullptr},
        {"a FIFO without a reader", [&] { mkfifo(path("target").c_str(), 0644); }, nullptr},
        {"a FIFO with a reader",
         [&] {
             mkfifo(path("target").c_str(), 0644);
             keep(open(path("target").c_str(), O_RDONLY | O_NONBLOCK));
         },
         nullptr},
        {"a file with no write bit", [&] { put("target", "keep me", 0444); }, "target"},
        {"a file with no bits at all", [&] { put("target", "keep me", 0000); }, "target"},
        {"the archive itself",
         [&] { put("target", "the archive"); self = keep(open(path("target").c_str(), O_RDONLY)); },
         "target"},
        {"a hard link to the archive",
         [&] { open_self(); link(path("self").c_str(), path("target").c_str()); }, "self"},
        {"a hard link to another file",
         [&] { put("victim", "keep me"); link(path("victim").c_str(), path("target").c_str()); }, "victim"},
        {"a file with a second name",
         [&] { put("target", "keep me"); link(path("target").c_str(), path("other").c_str()); }, "target"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tmp.clear();
        self = -1;
        r.setup();
        std::string was = r.watch ? content(r.watch) : "";
        alarm(10); // a create that blocked would hang the run
        plat_handle h = plat_create(path("target").c_str(), self, true);
        alarm(0);
        EXPECT_EQ(h, PLAT_NO_FILE);
        if (h != PLAT_NO_FILE)
            close(h);
        if (r.watch) {
            EXPECT_EQ(content(r.watch), was);
            EXPECT_EQ(mtime(r.watch), OLD_MTIME);
        }
        if (r.watch == nullptr) { // nothing created behind a dangling link either
            EXPECT_FALSE(plat_exists(path("victim").c_str()));
        }
    }
}

TEST_F(PlatformFileTest, CreateWithoutReplaceOnlyCreates)
{
    // No question was asked, so whatever stands at the name now appeared
    // after the existence test: even a plain writable file is refused, and
    // the entry (and what a link names) stays as it was.
    struct row {
        const char *what;
        std::function<void()> setup;
        const char *watch;
    } rows[] = {
        {"a file", [&] { put("target", "keep me"); }, "target"},
        {"a hard link",
         [&] { put("victim", "keep me"); link(path("victim").c_str(), path("target").c_str()); }, "victim"},
        {"a symbolic link", [&] { put("victim", "keep me"); symlink("victim", path("target").c_str()); }, "victim"},
        {"a dangling symbolic link", [&] { symlink("victim", path("target").c_str()); }, nullptr},
        {"a FIFO", [&] { mkfifo(path("target").c_str(), 0644); }, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tmp.clear();
        r.setup();
        struct stat before;
        ASSERT_EQ(lstat(path("target").c_str(), &before), 0);
        std::string was = r.watch ? content(r.watch) : "";
        alarm(10);
        plat_handle h = plat_create(path("target").c_str(), PLAT_NO_FILE, false);
        alarm(0);
        EXPECT_EQ(h, PLAT_NO_FILE);
        if (h != PLAT_NO_FILE)
            close(h);
        struct stat after;
        ASSERT_EQ(lstat(path("target").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (r.watch) {
            EXPECT_EQ(content(r.watch), was);
            EXPECT_EQ(mtime(r.watch), OLD_MTIME);
        } else {
            EXPECT_FALSE(plat_exists(path("victim").c_str())); // nothing made behind a link
        }
    }
    int fd = keep(plat_create(path("fresh").c_str(), PLAT_NO_FILE, false));
    EXPECT_NE(fd, PLAT_NO_FILE);
}

TEST_F(PlatformFileTest, CreateGoesByWriteBitsNotOwner)
{
    // Any write bit makes the file writable in the sense of its old
    // attribute; only a file that grants write to nobody is refused.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can open a file whose owner bits deny writing";
    for (mode_t mode : {mode_t{0020}, mode_t{0002}, mode_t{0200}}) {
        SCOPED_TRACE(mode);
        put("m", "content", mode);
        int fd = keep(plat_create(path("m").c_str(), PLAT_NO_FILE, true));
        EXPECT_NE(fd, PLAT_NO_FILE);
        EXPECT_EQ(content("m"), "");
        unlink(path("m").c_str());
    }
}

TEST_F(PlatformFileTest, CreateBesideTheArchiveIsAllowed)
{
    put("self", "the archive");
    put("other", "other");
    int self = keep(open(path("self").c_str(), O_RDONLY));
    int fd = keep(plat_create(path("other").c_str(), self, true));
    EXPECT_NE(fd, PLAT_NO_FILE);
    EXPECT_EQ(content("other"), "");
    EXPECT_EQ(content("self"), "the archive");
}

// --- DOS date and time -----------------------------------------------------------

class DosTimeTest : public PlatformFileTest {
protected:
    harness::saved_tz tz_before;
};

TEST_F(DosTimeTest, WordsAreLocalWallClockTime)
{
    const char *UTC = "UTC0";
    const char *CET = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct row {
        const char *tz;
        unsigned year, month, day, hour, minute, sec2; // the DOS fields as stored
        int y, mo, d, h, mi, s;                         // the wall-clock time meant
        int utc_offset;                                 // seconds east of UTC then
    } rows[] = {
        {UTC, 1980, 1, 1, 0, 0, 0, 1980, 1, 1, 0, 0, 0, 0},
        {UTC, 2023, 6, 15, 13, 45, 29, 2023, 6, 15, 13, 45, 58, 0},
        {UTC, 2000, 2, 29, 23, 59, 1, 2000, 2, 29, 23, 59, 2, 0},
        {UTC, 2107, 12, 31, 23, 59, 29, 2107, 12, 31, 23, 59, 58, 0},
        {CET, 1990, 1, 15, 12, 0, 0, 1990, 1, 15, 12, 0, 0, 3600},
        {CET, 1990, 7, 15, 12, 0, 7, 1990, 7, 15, 12, 0, 14, 7200},
        // Out of range: carried into the next larger unit.
        {UTC, 1990, 13, 1, 0, 0, 0, 1991, 1, 1, 0, 0, 0, 0},
        {UTC, 1990, 3, 0, 0, 0, 0, 1990, 2, 28, 0, 0, 0, 0},
        {UTC, 1990, 5, 31, 24, 60, 30, 1990, 6, 1, 1, 1, 0, 0},
        {CET, 1990, 0, 10, 0, 0, 0, 1989, 12, 10, 0, 0, 0, 3600},
    };
    int fd = keep(open(path("dated").c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_GE(fd, 0);
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.tz << " " << r.year << "-" << r.month << "-"
                                          << r.day << " " << r.hour << ":" << r.minute
                                          << " sec/2 " << r.sec2);
        setenv("TZ", r.tz, 1);
        tzset();
        uint16_t date = static_cast<uint16_t>(((r.year - 1980) << 9) | (r.month << 5) | r.day);
        uint16_t time = static_cast<uint16_t>((r.hour << 11) | (r.minute << 5) | r.sec2);
        plat_set_dos_time(fd, date, time);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        int64_t want = harness::days_from_civil(r.y, r.mo, r.d) * 86400
            + r.h * 3600 + r.mi * 60 + r.s - r.utc_offset;
        EXPECT_EQ(st.st_mtim.tv_sec, want);
        EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    }
}

} // namespace
