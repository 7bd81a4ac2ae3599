// End-to-end harness: builds self-extracting files in a fresh scratch
// directory, runs the real stub there as a separate process and captures
// what it did: the exact bytes of its standard output, its exit status, what
// reached its terminal and standard error, and the files it left behind.
//
// A scratch directory has two parts: run/ is the child's current directory
// (the only place the stub may touch), aux/ lies beside it for everything
// the harness keeps outside (captured output, files that links point at,
// inputs for sfxmake, sanitizer logs).
//
// Every run has a time limit; a child still running then is killed with its
// whole process group and the test fails, so no test can hang. A child runs
// in a session of its own: without a pseudo-terminal it has no controlling
// terminal at all (the stub's question is then declined), with one the
// pseudo-terminal is its controlling terminal and the harness answers the
// overwrite question by writing keys to the master side.
//
// The harness fails the current test by itself (ADD_FAILURE) when a run times
// out or writes without end, when the child cannot be started, and when the child's standard error
// or its sanitizer log holds a sanitizer report.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using bytes = std::vector<uint8_t>;

bytes to_bytes(std::string_view s);
std::string to_string(const bytes &b);
// The text with every byte outside printable ASCII as \xNN, for messages.
std::string shown(std::string_view s);
inline std::string shown(const bytes &b) { return shown(to_string(b)); }

// ---------------------------------------------------------------------------
// Files of the build.

// $SFX_BUILD_DIR, where the stub, its test build and sfxmake are.
std::string build_dir();
std::string build_path(const std::string &name);

// The stub under test. By default the build's own (build_dir()), run as it
// is. The same tests run against the stub of another target when
// $SFX_STUB_RUN names a file of NAME=VALUE lines (CTest's registration of
// such a run writes it):
//   SFX_STUB_DIR     the directory that holds that target's stub and its
//                    test build, under the names below
//   SFX_STUB_TARGET  the target, which sfxmake is given as --target
//   SFX_RUNNER       a command that runs a program of that target, words
//                    separated by blanks (qemu-aarch64): the prefix of every
//                    command line that starts a stub
//   SFX_RUNNER_ENV   NAME=VALUE put into the environment of every stub
//                    started (the runner's own settings); one line each
//   SFX_STUB_FILE    the stub's file name there, when not STUB
//                    (sfxstub.exe)
std::string stub_dir();
std::string stub_target();          // "" for the build's own
const std::vector<std::string> &runner();
const std::vector<std::string> &runner_env();
// The file in stub_dir() that holds a program: STUB is the target's stub.
std::string stub_file(const std::string &program);
// The words that start that program as a stub: the runner, then program.
std::vector<std::string> stub_command(const std::string &program);

constexpr const char *STUB = "sfxstub";
// The stub linked with a free-memory figure taken from the environment.
constexpr const char *STUB_TESTMEM = "sfxstub_testmem";
constexpr const char *ENV_FREE_MEMORY = "SFX_TEST_FREE_MEMORY";
constexpr const char *ENV_ALLOC_FAIL_AFTER = "SFX_TEST_ALLOC_FAIL_AFTER";
constexpr const char *ENV_ALLOC_LOG = "SFX_TEST_ALLOC_LOG";

// The bytes of a stub program in stub_dir(), read once per process.
const bytes &stub_image(const std::string &program = STUB);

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

// ---------------------------------------------------------------------------
// Archives, built byte by byte so that any field can be wrong on purpose.

constexpr unsigned HEADER_LEN = 29;
constexpr unsigned HEADER_OLD_LEN = 25;
constexpr unsigned NAME_FIELD = 13;

uint16_t crc16(const bytes &data);
constexpr uint16_t dos_date(unsigned year, unsigned month, unsigned day)
{
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dos_time(unsigned hour, unsigned minute, unsigned second)
{
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
constexpr uint16_t DEFAULT_DATE = dos_date(2001, 2, 3);
constexpr uint16_t DEFAULT_TIME = dos_time(4, 5, 6);
// DEFAULT_DATE and DEFAULT_TIME as seconds since the epoch, in UTC.
constexpr int64_t DEFAULT_EPOCH_UTC = 981173106;

struct member {
    std::string name;  // up to 13 bytes; 13 leaves the field without a NUL
    uint8_t method = 2;
    bytes data;        // the packed bytes that follow the header
    std::optional<uint32_t> packed_size;   // default: data.size()
    std::optional<uint16_t> crc;           // default: CRC-16 of data
    std::optional<uint32_t> unpacked_size; // default: data.size()
    uint16_t date = DEFAULT_DATE;
    uint16_t time = DEFAULT_TIME;
};

member stored(const std::string &name, std::string_view content, uint8_t method = 2);
// The header as the file holds it: 25 bytes for method 1, 29 otherwise.
bytes header_bytes(const member &m);
void append(bytes *archive, const member &m); // header, then data
void append_end(bytes *archive);              // 0x1A 0x00
bytes archive_of(const std::vector<member> &members, bool end_marker = true);

// Where the patch area's marker stands in a stub image; the test fails and
// -1 is returned unless it occurs exactly once.
long patch_area_at(const bytes &stub);
// A copy of the stub with archive_offset and self_name (raw bytes, at most
// 13, NUL-padded) written into its patch area.
bytes patched(const bytes &stub, uint32_t archive_offset, std::string_view self_name);
// Stub + archive, the offset pointing just behind the stub.
bytes self_extractor(const bytes &archive, std::string_view self_name,
                     const std::string &program = STUB);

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
    std::string program;           // default: "./" + the installed file
    // The program is a tool of this machine (a shell, sfxmake, valgrind):
    // started as it is. Otherwise it is a stub, started through runner().
    bool host_tool = false;
    std::vector<std::string> args; // argv[1..]
    std::string cwd;               // default: run/
    bool tty = false;              // a pseudo-terminal as controlling terminal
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
    // the question's key is written once the job has stopped, been continued
    // and set the terminal raw again.
    std::optional<unsigned> suspend_at_question;
    int64_t file_size_limit = -1;      // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<uint32_t> free_memory; // ENV_FREE_MEMORY (test build only)
    std::optional<mode_t> umask;
    std::string tz = "UTC0";          // TZ; empty: none in the environment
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

constexpr const char *QUESTION = " exists.  Overwrite it? ";
constexpr size_t KEPT_AFTER_KILL = 4096;

class scratch {
public:
    scratch();
    ~scratch();
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;

    const std::string &root() const { return root_; }
    std::string run_dir() const { return root_ + "/run"; }
    std::string path(const std::string &name) const { return run_dir() + "/" + name; }
    std::string aux(const std::string &name) const { return root_ + "/aux/" + name; }

    // A file in run/.
    void put(const std::string &name, const bytes &data, mode_t mode = 0644) const;
    void put(const std::string &name, std::string_view text, mode_t mode = 0644) const;
    bytes get(const std::string &name) const;
    bool has(const std::string &name) const;
    void set_mtime(const std::string &name, int64_t epoch) const;

    // Writes the self-extracting file into run/ (mode 0755) and makes it
    // what run() starts by default.
    void install(const bytes &sfx, const std::string &name = "SELF.EXE");
    bool install_sparse(int64_t size, const std::vector<piece> &pieces,
                        const std::string &name = "SELF.EXE");
    // Builds the self-extracting file with the real sfxmake from the given
    // inputs (each written to aux/in/ with the given mtime) and installs it.
    // Returns false (the test has failed) when sfxmake did not succeed.
    struct input {
        std::string name;
        bytes data;
        int64_t mtime = DEFAULT_EPOCH_UTC;
    };
    bool make(const std::string &out_name, const std::vector<input> &inputs,
              const std::vector<std::string> &maker_args = {});
    const std::string &installed() const { return installed_; }

    // run/ as the run left it; the installed file is left out unless asked.
    listing files(bool with_installed = false) const;

    run_result run(const run_options &opt = {}) const;

private:
    std::string root_;
    std::string installed_;
    mutable unsigned runs_ = 0;
};

// ---------------------------------------------------------------------------
// The stub's console texts, for building expected output.

std::string banner(std::string_view self_name);      // "Extracting files from NAME\n"
std::string extracting(std::string_view name);        // "Extracting NAME - .....\b\b\b\b\b"
std::string finished(std::string_view name);          // extracting + "finished.\n"
std::string damaged(std::string_view name);           // extracting + "CRC mismatch..."
std::string asked(std::string_view name, char key);   // NAME + QUESTION + key + "\n"
std::string unable(std::string_view name);            // "Unable to open NAME\n"
std::string fatal_text(std::string_view message);     // "\n" message "\n"

// Seconds since the epoch of a DOS date and time in UTC, computed with the
// calendar rules alone (no library time zone code).
int64_t dos_epoch_utc(uint16_t date, uint16_t time);

} // namespace e2e
