// Running a program as a separate process with a time limit, and capturing
// what it did: the exact bytes of its standard output, its exit status,
// what reached its terminal and standard error, and any sanitizer report.
//
// Every run has a time limit; a child still running then is killed with its
// whole process group and the test fails, so no test can hang. A child runs
// in a session of its own: without a pseudo-terminal it has no controlling
// terminal at all (the stub's question is then declined), with one the
// pseudo-terminal is its controlling terminal and the run answers the
// overwrite question by writing keys to the master side.
//
// A run fails the current test by itself (ADD_FAILURE) when it times out or
// writes without end, when the child cannot be started, and when the
// child's standard error or its sanitizer log holds a sanitizer report.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <termios.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/console_text.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace harness {

// ---------------------------------------------------------------------------
// Running a program.

enum class in_mode { null, closed, data, tty };
enum class out_mode { pipe, file, tty, closed, broken_pipe };

struct send_signal {
    unsigned question; // 0-based: the question at which to send it
    int sig;
    bool and_answer = false; // then write that question's key all the same
};

struct run_options {
    std::string program;           // default: the place's program
    // The program is a tool of this machine (a shell, sfxmake, valgrind):
    // started as it is. Otherwise it is a stub, started through runner().
    bool host_tool = false;
    std::vector<std::string> args; // argv[1..]
    std::string cwd;               // default: the place's directory
    bool tty = false;              // a pseudo-terminal as controlling terminal
    bool err_tty = false;          // standard error on it too (tty), not a pipe
    in_mode in = in_mode::null;
    bytes in_data;                 // for in_mode::data
    out_mode out = out_mode::pipe;
    bool close_stderr = false;
    // One answer per overwrite question, in order: written to the terminal
    // once the question has shown on standard output and the terminal is in
    // its raw mode. A question without an answer waits until the time limit.
    std::vector<bytes> keys;
    std::optional<send_signal> signal; // sent instead of that question's key
    // The terminal hangs up (the master is closed) instead of answering this
    // question (0-based); standard output should then not be the terminal.
    std::optional<unsigned> hangup_at_question;
    std::vector<int> ignored_signals;  // set to SIG_IGN in the child, as nohup does
    // Typed on the terminal before the program starts, as a user types ahead
    // while members are being extracted.
    bytes type_ahead;
    // The program runs as the foreground job of a small job-control shell
    // (the session leader) in a process group of its own: only then can the
    // terminal's Ctrl-Z stop it (the kernel drops stop signals to a process
    // group without a parent in its session). The shell does what an
    // interactive one does: when the job stops it records the terminal's
    // modes and takes the terminal back; a moment later it gives it back and
    // continues the job, as `fg` does. Signals (`signal`) go to the job.
    bool job_control = false;
    // With job_control: at this question (0-based) Ctrl-Z is typed first;
    // the question's key is written once the job has stopped, been continued,
    // set the terminal raw again and shown the question on it once more.
    std::optional<unsigned> suspend_at_question;
    // Written once to the terminal when `prompt_text` has shown on it (a
    // program asking for a key that is not an overwrite question).
    std::string prompt_text;
    bytes prompt_key;
    int64_t file_size_limit = -1;      // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<uint32_t> free_memory; // ENV_FREE_MEMORY (test build only)
    std::optional<mode_t> umask;
    std::string tz = "UTC0";          // TZ; empty: none in the environment
    // Start from the test process's own environment instead of an empty
    // one (tz then replaces its TZ only when not empty).
    bool inherit_env = false;
    std::vector<std::string> env;      // further NAME=VALUE
    double timeout_s = 30;
    bool expect_timeout = false;       // a timeout is then not a failure
    // A child writing without end (a walk going round in a loop) is killed
    // once its output passes this, and the test fails. After such a kill or
    // a timeout, each capture keeps only its first and last KEPT_AFTER_KILL
    // bytes, so that failure messages stay small.
    size_t max_output = 16u << 20;
};

struct run_result {
    bool started = false;
    bool exited = false;  // ended through exit: status holds its status
    int status = -1;
    int term_signal = 0;  // killed by this signal
    bool timed_out = false;
    bool overflowed = false; // killed for writing more than max_output
    bytes out;            // standard output: the pipe, the file or the terminal
    bytes tty;            // everything the terminal received
    std::string err;      // standard error
    std::string sanitizer; // sanitizer reports found (the test has failed)
    unsigned questions = 0; // overwrite questions seen on standard output
    unsigned answered = 0;  // keys written
    bool tty_modes = false; // the two below hold the terminal's modes
    termios tty_before{}, tty_after{};
    // job_control: each time the job stopped, the terminal's modes then.
    std::vector<termios> tty_at_stop;

    std::string out_text() const { return to_string(out); }
    // The stub's one exit: status 1, nothing on standard error.
    bool ended_with_1() const { return exited && status == 1 && err.empty(); }
};

// The modes that matter to a user: input, output and local flags and the
// control characters.
bool same_modes(const termios &a, const termios &b);

constexpr size_t KEPT_AFTER_KILL = 4096;

// The standard streams of a run, as one case of a test over many.
struct stream_case {
    const char *label;
    in_mode in;
    out_mode out;
    bool close_stderr;
};
// The case's label, for the name GoogleTest shows.
void PrintTo(const stream_case &c, std::ostream *os);

// What a run takes from where it runs: the program and directory it uses
// when the options name none, and a directory for what it keeps outside the
// child's (captured output, sanitizer logs in its san/), each file of a run
// told apart by `serial`.
struct run_place {
    std::string program;
    std::string cwd;
    std::string aux_dir;
    unsigned serial = 0;
};

run_result run_program(const run_options &opt, const run_place &place);

} // namespace harness
