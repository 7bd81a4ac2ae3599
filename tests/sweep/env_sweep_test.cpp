// The run's surroundings made hostile: an unwritable working directory,
// standard streams closed or broken, a signal while the question waits, and
// the descriptors the stub holds while it waits there. Every archive has a
// member of each method, and every case checks that nothing outside the
// working directory changed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "tests/sweep/sweep_support.h"

using namespace harness;
using namespace sweep;

namespace {

const std::vector<plain_member> &members()
{
    static const std::vector<plain_member> m = {
        {"A8.TXT", 8, test_data::text_with_runs(3000, 11)},
        {"B9.BIN", 9, test_data::marked_pattern(2500, 12)},
        {"C10.TXT", 10, test_data::text_with_runs(4000, 13)},
        {"D2.TXT", 2, to_bytes("new contents of D2\n")},
        {"E1.TXT", 1, test_data::text_with_runs(500, 14)},
    };
    return m;
}

// D2.TXT is there before the run, so the run asks once, after three members.
const std::string ASKED = "D2.TXT";
const bytes OLD = to_bytes("old contents of D2\n");

void install(scratch &s)
{
    s.install(self_extractor(archive_of(packed_all(members())), SELF), SELF);
    s.put(ASKED, OLD);
}

void expect_members_before_the_question(const scratch &s)
{
    listing f = s.files();
    for (const plain_member &m : members()) {
        SCOPED_TRACE(m.name);
        if (m.name == ASKED) {
            EXPECT_EQ(f[m.name].data, OLD);
            break;
        }
        EXPECT_EQ(f[m.name].data, m.data);
        EXPECT_EQ(f[m.name].mtime.tv_sec, DEFAULT_EPOCH_UTC);
    }
    EXPECT_EQ(f.count("E1.TXT"), 0u);
    EXPECT_EQ(f.size(), 4u);
}

const char *privilege_dropper()
{
    for (const char *p : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

TEST(SweepEnvironment, UnwritableWorkingDirectory)
{
    scratch s;
    outside_guard guard(s);
    install(s);
    run_options o;
    if (geteuid() == 0) {
        // Root writes wherever it likes: the run drops to an unprivileged
        // user, for whom the directory is unwritable and D2.TXT read-only.
        const char *dropper = privilege_dropper();
        if (dropper == nullptr)
            GTEST_SKIP() << "running as root without setpriv: cannot make the directory unwritable";
        o.program = dropper;
        o.host_tool = true;
        o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        for (const std::string &w : stub_command("./" + SELF))
            o.args.push_back(w);
        ASSERT_EQ(chmod(s.root().c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(s.run_dir().c_str(), 0555), 0);
    guard.snapshot();
    const listing before = s.files(true);
    o.tty = true;
    o.keys = {to_bytes("y")};
    run_result r = s.run(o);
    chmod(s.run_dir().c_str(), 0755);

    EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
    std::string want = banner(SELF);
    for (const plain_member &m : members())
        want += (m.name == ASKED ? asked(ASKED, 'y') : "") + unable(m.name);
    EXPECT_EQ(r.out_text(), want) << shown(r.out);
    outside_guard::expect_same(before, s.files(true), s.run_dir());
    guard.expect_untouched();
}

class SweepStreams : public ::testing::TestWithParam<stream_case> {};

// With a standard stream closed, the stub's own opens get its number: the
// console must then never land in a member's file or the archive.
TEST_P(SweepStreams, EveryMemberExtractedAndNothingElseWritten)
{
    const stream_case &c = GetParam();
    scratch s;
    outside_guard guard(s);
    install(s);
    const bytes sfx = s.get(SELF);
    run_options o;
    o.in = c.in;
    o.out = c.out;
    o.close_stderr = c.close_stderr;
    o.tty = true;
    o.keys = {to_bytes("y")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.term_signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.answered, 1u);
    listing f = s.files();
    EXPECT_EQ(f.size(), members().size());
    for (const plain_member &m : members()) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(f[m.name].data, m.data);
        EXPECT_EQ(f[m.name].mtime.tv_sec, DEFAULT_EPOCH_UTC);
    }
    EXPECT_EQ(s.get(SELF), sfx);
    guard.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepStreams,
    ::testing::Values(stream_case{"stdin_closed", in_mode::closed, out_mode::pipe, false},
                      stream_case{"stdout_closed", in_mode::null, out_mode::closed, false},
                      stream_case{"stderr_closed", in_mode::null, out_mode::pipe, true},
                      stream_case{"all_three_closed", in_mode::closed, out_mode::closed, true},
                      stream_case{"stdout_broken_pipe", in_mode::null, out_mode::broken_pipe, false},
                      stream_case{"stdin_closed_stdout_broken_pipe", in_mode::closed,
                                  out_mode::broken_pipe, true}),
    [](const ::testing::TestParamInfo<stream_case> &i) { return i.param.label; });

class SweepSignalAtQuestion : public ::testing::TestWithParam<int> {};

// A signal while the question waits, after three members: those are whole
// and dated, the asked file is untouched, nothing later was begun.
TEST_P(SweepSignalAtQuestion, EarlierMembersCompleteAndNothingElseLeft)
{
    const int sig = GetParam();
    scratch s;
    outside_guard guard(s);
    install(s);
    run_options o;
    o.tty = true;
    o.signal = send_signal{0, sig};
    run_result r = s.run(o);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.term_signal, sig);
    EXPECT_EQ(r.questions, 1u);
    ASSERT_TRUE(r.tty_modes);
    EXPECT_TRUE(same_modes(r.tty_before, r.tty_after)) << "terminal left in raw mode";
    expect_members_before_the_question(s);
    guard.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Signals, SweepSignalAtQuestion, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(sigabbrev_np(i.param));
                         });

std::string link_of(const std::string &path)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The child of this process whose working directory is dir, or 0.
pid_t find_child_in(const std::string &dir)
{
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return 0;
    pid_t found = 0;
    while (struct dirent *e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string p = "/proc/" + std::string(e->d_name);
        if (link_of(p + "/cwd") != dir)
            continue;
        FILE *f = fopen((p + "/stat").c_str(), "r");
        if (f == nullptr)
            continue;
        int ppid = 0;
        char state = 0;
        if (fscanf(f, "%*d %*s %c %d", &state, &ppid) == 2 && ppid == getpid())
            found = pid;
        fclose(f);
    }
    closedir(d);
    return found;
}

// Whether that process runs the stub: its executable, or, through a runner,
// the program the runner was given.
bool is_the_stub(pid_t pid)
{
    const std::string p = "/proc/" + std::to_string(pid);
    if (runner().empty())
        return link_of(p + "/exe").find(SELF) != std::string::npos;
    FILE *f = fopen((p + "/cmdline").c_str(), "r");
    if (f == nullptr)
        return false;
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::string(buf, n).find("./" + SELF + std::string(1, '\0')) != std::string::npos;
}

// While the question waits after three members, the stub holds the archive
// and its standard streams and terminal, and no member's file.
TEST(SweepDescriptors, NoMemberFileIsOpenWhileTheQuestionWaits)
{
    if (access("/proc/self/fd", R_OK) != 0)
        GTEST_SKIP() << "no /proc here";
    scratch s;
    outside_guard guard(s);
    install(s);
    char real[PATH_MAX];
    ASSERT_NE(realpath(s.run_dir().c_str(), real), nullptr);
    const std::string dir = real;

    // Descriptors this process lets a child inherit stand at the same
    // numbers in the stub: they are not the stub's own.
    std::set<int> inherited;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (struct dirent *e = readdir(d)) {
            const int fd = atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d) && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
                inherited.insert(fd);
        }
        closedir(d);
    }
    std::atomic<bool> checked{false};
    std::vector<std::string> held;
    std::thread watcher([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const pid_t pid = find_child_in(dir);
            // Near the question: the third member, the last before it, is
            // dated.
            struct stat st;
            if (pid == 0 || stat((dir + "/C10.TXT").c_str(), &st) != 0 || st.st_mtime != DEFAULT_EPOCH_UTC)
                continue;
            if (!is_the_stub(pid))
                continue;
            // Dating comes just before the close: give the stub a moment to
            // reach the question, where it then waits for good. A file still
            // open after that stays open.
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
            const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                held.clear();
                bool member_open = false;
                if (DIR *d = opendir(fds.c_str())) {
                    while (struct dirent *e = readdir(d))
                        if (e->d_name[0] != '.' && inherited.count(atoi(e->d_name)) == 0) {
                            held.push_back(link_of(fds + "/" + e->d_name));
                            member_open |= held.back().compare(0, dir.size() + 1, dir + "/") == 0
                                && held.back() != dir + "/" + SELF;
                        }
                    closedir(d);
                }
                if (!member_open)
                    break;
            } while (std::chrono::steady_clock::now() < settle);
            checked = true;
            kill(pid, SIGTERM);
            return;
        }
    });
    run_options o;
    o.tty = true; // no key is sent: the question waits until the watcher ends it
    run_result r = s.run(o);
    watcher.join();

    ASSERT_TRUE(checked) << "the run never reached the question";
    EXPECT_EQ(r.term_signal, SIGTERM);
    unsigned archive = 0;
    for (const std::string &target : held) {
        SCOPED_TRACE(target);
        if (target == dir + "/" + SELF) {
            archive++;
            continue;
        }
        EXPECT_NE(target.compare(0, dir.size() + 1, dir + "/"), 0) << "a file of the directory is still open";
    }
    EXPECT_EQ(archive, 1u);
    // Standard input, output and error, the archive and the terminal. A
    // runner's own descriptors are in the same table and cannot be told
    // from the stub's: there only the files of the directory are judged.
    std::string all;
    for (const std::string &t : held)
        all += " " + t;
    if (runner().empty()) {
        EXPECT_LE(held.size(), 5u) << all;
    }
    expect_members_before_the_question(s);
    guard.expect_untouched();
}

} // namespace
