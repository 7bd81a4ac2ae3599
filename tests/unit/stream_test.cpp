// The buffered stream over real files.
//
// The link wraps the platform's read, write and move (see tests/unit.cmake),
// so every call the stream makes on its handle is logged here and then passed
// on to the real descriptor. The log shows which boundaries cost a platform
// call; the file itself shows where the bytes went and where the handle
// stands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "stream/bstream.h"
#include "tests/support/files.h"

// --- the call log ----------------------------------------------------------

struct plat_call {
    char op;        // 'r' read, 'w' write, 's' move
    int64_t arg;    // bytes asked for, or the displacement
    int64_t result; // bytes delivered or written, or the new position
    bool operator==(const plat_call &) const = default;
};

std::ostream &operator<<(std::ostream &os, const plat_call &c)
{
    return os << c.op << "(" << c.arg << ")=" << c.result;
}

static std::vector<plat_call> calls;

// The link (-Wl,--wrap) sends the platform's calls here; __real_ is the
// platform's own.
extern "C" {
uint32_t __real_plat_read(plat_handle, void *, uint32_t);
uint32_t __real_plat_write(plat_handle, const void *, uint32_t);
plat_pos __real_plat_seek(plat_handle, plat_pos);
uint32_t __wrap_plat_read(plat_handle, void *, uint32_t);
uint32_t __wrap_plat_write(plat_handle, const void *, uint32_t);
plat_pos __wrap_plat_seek(plat_handle, plat_pos);
}

uint32_t __wrap_plat_read(plat_handle h, void *buf, uint32_t n)
{
    uint32_t got = __real_plat_read(h, buf, n);
    calls.push_back({'r', n, got});
    return got;
}

uint32_t __wrap_plat_write(plat_handle h, const void *buf, uint32_t n)
{
    uint32_t put = __real_plat_write(h, buf, n);
    calls.push_back({'w', n, put});
    return put;
}

plat_pos __wrap_plat_seek(plat_handle h, plat_pos d)
{
    plat_pos at = __real_plat_seek(h, d);
    calls.push_back({'s', d, at});
    return at;
}

namespace {

using bytes = std::vector<uint8_t>;
using call_log = std::vector<plat_call>;

plat_call R(int64_t asked, int64_t got) { return {'r', asked, got}; }
plat_call W(int64_t n, int64_t put) { return {'w', n, put}; }
plat_call S(int64_t d, int64_t at) { return {'s', d, at}; }

constexpr uint16_t BIG = 65000;
constexpr int64_t GIB4 = int64_t{1} << 32;

// File contents without a period that a misplaced buffer could hide behind.
uint8_t pat(int64_t i)
{
    return static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 24);
}

bytes pattern(int64_t from, int64_t n)
{
    bytes b(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i++)
        b[static_cast<size_t>(i)] = pat(from + i);
    return b;
}

enum class state { EMPTY, READING, WRITING, NONE };

const char *state_name(state s)
{
    switch (s) {
    case state::EMPTY: return "Empty";
    case state::READING: return "Reading";
    case state::WRITING: return "Writing";
    default: return "none";
    }
}

// The state by the fields alone, as the stream's own invariants define it.
state state_of(const bstream &s)
{
    if (s.write_mark != s.size) {
        bool ok = s.read_left == 0 && s.filled == 0 && s.end == s.buf + s.size
            && s.write_mark <= s.write_left && s.write_left <= s.size;
        return ok ? state::WRITING : state::NONE;
    }
    if (s.filled == 0 && s.read_left == 0 && s.write_left == s.size)
        return state::EMPTY;
    if (s.read_left <= s.filled)
        return state::READING;
    return state::NONE;
}

class StreamTest : public ::testing::Test {
protected:
    harness::temp_dir tmp{"sfx_stream"};
    const std::string dir = tmp.path();
    std::vector<int> fds;
    bytes mem; // the stream's buffer, exactly its size so overruns show

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        calls.clear();
    }

    void TearDown() override
    {
        for (int fd : fds)
            close(fd);
    }

    // A file holding `content`, opened for reading and writing at offset 0.
    int file(const bytes &content, const char *name = "f")
    {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        if (!content.empty()) {
            EXPECT_EQ(pwrite(fd, content.data(), content.size(), 0),
                      static_cast<ssize_t>(content.size()));
        }
        fds.push_back(fd);
        return fd;
    }

    bstream stream(int fd, uint16_t size)
    {
        mem.assign(size, 0xEE);
        bstream s;
        s.handle = fd;
        bs_init(&s, mem.data(), size);
        return s;
    }

    static int64_t handle_at(int fd) { return lseek(fd, 0, SEEK_CUR); }

    static bytes contents(int fd)
    {
        struct stat st;
        fstat(fd, &st);
        bytes b(static_cast<size_t>(st.st_size));
        EXPECT_EQ(pread(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
        return b;
    }

    static call_log take_calls()
    {
        call_log c = calls;
        calls.clear();
        return c;
    }
};

bool same_fields(const bstream &a, const bstream &b)
{
    return a.handle == b.handle && a.read_left == b.read_left && a.write_left == b.write_left
        && a.buf == b.buf && a.end == b.end && a.size == b.size && a.filled == b.filled
        && a.write_mark == b.write_mark;
}

void getc_n(bstream *s, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        bs_getc(s);
}

void putc_pattern(bstream *s, int64_t from, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        bs_putc(pat(from + i), s);
}

// --- states and transitions -----------------------------------------------

TEST_F(StreamTest, StatesAndTransitions)
{
    // 20 bytes under a 7-byte buffer. Each step names the state it must leave
    // the stream in, the platform calls it may make, and the logical position.
    constexpr uint16_t SZ = 7;
    int fd = file(pattern(0, 20));
    bstream s = stream(fd, SZ);
    struct step {
        const char *what;
        std::function<void()> act;
        state after;
        call_log calls;
        int64_t tell;
    };
    const step steps[] = {
        {"bs_init", [] {}, state::EMPTY, {}, 0},
        {"getc fills", [&] { EXPECT_EQ(bs_getc(&s), pat(0)); }, state::READING, {R(7, 7)}, 1},
        {"getc inside", [&] { EXPECT_EQ(bs_getc(&s), pat(1)); }, state::READING, {}, 2},
        {"seek inside", [&] { bs_seek(&s, 6, BS_SEEK_SET); }, state::READING, {}, 6},
        {"seek outside empties", [&] { bs_seek(&s, 15, BS_SEEK_SET); }, state::NONE, {S(8, 15)}, 15},
        {"getc refills", [&] { EXPECT_EQ(bs_getc(&s), pat(15)); }, state::READING, {R(7, 5)}, 16},
        {"flush hands back", [&] { bs_flush(&s); }, state::EMPTY, {S(-4, 16)}, 16},
        {"putc on Empty", [&] { bs_putc('a', &s); }, state::WRITING, {}, 17},
        {"putc on Writing", [&] { bs_putc('b', &s); }, state::WRITING, {}, 18},
        {"getc writes, then reads", [&] { EXPECT_EQ(bs_getc(&s), pat(18)); }, state::READING,
         {W(2, 2), R(7, 2)}, 19},
        {"getc to the end", [&] { EXPECT_EQ(bs_getc(&s), pat(19)); }, state::READING, {}, 20},
        {"getc at the end", [&] { EXPECT_EQ(bs_getc(&s), BS_EOF); }, state::READING, {R(7, 0)}, 20},
        {"putc after all was read", [&] { bs_putc('c', &s); }, state::WRITING, {}, 21},
        {"seek back outside the pending bytes", [&] { bs_seek(&s, 3, BS_SEEK_SET); },
         state::EMPTY, {W(1, 1), S(-18, 3)}, 3},
        {"putc again", [&] { bs_putc('d', &s); }, state::WRITING, {}, 4},
        {"putc once more", [&] { bs_putc('e', &s); }, state::WRITING, {}, 5},
        {"seek back inside the pending bytes", [&] { bs_seek(&s, 3, BS_SEEK_SET); },
         state::WRITING, {}, 3},
        {"getc writes all, moves back, reads",
         [&] { EXPECT_EQ(bs_getc(&s), 'd'); }, state::READING, {W(2, 2), S(-2, 3), R(7, 7)}, 4},
        {"flush hands the unread bytes back", [&] { bs_flush(&s); }, state::EMPTY,
         {S(-6, 4)}, 4},
        {"putc after the flush", [&] { bs_putc('f', &s); }, state::WRITING, {}, 5},
        {"flush writes", [&] { bs_flush(&s); }, state::EMPTY, {W(1, 1)}, 5},
        {"flush on Empty", [&] { bs_flush(&s); }, state::EMPTY, {}, 5},
    };
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        EXPECT_EQ(take_calls(), st.calls);
        if (st.after != state::NONE) {
            EXPECT_STREQ(state_name(state_of(s)), state_name(st.after));
        }
        EXPECT_EQ(bs_tell(&s), st.tell);
    }
    bytes want = pattern(0, 20);
    want[3] = 'd';
    want[4] = 'f';
    want[16] = 'a';
    want[17] = 'b';
    want.push_back('c');
    EXPECT_EQ(contents(fd), want);
}

TEST_F(StreamTest, SeekOutsideReadingBufferLeavesWriteLeft)
{
    // Emptied, but write_left stays 0 from the refill, so a write that
    // follows takes the slow path and sets the buffer up for writing.
    int fd = file(pattern(0, 20));
    bstream s = stream(fd, 7);
    bs_getc(&s);
    bs_seek(&s, 15, BS_SEEK_SET);
    EXPECT_EQ(s.filled, 0);
    EXPECT_EQ(s.read_left, 0);
    EXPECT_EQ(s.write_left, 0);
}

// --- reading -----------------------------------------------------------------

TEST_F(StreamTest, EmptyFileGivesEndOfFileEveryTime)
{
    for (uint16_t sz : {uint16_t{1}, uint16_t{7}, BIG}) {
        SCOPED_TRACE(sz);
        int fd = file({}, "empty");
        bstream s = stream(fd, sz);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(bs_getc(&s), BS_EOF);
        // Only the first try asks the platform: a member that claims more
        // than the file holds must not cost a system call per missing byte.
        EXPECT_EQ(take_calls(), call_log(1, R(sz, 0)));
        uint8_t b[3];
        EXPECT_EQ(bs_read(b, 3, &s), 0);
        EXPECT_EQ(take_calls(), call_log{});
        EXPECT_EQ(bs_tell(&s), 0);
        // A seek (the walk's, to the next header) lets the next read try again.
        bs_seek(&s, 0, BS_SEEK_SET);
        EXPECT_EQ(bs_getc(&s), BS_EOF);
        EXPECT_EQ(take_calls(), call_log(1, R(sz, 0)));
    }
}

TEST_F(StreamTest, FileShorterThanBufferArrivesInOneRead)
{
    for (uint16_t sz : {uint16_t{7}, BIG}) {
        SCOPED_TRACE(sz);
        int fd = file(pattern(0, 5), "short");
        bstream s = stream(fd, sz);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(bs_getc(&s), pat(i));
        EXPECT_EQ(take_calls(), call_log{R(sz, 5)});
        EXPECT_EQ(bs_getc(&s), BS_EOF);
        EXPECT_EQ(bs_getc(&s), BS_EOF);
        EXPECT_EQ(take_calls(), call_log(1, R(sz, 0)));
    }
}

TEST_F(StreamTest, SeekInsideTheBufferCostsNothing)
{
    // With S+1 bytes read, the buffer holds file bytes [S, 2S): every target
    // from S up to and including 2S is served from it.
    for (uint16_t sz : {uint16_t{1}, uint16_t{7}, BIG}) {
        SCOPED_TRACE(sz);
        const int64_t first = sz, past = 2 * int64_t{sz};
        int fd = file(pattern(0, 3 * int64_t{sz} + 5), "seek");
        bstream s = stream(fd, sz);
        getc_n(&s, sz + 1);
        calls.clear();
        const uint8_t *end = s.end;
        unsigned bad = 0;
        for (int64_t t = past - 1; t >= first && bad == 0; t--) {
            bs_seek(&s, t, BS_SEEK_SET);
            bad += !calls.empty() || handle_at(fd) != past || s.filled != sz || s.end != end
                || bs_tell(&s) != t;
            bad += bs_getc(&s) != pat(t) || !calls.empty();
            if (bad)
                ADD_FAILURE() << "target " << t << " calls " << calls.size();
        }
        // Just past the filled bytes: no move, and the next getc refills.
        bs_seek(&s, past, BS_SEEK_SET);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(handle_at(fd), past);
        EXPECT_EQ(s.read_left, 0);
        EXPECT_EQ(bs_getc(&s), pat(past));
        EXPECT_EQ(take_calls(), call_log{R(sz, sz)});
    }
}

TEST_F(StreamTest, SeekOneByteOutsideTheBufferMovesAndEmpties)
{
    for (uint16_t sz : {uint16_t{1}, uint16_t{7}, BIG}) {
        const int64_t first = sz, past = 2 * int64_t{sz};
        for (int64_t target : {first - 1, past + 1}) {
            SCOPED_TRACE(::testing::Message() << "size " << sz << " target " << target);
            int fd = file(pattern(0, 3 * int64_t{sz} + 5), "out");
            bstream s = stream(fd, sz);
            getc_n(&s, sz + 1);
            calls.clear();
            bs_seek(&s, target, BS_SEEK_SET);
            EXPECT_EQ(take_calls(), call_log{S(target - past, target)});
            EXPECT_EQ(s.filled, 0);
            EXPECT_EQ(s.read_left, 0);
            EXPECT_EQ(bs_tell(&s), target);
            EXPECT_EQ(bs_getc(&s), pat(target));
            EXPECT_EQ(take_calls(), call_log{R(sz, sz)});
        }
    }
}

TEST_F(StreamTest, ReadOfZeroChangesNothing)
{
    int fd = file(pattern(0, 20));
    bstream s = stream(fd, 7);
    uint8_t dest[4] = {1, 2, 3, 4};
    for (int round = 0; round < 2; round++) { // Empty, then Reading
        SCOPED_TRACE(round);
        bstream before = s;
        EXPECT_EQ(bs_read(dest, 0, &s), 0);
        EXPECT_TRUE(same_fields(before, s));
        EXPECT_TRUE(calls.empty());
        bs_getc(&s);
        calls.clear();
    }
    EXPECT_EQ(dest[0], 1);
}

TEST_F(StreamTest, LargeReadBypassesTheBuffer)
{
    // 3 bytes buffered, size + 10 asked: the 3, then size + 7 straight into
    // the destination in one read.
    for (uint16_t sz : {uint16_t{7}, BIG}) {
        SCOPED_TRACE(sz);
        int fd = file(pattern(0, 2 * int64_t{sz} + 20), "big");
        bstream s = stream(fd, sz);
        getc_n(&s, sz - 3);
        ASSERT_EQ(s.read_left, 3);
        calls.clear();
        bytes dest(sz + 10);
        EXPECT_EQ(bs_read(dest.data(), static_cast<uint16_t>(sz + 10), &s), sz + 10);
        EXPECT_EQ(take_calls(), call_log{R(sz + 7, sz + 7)});
        EXPECT_EQ(dest, pattern(sz - 3, sz + 10));
        EXPECT_EQ(bs_tell(&s), 2 * int64_t{sz} + 7);
        EXPECT_EQ(bs_getc(&s), pat(2 * int64_t{sz} + 7));

        // Exactly size bytes with nothing buffered also go straight, and
        // leave the buffer empty: a seek back by one then has to move.
        bs_flush(&s);
        bs_seek(&s, 0, BS_SEEK_SET);
        calls.clear();
        EXPECT_EQ(bs_read(dest.data(), sz, &s), sz);
        EXPECT_EQ(s.filled, 0);
        bs_seek(&s, -1, BS_SEEK_CUR);
        EXPECT_EQ(take_calls(), (call_log{R(sz, sz), S(-1, sz - 1)}));
    }
}

TEST_F(StreamTest, ReadBeyondTheEndDeliversWhatThereIs)
{
    // 20 bytes, 7-byte buffer.
    struct row {
        int skip; // bytes taken with getc first
        uint16_t ask, got;
    } rows[] = {
        {0, 30, 20},  // straight into the destination from an Empty stream
        {5, 100, 15}, // 2 buffered, then straight
        {15, 10, 5},  // 5 buffered, the refill finds nothing
        {18, 3, 2},
        {20, 5, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "skip " << r.skip << " ask " << r.ask);
        int fd = file(pattern(0, 20), "eof");
        bstream s = stream(fd, 7);
        getc_n(&s, r.skip);
        bytes dest(r.ask, 0xEE);
        EXPECT_EQ(bs_read(dest.data(), r.ask, &s), r.got);
        dest.resize(r.got);
        EXPECT_EQ(dest, pattern(r.skip, r.got));
        EXPECT_EQ(bs_tell(&s), 20);
        EXPECT_EQ(bs_getc(&s), BS_EOF);
    }
}

TEST_F(StreamTest, BlockReadsAfterGetcKeepTheirPlace)
{
    // Mixed getc and bs_read over every split of a small file: the bytes come
    // out in file order whatever path each read takes.
    for (uint16_t sz : {uint16_t{1}, uint16_t{7}}) {
        for (uint16_t ask = 1; ask <= 16; ask++) {
            SCOPED_TRACE(::testing::Message() << "size " << sz << " ask " << ask);
            int fd = file(pattern(0, 40), "mix");
            bstream s = stream(fd, sz);
            bytes got;
            for (;;) {
                int c = bs_getc(&s);
                if (c == BS_EOF)
                    break;
                got.push_back(static_cast<uint8_t>(c));
                bytes part(ask);
                uint16_t n = bs_read(part.data(), ask, &s);
                got.insert(got.end(), part.begin(), part.begin() + n);
            }
            EXPECT_EQ(got, pattern(0, 40));
        }
    }
}

// --- writing -------------------------------------------------------------------

TEST_F(StreamTest, FullBufferIsWrittenByTheNextByte)
{
    for (uint16_t sz : {uint16_t{1}, uint16_t{7}, BIG}) {
        SCOPED_TRACE(sz);
        int fd = file({}, "w");
        bstream s = stream(fd, sz);
        putc_pattern(&s, 0, sz);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(contents(fd).size(), 0u);
        EXPECT_EQ(s.write_left, 0);
        bs_putc('#', &s);
        EXPECT_EQ(take_calls(), call_log{W(sz, sz)});
        EXPECT_EQ(contents(fd), pattern(0, sz));
        EXPECT_EQ(handle_at(fd), sz);
        EXPECT_EQ(mem[0], '#');
        EXPECT_EQ(s.write_left, sz - 1);
        EXPECT_EQ(s.write_mark, sz - 1);
        EXPECT_EQ(bs_tell(&s), sz + 1);
        bs_flush(&s);
        EXPECT_EQ(take_calls(), call_log{W(1, 1)});
        bytes want = pattern(0, sz);
        want.push_back('#');
        EXPECT_EQ(contents(fd), want);
    }
}

TEST_F(StreamTest, SeekBackInsidePendingOutputOverwrites)
{
    // Write 10, move back 4, write 2, flush: the ten bytes with 6 and 7
    // replaced. With the ten inside one buffer that is one write of 10 and a
    // move back by 2; smaller buffers get there through more calls.
    struct row {
        uint16_t size;
        call_log calls; // empty: not checked
    } rows[] = {
        {16, {W(10, 10), S(-2, 8)}},
        {BIG, {W(10, 10), S(-2, 8)}},
        {10, {W(10, 10), S(-2, 8)}},
        {7, {}},
        {1, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.size);
        int fd = file({}, "wsf");
        bstream s = stream(fd, r.size);
        putc_pattern(&s, 0, 10);
        bs_seek(&s, -4, BS_SEEK_CUR);
        EXPECT_EQ(bs_tell(&s), 6);
        bs_putc('X', &s);
        bs_putc('Y', &s);
        EXPECT_EQ(bs_tell(&s), 8);
        calls.clear();
        bs_flush(&s);
        call_log made = take_calls();
        if (!r.calls.empty()) {
            EXPECT_EQ(made, r.calls);
        }
        bytes want = pattern(0, 10);
        want[6] = 'X';
        want[7] = 'Y';
        EXPECT_EQ(contents(fd), want);
        EXPECT_EQ(handle_at(fd), 8);
        EXPECT_EQ(state_of(s), state::EMPTY);
    }
}

TEST_F(StreamTest, SeeksOfPendingOutput)
{
    // 5 bytes pending in a 16-byte buffer over an empty file.
    struct row {
        const char *what;
        int64_t offset;
        int whence;
        call_log calls;
        int64_t tell;
    } rows[] = {
        {"to the first byte", 0, BS_SEEK_SET, {}, 0},
        {"to the end of the pending bytes", 5, BS_SEEK_SET, {}, 5},
        {"back by one, from the current position", -1, BS_SEEK_CUR, {}, 4},
        {"one past the pending bytes", 6, BS_SEEK_SET, {W(5, 5), S(1, 6)}, 6},
        {"far ahead", 1000, BS_SEEK_SET, {W(5, 5), S(995, 1000)}, 1000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int fd = file({}, "wseek");
        bstream s = stream(fd, 16);
        putc_pattern(&s, 0, 5);
        bs_seek(&s, r.offset, r.whence);
        EXPECT_EQ(take_calls(), r.calls);
        EXPECT_EQ(bs_tell(&s), r.tell);
        EXPECT_EQ(state_of(s), r.calls.empty() ? state::WRITING : state::EMPTY);
        bs_putc('Z', &s);
        bs_flush(&s);
        calls.clear();
        bytes want = pattern(0, 5); // a gap left by a move reads as zeros
        if (want.size() <= static_cast<size_t>(r.tell))
            want.resize(static_cast<size_t>(r.tell + 1));
        want[r.tell] = 'Z';
        EXPECT_EQ(contents(fd), want);
    }
}

TEST_F(StreamTest, FlushHandsUnreadBytesBack)
{
    int fd = file(pattern(0, 20));
    bstream s = stream(fd, 7);
    getc_n(&s, 2);
    ASSERT_EQ(s.read_left, 5);
    calls.clear();
    EXPECT_EQ(bs_flush(&s), 0);
    EXPECT_EQ(take_calls(), call_log{S(-5, 2)});
    EXPECT_EQ(state_of(s), state::EMPTY);
    EXPECT_EQ(bs_flush(&s), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(handle_at(fd), 2);
    EXPECT_EQ(bs_getc(&s), pat(2));
}

TEST_F(StreamTest, SeekFromTheEnd)
{
    // 20 bytes, 7-byte buffer, 15 read: the buffer holds [14, 20).
    struct row {
        int64_t offset;
        call_log calls;
        int c; // the next getc
    } rows[] = {
        {-3, {}, pat(17)},
        {-6, {}, pat(14)},
        {0, {}, BS_EOF},
        {-7, {S(-7, 13)}, pat(13)},
        {5, {S(5, 25)}, BS_EOF},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.offset);
        int fd = file(pattern(0, 20), "end");
        bstream s = stream(fd, 7);
        getc_n(&s, 15);
        calls.clear();
        bs_seek(&s, r.offset, BS_SEEK_END);
        EXPECT_EQ(take_calls(), r.calls);
        EXPECT_EQ(bs_tell(&s), 20 + r.offset);
        EXPECT_EQ(bs_getc(&s), r.c);
    }
}

TEST_F(StreamTest, WritingAfterEverythingBufferedWasRead)
{
    // Once every buffered byte has been read, writing goes on at the logical
    // position, whichever read path filled the buffer last.
    struct row {
        const char *what;
        int64_t length;
        uint16_t size;
        std::function<void(bstream *)> read;
        int64_t at; // logical position after the reads
    } rows[] = {
        {"getc through a full buffer", 20, 7, [](bstream *s) { getc_n(s, 7); }, 7},
        {"getc to the end of a short file", 5, 7, [](bstream *s) { getc_n(s, 6); }, 5},
        {"bs_read of a short file", 5, 7,
         [](bstream *s) { uint8_t d[5]; bs_read(d, 5, s); }, 5},
        {"bs_read in two parts", 20, 7,
         [](bstream *s) { uint8_t d[4]; bs_read(d, 3, s); bs_read(d, 4, s); }, 7},
        {"bs_read straight, then a short refill", 12, 7,
         [](bstream *s) { uint8_t d[7]; bs_read(d, 7, s); bs_read(d, 6, s); }, 12},
        {"bs_read straight past the end", 12, 7,
         [](bstream *s) { uint8_t d[20]; bs_read(d, 20, s); }, 12},
        {"bs_read straight after a short buffer", 10, 16,
         [](bstream *s) { uint8_t d[40]; bs_read(d, 2, s); bs_read(d, 40, s); }, 10},
        {"bs_read, then flush", 20, 7,
         [](bstream *s) { uint8_t d[2]; bs_read(d, 2, s); bs_flush(s); }, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int fd = file(pattern(0, r.length), "rw");
        bstream s = stream(fd, r.size);
        r.read(&s);
        ASSERT_EQ(bs_tell(&s), r.at);
        bs_putc('X', &s);
        bs_putc('Y', &s);
        EXPECT_EQ(bs_tell(&s), r.at + 2);
        bs_flush(&s);
        bytes want = pattern(0, r.length);
        if (want.size() < static_cast<size_t>(r.at + 2))
            want.resize(static_cast<size_t>(r.at + 2));
        want[r.at] = 'X';
        want[r.at + 1] = 'Y';
        EXPECT_EQ(contents(fd), want);
        EXPECT_EQ(handle_at(fd), r.at + 2);
    }
}

// --- positions above 4 GiB -------------------------------------------------------

TEST_F(StreamTest, PositionsAboveFourGiB)
{
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
    if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (uint64_t{6} << 30))
        GTEST_SKIP() << "less than 6 GiB free for a sparse 5 GiB file";
    int fd = file({}, "huge");
    const int64_t len = GIB4 + (int64_t{1} << 30);
    ASSERT_EQ(ftruncate(fd, len), 0);
    bytes around = pattern(GIB4 - 3, 6);
    ASSERT_EQ(pwrite(fd, around.data(), around.size(), GIB4 - 3), 6);
    ASSERT_EQ(pwrite(fd, "END", 3, len - 3), 3);

    bstream s = stream(fd, 7);
    bs_seek(&s, GIB4 - 3, BS_SEEK_SET);
    EXPECT_EQ(take_calls(), call_log{S(GIB4 - 3, GIB4 - 3)});
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(bs_getc(&s), pat(GIB4 - 3 + i));
    EXPECT_EQ(bs_tell(&s), GIB4 + 3);
    bs_seek(&s, GIB4 - 1, BS_SEEK_SET); // still inside the buffer
    EXPECT_EQ(bs_getc(&s), pat(GIB4 - 1));
    bs_seek(&s, -3, BS_SEEK_END);
    uint8_t tail[8];
    EXPECT_EQ(bs_read(tail, 8, &s), 3);
    EXPECT_EQ(memcmp(tail, "END", 3), 0);
    EXPECT_EQ(bs_tell(&s), len);

    bs_flush(&s);
    bs_seek(&s, GIB4 + 100, BS_SEEK_SET);
    bs_putc('Q', &s);
    bs_flush(&s);
    char q = 0;
    EXPECT_EQ(pread(fd, &q, 1, GIB4 + 100), 1);
    EXPECT_EQ(q, 'Q');
    EXPECT_EQ(handle_at(fd), GIB4 + 101);
}

// --- a write the platform completes only partly -------------------------------------

TEST_F(StreamTest, ShortWriteEndsTheRun)
{
    // A file-size limit of 10 bytes makes the second write-out of a 7-byte
    // buffer short (3 of its bytes fit); /dev/full fails the first outright.
    // Each path that writes pending output must end the run the same way.
    struct row {
        const char *what;
        bool dev_full;
        int64_t puts;                   // bytes put before the last act
        std::function<void(bstream *)> last;
    } rows[] = {
        {"bs_flushput", false, 14, [](bstream *s) { bs_putc('!', s); }},
        {"bs_flush", false, 12, [](bstream *s) { bs_flush(s); }},
        {"bs_fill", false, 12, [](bstream *s) { bs_getc(s); }},
        {"bs_seek", false, 12, [](bstream *s) { bs_seek(s, 100, BS_SEEK_SET); }},
        {"bs_flushput on a full device", true, 7, [](bstream *s) { bs_putc('!', s); }},
        {"bs_flush on a full device", true, 3, [](bstream *s) { bs_flush(s); }},
    };
    constexpr rlim_t LIMIT = 10;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        int fd = r.dev_full ? open("/dev/full", O_RDWR) : file({}, "limited");
        ASSERT_GE(fd, 0);
        if (r.dev_full)
            fds.push_back(fd);
        // The console goes into a pipe (which no file-size limit touches)
        // for the parent to read.
        int con[2];
        ASSERT_EQ(pipe2(con, O_NONBLOCK), 0);
        fds.push_back(con[0]);
        fds.push_back(con[1]);
        auto child = [&] {
            // With SIGXFSZ ignored, writing past the limit fails with EFBIG.
            fflush(stdout);
            dup2(con[1], STDOUT_FILENO);
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim;
            lim.rlim_cur = lim.rlim_max = LIMIT;
            setrlimit(RLIMIT_FSIZE, &lim);
            bstream s = stream(fd, 7);
            putc_pattern(&s, 0, r.puts);
            r.last(&s);
            fprintf(stderr, "the stream went on after a short write\n");
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(1), "");
        char said[64];
        ssize_t n = read(con[0], said, sizeof said);
        EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0),
                  "Disk full or disk error\n");
        if (!r.dev_full) { // what reached the file stays
            EXPECT_EQ(contents(fd), pattern(0, LIMIT));
        }
    }
}

} // namespace
