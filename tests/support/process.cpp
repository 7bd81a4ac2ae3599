#include "tests/support/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

namespace harness {

namespace {

constexpr int POLL_MS = 5;

// The question as it is looked for: without its last blank, which Wine's
// console draws as a cursor movement.
std::string_view question_seen()
{
    const std::string_view q = QUESTION;
    return q.substr(0, q.size() - 1);
}
// After the child has ended, how long its output may still take to arrive.
constexpr double DRAIN_S = 5;

const char *const SANITIZER_SIGNS[] = {
    "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "AddressSanitizer:DEADLYSIGNAL",
    "runtime error:", "UndefinedBehaviorSanitizer", "ThreadSanitizer", "MemorySanitizer",
};

void set_cloexec(int fd)
{
    int fl = fcntl(fd, F_GETFD);
    if (fl >= 0)
        fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

void set_nonblock(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Reads what is there without blocking, at most DRAIN_MAX bytes a call, so
// that a child writing without pause cannot keep the loop here. False once
// the other end is gone (end of file, or EIO from a terminal master whose
// slave has closed).
constexpr size_t DRAIN_MAX = 1 << 20;

bool drain(int fd, bytes *into)
{
    char buf[8192];
    for (size_t got = 0; got < DRAIN_MAX;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into->insert(into->end(), buf, buf + n);
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        return false;
    }
    return true;
}

// Appends what a file holds beyond what has been read of it, at most
// DRAIN_MAX bytes a call; true when it stopped at that limit.
bool read_on(int fd, bytes *into)
{
    char buf[8192];
    size_t got = 0;
    ssize_t n;
    while (got < DRAIN_MAX && (n = pread(fd, buf, sizeof buf, static_cast<off_t>(into->size()))) > 0) {
        into->insert(into->end(), buf, buf + n);
        got += static_cast<size_t>(n);
    }
    return got >= DRAIN_MAX;
}



bool raw_mode(int master)
{
    termios t;
    if (tcgetattr(master, &t) != 0)
        return false;
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

std::string join_options(const char *inherited, const std::string &ours)
{
    if (inherited == nullptr || *inherited == '\0')
        return ours;
    return std::string(inherited) + ":" + ours;
}

// The child's side, between fork and exec: only async-signal-safe calls.
struct child_plan {
    const char *cwd;
    const char *program;
    char *const *argv;
    char *const *envp;
    int in_fd = -1;   // dup'ed to 0 unless -1
    int out_fd = -1;  // dup'ed to 1 unless -1
    int err_fd = -1;  // dup'ed to 2 unless -1
    bool close_in = false, close_out = false, close_err = false;
    int tty_slave = -1;
    int master = -1;
    int exec_report = -1; // write end; close-on-exec
    int64_t fsize = -1;
    bool set_umask = false;
    mode_t umask_value = 0;
    const int *ignored = nullptr;
    size_t n_ignored = 0;
    bool job_control = false;
    int job_tty = -1;    // the terminal, for the job-control shell
    int job_report = -1; // write end: the job's pid, then one termios per stop
};

[[noreturn]] void child_fail(const child_plan &p, int what)
{
    int e = errno;
    int msg[2] = {what, e};
    if (write(p.exec_report, msg, sizeof msg) < 0) {
    }
    _exit(127);
}

bool write_whole(int fd, const void *p, size_t n)
{
    return write(fd, p, n) == static_cast<ssize_t>(n);
}

// The job-control shell of run_options::job_control, in the forked child:
// only async-signal-safe calls.
[[noreturn]] void job_shell(const child_plan &p)
{
    sigset_t ttou, none;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigemptyset(&none);
    // Taking and giving the terminal from the background would raise
    // SIGTTOU; a shell holds it off.
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    pid_t job = fork();
    if (job < 0)
        child_fail(p, 9);
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(p.job_tty, getpid());
        close(p.job_tty);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(p.program, p.argv, p.envp);
        child_fail(p, 8);
    }
    close(p.exec_report); // the job reports its own exec
    setpgid(job, job);
    tcsetpgrp(p.job_tty, job);
    write_whole(p.job_report, &job, sizeof job);
    for (;;) {
        int st;
        pid_t w = waitpid(job, &st, WUNTRACED);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            _exit(126);
        if (WIFSTOPPED(st)) {
            termios t{};
            tcgetattr(p.job_tty, &t);
            write_whole(p.job_report, &t, sizeof t);
            tcsetpgrp(p.job_tty, getpgrp());
            struct timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            tcsetpgrp(p.job_tty, job);
            kill(-job, SIGCONT);
            continue;
        }
        if (WIFEXITED(st))
            _exit(WEXITSTATUS(st));
        // Ended by a signal: the shell ends by the same one, so that the
        // harness sees how the job ended.
        int sig = WTERMSIG(st);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), sig);
        _exit(128 + sig);
    }
}

[[noreturn]] void child_main(child_plan p)
{
    if (p.master >= 0)
        close(p.master);
    if (p.tty_slave >= 0) {
        // A session of its own with the terminal as its controlling one.
        if (login_tty(p.tty_slave) != 0)
            child_fail(p, 1);
        if (p.job_control) {
            int tty = fcntl(0, F_DUPFD_CLOEXEC, 10);
            if (tty < 0)
                child_fail(p, 1);
            p.job_tty = tty;
        }
    } else if (setsid() < 0) {
        child_fail(p, 2);
    }
    if (p.in_fd >= 0 && dup2(p.in_fd, 0) < 0)
        child_fail(p, 3);
    if (p.out_fd >= 0 && dup2(p.out_fd, 1) < 0)
        child_fail(p, 4);
    if (p.err_fd >= 0 && dup2(p.err_fd, 2) < 0)
        child_fail(p, 5);
    if (p.close_in)
        close(0);
    if (p.close_out)
        close(1);
    if (p.close_err)
        close(2);
    if (chdir(p.cwd) != 0)
        child_fail(p, 6);

    // A clean start: the test process's dispositions and mask must not leak
    // into the program (an inherited ignored SIGPIPE would hide that the
    // stub ignores it itself).
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; s++)
        if (s != SIGKILL && s != SIGSTOP)
            sigaction(s, &dfl, nullptr);
    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    for (size_t i = 0; i < p.n_ignored; i++)
        sigaction(p.ignored[i], &ign, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (p.fsize >= 0) {
        struct rlimit fs = {static_cast<rlim_t>(p.fsize), static_cast<rlim_t>(p.fsize)};
        if (setrlimit(RLIMIT_FSIZE, &fs) != 0)
            child_fail(p, 7);
        sigaction(SIGXFSZ, &ign, nullptr);
    }
    if (p.set_umask)
        umask(p.umask_value);
    if (p.job_control)
        job_shell(p);
    execve(p.program, p.argv, p.envp);
    child_fail(p, 8);
}

const char *const CHILD_STEP[] = {"?", "login_tty", "setsid", "dup2 stdin", "dup2 stdout",
                                  "dup2 stderr", "chdir", "setrlimit", "execve", "fork"};

// A capture of a killed run cut to its head and tail: they show how the
// run began and where it went round.
void keep_head_and_tail(bytes *b)
{
    if (b->size() <= 2 * KEPT_AFTER_KILL)
        return;
    bytes kept(b->begin(), b->begin() + KEPT_AFTER_KILL);
    const std::string cut = "\n[... " + std::to_string(b->size() - 2 * KEPT_AFTER_KILL) + " bytes ...]\n";
    kept.insert(kept.end(), cut.begin(), cut.end());
    kept.insert(kept.end(), b->end() - KEPT_AFTER_KILL, b->end());
    b->swap(kept);
}

// A fresh environment: the time zone, the sanitizer log places (under the
// prefix san), and what the test asks for. Sanitizer reports go to files of
// their own so that they are caught even when standard error is closed.
std::vector<std::string> child_environment(const run_options &opt, const std::string &san)
{
    std::vector<std::string> env_s;
    if (opt.inherit_env) {
        for (char **e = environ; *e != nullptr; e++) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS"
                || (name == "TZ" && !opt.tz.empty()))
                continue;
            env_s.push_back(entry);
        }
    }
    if (!opt.tz.empty())
        env_s.push_back("TZ=" + opt.tz);
    env_s.push_back("ASAN_OPTIONS="
                    + join_options(getenv("ASAN_OPTIONS"), "log_path=" + san + ".asan"));
    env_s.push_back("UBSAN_OPTIONS="
                    + join_options(getenv("UBSAN_OPTIONS"),
                                   "print_stacktrace=1:log_path=" + san + ".ubsan"));
    env_s.push_back("LSAN_OPTIONS="
                    + join_options(getenv("LSAN_OPTIONS"), "log_path=" + san + ".lsan"));
    if (opt.free_memory)
        env_s.push_back(std::string(ENV_FREE_MEMORY) + "=" + std::to_string(*opt.free_memory));
    if (!opt.host_tool)
        env_s.insert(env_s.end(), runner_env().begin(), runner_env().end());
    env_s.insert(env_s.end(), opt.env.begin(), opt.env.end());

    return env_s;
}

// The sanitizer reports a run left: on its standard error, or in the log
// files of its prefix in san_dir.
std::string sanitizer_reports(const std::string &err, const std::string &san_dir, unsigned serial)
{
    std::string reports;
    for (const char *sign : SANITIZER_SIGNS)
        if (err.find(sign) != std::string::npos) {
            reports += err;
            break;
        }
    const std::string prefix = "run" + std::to_string(serial) + ".";
    if (DIR *d = opendir(san_dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                reports += to_string(read_file(san_dir + "/" + e->d_name));
        }
        closedir(d);
    }
    return reports;
}

} // namespace

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag
        && a.c_cflag == b.c_cflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void PrintTo(const stream_case &c, std::ostream *os) { *os << c.label; }

// One run of a child, from its descriptors to what came of it: the state
// that the phases of run_program share.
struct child_run {
    const run_options &opt;
    run_result res;
    std::string program;
    child_plan plan;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point t0;

    std::vector<int> parent_close; // child's ends, closed in the parent after fork
    int out_r = -1, err_r = -1, in_w = -1, master = -1, out_file = -1, report_r = -1, job_r = -1;

    bytes job_bytes;
    pid_t job = -1;          // the job's pid, once the shell has told it
    size_t stops_seen = 0;   // stop records taken from job_bytes
    bool suspend_sent = false;
    bool prompt_answered = false;
    size_t tty_questions_at_suspend = 0; // questions on the terminal when Ctrl-Z went
    unsigned reshown = 0;      // questions shown again on standard output
    bytes err_bytes;
    bool out_open = false, err_open = false, tty_open = false;
    // No descriptor of the child's refers to the terminal now (standard
    // streams elsewhere, /dev/tty not open): reading the master fails as
    // after a hang-up until the child opens it again.
    bool tty_unheld = false;
    bool reaped = false;
    int wstatus = 0;
    unsigned handled = 0; // questions answered with a key or a signal
    double reaped_at = 0;
    bool observable = false;
    bool waiting_cooked = false; // unobservable output: one answer per raw phase
    bool signalled = false;
    size_t q_from = 0;           // where the search for the next question starts

    explicit child_run(const run_options &o) : opt(o) {}

    // Fails the test, closes what is open; false.
    bool fail_setup(const std::string &what)
    {
        ADD_FAILURE() << "harness: " << what << ": " << errno_text();
        for (int fd : parent_close)
            close(fd);
        for (int fd : {out_r, err_r, in_w, master, out_file, report_r, job_r})
            if (fd >= 0)
                close(fd);
        return false;
    }

    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // Where the questions show: the stream standard output goes to.
    const bytes &observed() const { return opt.out == out_mode::tty ? res.tty : res.out; }

    void read_job_report()
    {
        if (job_r < 0)
            return;
        drain(job_r, &job_bytes);
        if (job < 0 && job_bytes.size() >= sizeof job)
            memcpy(&job, job_bytes.data(), sizeof job);
        size_t have = job_bytes.size() >= sizeof job ? (job_bytes.size() - sizeof job) / sizeof(termios) : 0;
        for (; stops_seen < have; stops_seen++) {
            termios t;
            memcpy(&t, job_bytes.data() + sizeof job + stops_seen * sizeof(termios), sizeof t);
            res.tty_at_stop.push_back(t);
        }
    }

    static size_t questions_in(const bytes &b)
    {
        const std::string_view q = question_seen();
        size_t n = 0;
        for (auto it = b.begin();; n++) {
            it = std::search(it, b.end(), q.begin(), q.end());
            if (it == b.end())
                return n;
            it += static_cast<long>(q.size());
        }
    }

    void count_questions()
    {
        const bytes &o = observed();
        const std::string_view q = question_seen();
        auto it = o.begin() + static_cast<long>(q_from);
        for (;;) {
            auto f = std::search(it, o.end(), q.begin(), q.end());
            if (f == o.end())
                break;
            res.questions++;
            it = f + static_cast<long>(q.size());
        }
        size_t tail = o.size() >= q.size() - 1 ? o.size() - (q.size() - 1) : 0;
        q_from = std::max(static_cast<size_t>(it - o.begin()), tail);
    }

    // The pipes, the terminal, the files the child's streams go to.
    bool open_streams(const std::string &out_path)
    {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return fail_setup("pipe");
        report_r = report[0];
        plan.exec_report = report[1];
        parent_close.push_back(report[1]);
        if ((opt.in == in_mode::tty || opt.out == out_mode::tty) && !opt.tty) {
            errno = EINVAL;
            return fail_setup("standard input or output on the terminal, but no terminal asked for");
        }

        if (opt.tty) {
            int slave;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                return fail_setup("openpty");
            set_cloexec(master);
            // No output processing, so that what the terminal receives is byte
            // for byte what the program wrote; the line discipline stays cooked.
            termios t;
            tcgetattr(slave, &t);
            t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(slave, TCSANOW, &t);
            tcgetattr(slave, &res.tty_before);
            plan.tty_slave = slave;
            plan.master = master;
            parent_close.push_back(slave);
            if (!opt.type_ahead.empty()
                && write(master, opt.type_ahead.data(), opt.type_ahead.size())
                       != static_cast<ssize_t>(opt.type_ahead.size()))
                return fail_setup("typing ahead");
        }
        if (opt.job_control) {
            int jr[2];
            if (!opt.tty) {
                errno = EINVAL;
                return fail_setup("job control needs a terminal");
            }
            if (pipe2(jr, O_CLOEXEC) != 0)
                return fail_setup("pipe");
            job_r = jr[0];
            plan.job_control = true;
            plan.job_report = jr[1];
            parent_close.push_back(jr[1]);
        }

        int fds[2];
        switch (opt.in) {
        case in_mode::null:
            plan.in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            parent_close.push_back(plan.in_fd);
            break;
        case in_mode::data:
            if (pipe2(fds, O_CLOEXEC) != 0)
                return fail_setup("pipe");
            plan.in_fd = fds[0];
            parent_close.push_back(fds[0]);
            in_w = fds[1];
            break;
        case in_mode::tty: // login_tty gave it the terminal
        case in_mode::closed:
            break;
        }

        switch (opt.out) {
        case out_mode::pipe:
        case out_mode::broken_pipe:
            if (pipe2(fds, O_CLOEXEC) != 0)
                return fail_setup("pipe");
            plan.out_fd = fds[1];
            parent_close.push_back(fds[1]);
            if (opt.out == out_mode::pipe)
                out_r = fds[0];
            else
                close(fds[0]); // nobody will ever read: every write meets EPIPE
            break;
        case out_mode::file:
            out_file = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out_file < 0)
                return fail_setup("create " + out_path);
            plan.out_fd = out_file;
            break;
        case out_mode::tty:
        case out_mode::closed:
            break;
        }

        if (opt.err_tty && !opt.tty) {
            errno = EINVAL;
            return fail_setup("standard error on the terminal, but no terminal asked for");
        }
        // With err_tty standard error stays what login_tty made it.
        if (!opt.close_stderr && !opt.err_tty) {
            if (pipe2(fds, O_CLOEXEC) != 0)
                return fail_setup("pipe");
            plan.err_fd = fds[1];
            parent_close.push_back(fds[1]);
            err_r = fds[0];
        }
        return true;
    }

    // Starts the child and gives it its standard input.
    bool start()
    {
        t0 = std::chrono::steady_clock::now();
        pid = fork();
        if (pid < 0)
            return fail_setup("fork");
        if (pid == 0)
            child_main(plan);

        for (int fd : parent_close)
            if (fd >= 0)
                close(fd);

        int exec_msg[2] = {0, 0};
        ssize_t got;
        do {
            got = read(report_r, exec_msg, sizeof exec_msg);
        } while (got < 0 && errno == EINTR);
        close(report_r);
        report_r = -1;
        if (got > 0) {
            ADD_FAILURE() << "harness: child could not start " << program << ": "
                          << CHILD_STEP[exec_msg[0] < 10 ? exec_msg[0] : 0] << ": "
                          << strerror(exec_msg[1]);
        } else {
            res.started = true;
        }

        if (in_w >= 0) {
            size_t done = 0;
            while (done < opt.in_data.size()) {
                ssize_t n = write(in_w, opt.in_data.data() + done, opt.in_data.size() - done);
                if (n <= 0 && errno != EINTR)
                    break;
                if (n > 0)
                    done += static_cast<size_t>(n);
            }
            close(in_w);
            in_w = -1;
        }
        for (int fd : {out_r, err_r, master, job_r})
            if (fd >= 0)
                set_nonblock(fd);
        out_open = out_r >= 0;
        err_open = err_r >= 0;
        tty_open = master >= 0;
        observable = opt.out == out_mode::tty || opt.out == out_mode::pipe || opt.out == out_mode::file;
        return true;
    }

    // Answers the question standing on the terminal, if any, as the options
    // say: a key, a signal, Ctrl-Z, a hang-up.
    void answer_questions()
    {
        bool pending;
        if (observable) {
            count_questions();
            pending = res.questions > handled + reshown;
        } else {
            bool raw = raw_mode(master);
            if (!raw)
                waiting_cooked = false;
            pending = raw && !waiting_cooked;
        }
        // The key is written only once the terminal is raw: earlier, the
        // line discipline would echo it or turn Ctrl-C into a signal.
        if (pending && raw_mode(master)) {
            if (opt.hangup_at_question && *opt.hangup_at_question == handled) {
                // The slave side sees a hang-up; nothing more is read
                // from or written to this terminal.
                drain(master, &res.tty);
                close(master);
                master = -1;
                tty_open = false;
                handled++;
            } else if (opt.suspend_at_question && *opt.suspend_at_question == handled
                       && !suspend_sent) {
                // The terminal's suspend key, as a person types it.
                const char ctrl_z = '\x1a';
                tty_questions_at_suspend = questions_in(res.tty);
                if (write(master, &ctrl_z, 1) != 1)
                    ADD_FAILURE() << "harness: writing Ctrl-Z: " << errno_text();
                suspend_sent = true;
            } else if (suspend_sent && *opt.suspend_at_question == handled
                       && (res.tty_at_stop.empty() || questions_in(res.tty) <= tty_questions_at_suspend)) {
                // Not stopped yet (the raw mode seen is still the one from
                // before the suspension), or continued but the question not
                // yet shown again: the key is pressed once it can be seen.
            } else if (opt.signal && opt.signal->question == handled && !signalled) {
                kill(job > 0 ? job : pid, opt.signal->sig);
                signalled = true;
                if (!opt.signal->and_answer) {
                    handled++;
                    waiting_cooked = true;
                }
            } else if (handled < opt.keys.size()) {
                if (suspend_sent && *opt.suspend_at_question == handled && opt.out == out_mode::tty)
                    reshown = 1;
                const bytes &k = opt.keys[handled];
                if (write(master, k.data(), k.size()) != static_cast<ssize_t>(k.size()))
                    ADD_FAILURE() << "harness: writing key " << handled << ": " << errno_text();
                handled++;
                res.answered++;
                waiting_cooked = true;
            }
        }
    }

    // Reads what comes, answers the questions, and ends the child at its
    // time or output limit.
    void wait()
    {
        for (;;) {
            std::vector<pollfd> p;
            if (out_open)
                p.push_back({out_r, POLLIN, 0});
            if (err_open)
                p.push_back({err_r, POLLIN, 0});
            if (tty_open && !tty_unheld)
                p.push_back({master, POLLIN, 0});
            if (!p.empty())
                poll(p.data(), p.size(), POLL_MS);
            else
                usleep(POLL_MS * 1000);

            if (out_open)
                out_open = drain(out_r, &res.out);
            if (err_open)
                err_open = drain(err_r, &err_bytes);
            if (tty_open) {
                tty_unheld = !drain(master, &res.tty);
                tty_open = !(tty_unheld && reaped);
            }
            if (opt.out == out_mode::file)
                read_on(out_file, &res.out);
            read_job_report();

            if (!reaped && res.started && master >= 0)
                answer_questions();
            if (!reaped && res.started && master >= 0 && !opt.prompt_text.empty() && !prompt_answered
                && std::search(res.tty.begin(), res.tty.end(), opt.prompt_text.begin(), opt.prompt_text.end())
                       != res.tty.end()) {
                if (write(master, opt.prompt_key.data(), opt.prompt_key.size())
                    != static_cast<ssize_t>(opt.prompt_key.size()))
                    ADD_FAILURE() << "harness: writing the prompt's key: " << errno_text();
                prompt_answered = true;
            }

            if (!reaped) {
                pid_t w = waitpid(pid, &wstatus, WNOHANG);
                if (w == pid) {
                    reaped = true;
                    reaped_at = elapsed();
                }
            }
            if (reaped && !out_open && !err_open && !tty_open)
                break;
            if (reaped && elapsed() - reaped_at > DRAIN_S)
                break; // something else holds a pipe open; take what came
            if (!reaped && res.out.size() + res.tty.size() + err_bytes.size() > opt.max_output)
                res.overflowed = true;
            if (!reaped && (res.overflowed || elapsed() > opt.timeout_s)) {
                res.timed_out = !res.overflowed;
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                if (job > 0)
                    kill(-job, SIGKILL);
                waitpid(pid, &wstatus, 0);
                reaped = true;
                reaped_at = elapsed();
                if (out_open)
                    drain(out_r, &res.out);
                if (err_open)
                    drain(err_r, &err_bytes);
                if (tty_open)
                    drain(master, &res.tty);
                break;
            }
        }
    }

    // What is left to read, how the child ended, and the sanitizers' word.
    void finish(const run_place &place)
    {
        // What the child wrote to the file between the last look and its end.
        if (opt.out == out_mode::file && !res.overflowed)
            while (read_on(out_file, &res.out)) {
            }
        if (observable)
            count_questions();
        if (res.overflowed || res.timed_out) {
            keep_head_and_tail(&res.out);
            keep_head_and_tail(&res.tty);
            keep_head_and_tail(&err_bytes);
        }
        if (opt.out == out_mode::tty)
            res.out = res.tty;

        if (WIFEXITED(wstatus)) {
            res.exited = !res.timed_out;
            res.status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            res.term_signal = WTERMSIG(wstatus);
        }
        if (master >= 0) {
            res.tty_modes = tcgetattr(master, &res.tty_after) == 0;
            close(master);
        }
        read_job_report();
        if (job > 0)
            kill(-job, SIGKILL); // nothing of the job may outlive the run
        for (int fd : {out_r, err_r, out_file, job_r})
            if (fd >= 0)
                close(fd);
        res.err = to_string(err_bytes);

        const std::string reports = sanitizer_reports(res.err, place.aux_dir + "/san", place.serial);
        res.sanitizer = reports;
        if (!reports.empty())
            ADD_FAILURE() << "sanitizer report from " << program << ":\n" << reports;
        if (res.overflowed)
            ADD_FAILURE() << program << " wrote more than " << opt.max_output
                          << " bytes and was killed; its output: " << shown(observed());
        if (res.timed_out && !opt.expect_timeout)
            ADD_FAILURE() << program << " did not end within " << opt.timeout_s
                          << " s and was killed; its output: " << shown(observed());
    }
};

run_result run_program(const run_options &opt, const run_place &place)
{
    child_run c(opt);
    run_result &res = c.res;
    child_plan &plan = c.plan;
    const unsigned serial = place.serial;

    std::vector<std::string> argv_s = {opt.program.empty() ? place.program : opt.program};
    if (!opt.host_tool)
        argv_s = stub_command(argv_s[0]);
    argv_s.insert(argv_s.end(), opt.args.begin(), opt.args.end());
    c.program = argv_s[0];
    const std::string &program = c.program;
    std::string cwd = opt.cwd.empty() ? place.cwd : opt.cwd;

    const std::string san = place.aux_dir + "/san/run" + std::to_string(serial);
    std::vector<std::string> env_s = child_environment(opt, san);

    std::vector<char *> argv, envp;
    for (std::string &s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string &s : env_s)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Writing to a child that has gone must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    // The test process may itself have been started without standard
    // descriptors (CI without standard input): a pipe landing on one of them
    // would be silently given to the child in its place.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", O_RDWR);

    plan.cwd = cwd.c_str();
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.close_in = opt.in == in_mode::closed;
    plan.close_out = opt.out == out_mode::closed;
    plan.close_err = opt.close_stderr;
    plan.fsize = opt.file_size_limit;
    plan.ignored = opt.ignored_signals.data();
    plan.n_ignored = opt.ignored_signals.size();
    if (opt.umask) {
        plan.set_umask = true;
        plan.umask_value = *opt.umask;
    }

    if (c.open_streams(place.aux_dir + "/stdout" + std::to_string(serial)) && c.start()) {
        c.wait();
        c.finish(place);
    }
    return res;
}

} // namespace harness
