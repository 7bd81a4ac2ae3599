// The overwrite question answered from the controlling terminal: which keys
// overwrite, what is echoed, that an escape sequence is one key, that the
// terminal's signal keys stop or suspend the run, that keys typed before
// the question never answer it, that the terminal's mode comes back on every
// way out of the wait, and that standard input is never read for the answer.
// The single tests form the suite E2eKeyboard; each table of cases its own,
// E2eKeyboard and what the table varies.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";
const std::string OLD1 = "old one\n", OLD2 = "old two\n";
const std::string NEW1 = "new one, longer\n", NEW2 = "new two, longer\n";

// Two members whose files exist already: the first question gets the key
// under test, the second always "y", so that any rest of the first key that
// leaked into the terminal's input would answer the second one instead.
void two_existing(scratch &s)
{
    s.install(self_extractor(archive_of({stored("ONE.TXT", NEW1), stored("TWO.TXT", NEW2)}), SELF),
              SELF);
    s.put("ONE.TXT", OLD1);
    s.put("TWO.TXT", OLD2);
    s.set_mtime("ONE.TXT", 1234567890);
}

// The same two with a new member between them: a declined question must
// not stop the walk.
void two_existing_one_new(scratch &s)
{
    s.install(self_extractor(archive_of({stored("ONE.TXT", NEW1), stored("NEW.TXT", "fresh\n"),
                                         stored("TWO.TXT", NEW2)}),
                             SELF),
              SELF);
    s.put("ONE.TXT", OLD1);
    s.put("TWO.TXT", OLD2);
}

struct key_case {
    const char *label;
    std::string key;  // what the terminal sends
    std::string echo; // what is shown behind the question (UTF-8)
    bool overwrites;
};

// A key is echoed as the glyph a PC screen showed for its byte: never as a
// control byte, which would be a command to the terminal (ESC c resets it)
// or make a log binary (NUL). A key without a character shows as a blank.
const key_case KEYS[] = {
    {"y", "y", "y", true},
    {"Y", "Y", "Y", true},
    {"n", "n", "n", false},
    {"N", "N", "N", false},
    {"q", "q", "q", false},
    {"space", " ", " ", false},
    {"enter", "\r", "\u266A", false},
    {"linefeed", "\n", "\u25D9", false},
    {"escape", "\x1b", "\u2190", false},
    {"ctrl_a", "\x01", "\u263A", false},
    {"ctrl_d", "\x04", "\u2666", false},
    {"backspace", "\x08", "\u25D8", false},
    {"tab", "\t", "\u25CB", false},
    {"ctrl_underscore", "\x1f", "\u25BC", false},
    {"delete", "\x7f", "\u2302", false},
    {"cursor_up", "\x1b[A", " ", false},
    {"f5", "\x1b[15~", " ", false},
    {"f1_ss3", "\x1bOP", " ", false},
    {"shift_f5", "\x1b[15;2~", " ", false},
    {"alt_y", "\x1by", " ", false},
    // Escape and a letter is one key without a character: the terminal
    // reset ESC c and the device string ESC P reach nothing.
    {"esc_c", "\x1b" "c", " ", false},
    {"esc_p", "\x1bP", " ", false},
    // One key of two bytes: its first byte is the answer, written as the PC
    // glyph of 0xC3; its second is no answer to the next question.
    {"utf8_e_acute", "\xc3\xa9", "\u251C", false},
};

// No byte of the console text is a control byte but the line feeds and the
// meter's backspaces.
bool only_text(const std::string &out)
{
    for (unsigned char c : out)
        if ((c < 0x20 && c != '\n' && c != '\b') || c == 0x7f)
            return false;
    return true;
}

void PrintTo(const key_case &k, std::ostream *os) { *os << k.label; }

class E2eKeyboardKeys : public ::testing::TestWithParam<std::tuple<key_case, out_mode>> {};

TEST_P(E2eKeyboardKeys, KeyAnswersTheQuestionAndNothingOfItAnswersTheNext)
{
    const key_case &k = std::get<0>(GetParam());
    const out_mode out = std::get<1>(GetParam());
    scratch s;
    two_existing(s);
    run_options o;
    o.tty = true;
    o.out = out;
    o.keys = {to_bytes(k.key), to_bytes("y")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.answered, 2u);
    std::string expect = banner(SELF) + asked("ONE.TXT", std::string_view(k.echo));
    if (k.overwrites)
        expect += finished("ONE.TXT");
    expect += asked("TWO.TXT", 'y') + finished("TWO.TXT");
    EXPECT_EQ(r.out_text(), expect) << shown(r.out);
    EXPECT_TRUE(only_text(r.out_text())) << shown(r.out);
    if (out != out_mode::tty) {
        // Standard output goes elsewhere: the person at the terminal is
        // shown the questions and the answers, and nothing else.
        EXPECT_EQ(to_string(r.tty), asked("ONE.TXT", std::string_view(k.echo)) + asked("TWO.TXT", 'y'))
            << shown(r.tty);
    }
    listing f = s.files();
    EXPECT_EQ(to_string(f["ONE.TXT"].data), k.overwrites ? NEW1 : OLD1);
    EXPECT_EQ(f["ONE.TXT"].mtime.tv_sec, k.overwrites ? DEFAULT_EPOCH_UTC : 1234567890);
    EXPECT_EQ(to_string(f["TWO.TXT"].data), NEW2);
    ASSERT_TRUE(r.tty_modes);
    EXPECT_TRUE(same_modes(r.tty_before, r.tty_after)) << "terminal left in another mode";
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eKeyboardKeys,
                         ::testing::Combine(::testing::ValuesIn(KEYS),
                                            ::testing::Values(out_mode::tty, out_mode::file, out_mode::pipe)),
                         [](const ::testing::TestParamInfo<std::tuple<key_case, out_mode>> &i) {
                             const out_mode m = std::get<1>(i.param);
                             return std::string(std::get<0>(i.param).label)
                                 + (m == out_mode::tty ? "_stdout_tty" : m == out_mode::file ? "_stdout_file" : "_stdout_pipe");
                         });

TEST(E2eKeyboard, WithoutATerminalTheAnswerIsABlankAndTheWalkGoesOn)
{
    // Standard input full of "y" changes nothing: it is never read.
    for (bool with_stdin : {false, true}) {
        SCOPED_TRACE(with_stdin ? "stdin holds y" : "stdin /dev/null");
        scratch s;
        two_existing_one_new(s);
        run_options o;
        if (with_stdin) {
            o.in = in_mode::data;
            o.in_data = to_bytes("yyyyyyyy\ny\n");
        }
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", " ") + finished("NEW.TXT")
                                    + asked("TWO.TXT", " "))
            << shown(r.out);
        EXPECT_EQ(r.out_text().find('\0'), std::string::npos) << "a log with a NUL is binary to grep";
        EXPECT_EQ(s.get("ONE.TXT"), to_bytes(OLD1));
        EXPECT_EQ(s.get("TWO.TXT"), to_bytes(OLD2));
        EXPECT_EQ(s.get("NEW.TXT"), to_bytes("fresh\n"));
    }
}

TEST(E2eKeyboard, TheKeyComesFromTheTerminalNotFromStandardInput)
{
    struct {
        const char *label;
        in_mode in;
        std::string key;
        bool overwrites;
    } cases[] = {
        {"stdin y, terminal n", in_mode::data, "n", false},
        {"stdin n, terminal y", in_mode::data, "y", true},
        {"stdin is the terminal, y", in_mode::tty, "y", true},
        {"stdin closed, y", in_mode::closed, "y", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch s;
        two_existing(s);
        run_options o;
        o.tty = true;
        o.out = out_mode::tty;
        o.in = c.in;
        o.in_data = to_bytes(c.key == "n" ? "yyyy\n" : "nnnn\n");
        o.keys = {to_bytes(c.key), to_bytes("y")};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(to_string(s.get("ONE.TXT")), c.overwrites ? NEW1 : OLD1);
        EXPECT_NE(r.out_text().find(asked("ONE.TXT", c.key[0])), std::string::npos) << shown(r.out);
    }
}

// A signal while the run waits for the key ends it as that signal would, with
// the terminal back in the mode it had: a user's shell must not be left in
// raw mode without echo. Every signal whose default action ends a process.
const int ENDING_SIGNALS[] = {SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGIO,  SIGXCPU, SIGXFSZ, SIGPWR,  SIGSYS};

class E2eKeyboardSignalAtQuestion : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(E2eKeyboardSignalAtQuestion, TerminalModeIsRestoredAndTheFileIsUntouched)
{
    const int sig = std::get<0>(GetParam());
    scratch s;
    two_existing(s);
    run_options o;
    o.tty = true;
    o.out = std::get<1>(GetParam()) ? out_mode::tty : out_mode::file;
    o.signal = send_signal{0, sig};
    run_result r = s.run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.term_signal, sig);
    EXPECT_EQ(r.questions, 1u);
    ASSERT_TRUE(r.tty_modes);
    EXPECT_TRUE(same_modes(r.tty_before, r.tty_after)) << "terminal left in raw mode";
    EXPECT_TRUE((r.tty_after.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG));
    EXPECT_EQ(s.get("ONE.TXT"), to_bytes(OLD1));
    EXPECT_EQ(s.get("TWO.TXT"), to_bytes(OLD2));
}

INSTANTIATE_TEST_SUITE_P(Signals, E2eKeyboardSignalAtQuestion,
                         ::testing::Combine(::testing::ValuesIn(ENDING_SIGNALS), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &i) {
                             return std::string(sigabbrev_np(std::get<0>(i.param)))
                                 + (std::get<1>(i.param) ? "_stdout_tty" : "_stdout_file");
                         });

// A signal the run was started to ignore (nohup; a shell's background job
// ignores SIGINT and SIGQUIT) stays ignored while the run waits for the key.
class E2eKeyboardIgnoredSignal : public ::testing::TestWithParam<int> {};

TEST_P(E2eKeyboardIgnoredSignal, StaysIgnoredWhileTheRunWaits)
{
    const int sig = GetParam();
    scratch s;
    two_existing(s);
    run_options o;
    o.tty = true;
    o.out = out_mode::file;
    o.ignored_signals = {sig};
    o.signal = send_signal{0, sig, true};
    o.keys = {to_bytes("y"), to_bytes("n")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << "ended by signal " << r.term_signal;
    EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", 'y') + finished("ONE.TXT") + asked("TWO.TXT", 'n'))
        << shown(r.out);
    EXPECT_EQ(s.get("ONE.TXT"), to_bytes(NEW1));
    ASSERT_TRUE(r.tty_modes);
    EXPECT_TRUE(same_modes(r.tty_before, r.tty_after));
}

INSTANTIATE_TEST_SUITE_P(Signals, E2eKeyboardIgnoredSignal, ::testing::ValuesIn(ENDING_SIGNALS),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(sigabbrev_np(i.param)); });

TEST(E2eKeyboard, TerminalHangingUpAtTheQuestion)
{
    // Started under nohup, the run survives: the failed read is the key 0,
    // the answer is declined and the walk goes on without a terminal.
    // Otherwise the hang-up's SIGHUP ends it, unless the run (woken by the
    // hang-up before the signal is sent) has ended first; either way with
    // nothing overwritten.
    for (bool nohup : {true, false}) {
        SCOPED_TRACE(nohup ? "SIGHUP ignored" : "SIGHUP default");
        scratch s;
        two_existing_one_new(s);
        run_options o;
        o.tty = true;
        o.out = out_mode::file;
        o.hangup_at_question = 0;
        if (nohup)
            o.ignored_signals = {SIGHUP};
        run_result r = s.run(o);
        EXPECT_FALSE(r.timed_out);
        if (nohup) {
            EXPECT_TRUE(r.ended_with_1()) << "ended by signal " << r.term_signal;
            EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", " ") + finished("NEW.TXT")
                                        + asked("TWO.TXT", " "))
                << shown(r.out);
            EXPECT_EQ(s.get("NEW.TXT"), to_bytes("fresh\n"));
        } else {
            EXPECT_TRUE(r.term_signal == SIGHUP || r.ended_with_1()) << r.term_signal;
        }
        EXPECT_EQ(s.get("ONE.TXT"), to_bytes(OLD1));
        EXPECT_EQ(s.get("TWO.TXT"), to_bytes(OLD2));
    }
}

TEST(E2eKeyboard, AnswerEchoOnATerminalShowsTheKeyBehindTheQuestion)
{
    // The question must be on the screen before the key is read (standard
    // output unbuffered on a terminal), and the run must then go on writing.
    scratch s;
    two_existing(s);
    run_options o;
    o.tty = true;
    o.out = out_mode::tty;
    o.keys = {to_bytes("n"), to_bytes("n")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", 'n') + asked("TWO.TXT", 'n'))
        << shown(r.out);
}

// --- The terminal's signal keys at the question ------------------------------

// Ctrl-C and Ctrl-\ end the run at once: no member after the question is
// touched, the file asked about is kept, and the terminal is as it was.
class E2eKeyboardSignalKey : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(E2eKeyboardSignalKey, EndsTheRunWithTheTerminalRestored)
{
    const int sig = std::get<0>(GetParam());
    scratch s;
    two_existing(s);
    run_options o;
    o.tty = true;
    o.out = std::get<1>(GetParam()) ? out_mode::tty : out_mode::file;
    o.keys = {to_bytes(sig == SIGINT ? "\x03" : "\x1c")};
    run_result r = s.run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.exited) << "exit status " << r.status;
    EXPECT_EQ(r.term_signal, sig);
    EXPECT_EQ(r.out_text(), banner(SELF) + "ONE.TXT" + QUESTION) << shown(r.out);
    ASSERT_TRUE(r.tty_modes);
    EXPECT_TRUE(same_modes(r.tty_before, r.tty_after)) << "terminal left in raw mode";
    listing f = s.files();
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(to_string(f["ONE.TXT"].data), OLD1);
    EXPECT_EQ(f["ONE.TXT"].mtime.tv_sec, 1234567890);
    EXPECT_EQ(to_string(f["TWO.TXT"].data), OLD2);
}

INSTANTIATE_TEST_SUITE_P(Keys, E2eKeyboardSignalKey,
                         ::testing::Combine(::testing::Values(SIGINT, SIGQUIT), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &i) {
                             return std::string(std::get<0>(i.param) == SIGINT ? "ctrl_c" : "ctrl_backslash")
                                 + (std::get<1>(i.param) ? "_stdout_tty" : "_stdout_file");
                         });

TEST(E2eKeyboard, CtrlZSuspendsWithTheTerminalRestoredAndFgAsksAgainInRawMode)
{
    // Continued, the run shows the question on the terminal once more (the
    // shell has written over it); the log of standard output keeps one.
    // SIGCONT ignored from the start changes nothing: a stopped run is
    // continued all the same, and must take its raw mode back all the same.
    for (int variant = 0; variant < 3; variant++) {
        const bool stdout_on_tty = variant == 1;
        SCOPED_TRACE(variant == 2 ? "SIGCONT ignored" : stdout_on_tty ? "stdout on the terminal" : "stdout to a file");
        scratch s;
        two_existing(s);
        run_options o;
        o.tty = true;
        o.out = stdout_on_tty ? out_mode::tty : out_mode::file;
        if (variant == 2)
            o.ignored_signals = {SIGCONT};
        o.job_control = true;
        o.suspend_at_question = 0;
        o.keys = {to_bytes("y"), to_bytes("n")};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << "status " << r.status << ", signal " << r.term_signal;
        ASSERT_EQ(r.tty_at_stop.size(), 1u) << "the job must have stopped once";
        EXPECT_TRUE(same_modes(r.tty_before, r.tty_at_stop[0])) << "terminal raw while the job is stopped";
        // Continued, the question took its key in raw mode: no echo of the
        // line discipline, and the key alone answered it.
        const std::string again = std::string("ONE.TXT") + QUESTION;
        EXPECT_EQ(r.out_text(), banner(SELF) + (stdout_on_tty ? again : "") + asked("ONE.TXT", 'y')
                                    + finished("ONE.TXT") + asked("TWO.TXT", 'n'))
            << shown(r.out);
        if (!stdout_on_tty) {
            EXPECT_EQ(to_string(r.tty), again + asked("ONE.TXT", 'y') + asked("TWO.TXT", 'n')) << shown(r.tty);
        }
        EXPECT_EQ(s.get("ONE.TXT"), to_bytes(NEW1));
        EXPECT_EQ(s.get("TWO.TXT"), to_bytes(OLD2));
        ASSERT_TRUE(r.tty_modes);
        EXPECT_TRUE(same_modes(r.tty_before, r.tty_after));
    }
}

TEST(E2eKeyboard, SignalKeysOfIgnoredSignalsDoNothingAndTheQuestionWaitsOn)
{
    // The key arrives together with the signal key: the line discipline
    // takes the signal key for itself, whatever becomes of the signal, and
    // passes the key on.
    struct ignored_case {
        const char *label;
        int sig;
        std::string typed;
    } cases[] = {
        {"Ctrl-C, SIGINT ignored", SIGINT, "\x03y"},
        {"Ctrl-\\, SIGQUIT ignored", SIGQUIT, "\x1cy"},
        {"Ctrl-Z, SIGTSTP ignored", SIGTSTP, "\x1ay"},
    };
    for (const ignored_case &c : cases) {
        SCOPED_TRACE(c.label);
        scratch s;
        two_existing(s);
        run_options o;
        o.tty = true;
        o.out = out_mode::file;
        o.job_control = true; // so that Ctrl-Z could stop the run if it were let
        o.ignored_signals = {c.sig};
        o.keys = {to_bytes(c.typed), to_bytes("n")};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << "status " << r.status << ", signal " << r.term_signal;
        EXPECT_TRUE(r.tty_at_stop.empty());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", 'y') + finished("ONE.TXT")
                                    + asked("TWO.TXT", 'n'))
            << shown(r.out);
        EXPECT_EQ(s.get("ONE.TXT"), to_bytes(NEW1));
    }
}

TEST(E2eKeyboard, KeysTypedBeforeTheQuestionNeverAnswerIt)
{
    // Typed too early (the keys of an `echo yes` meant for the shell): the
    // question waits for a key pressed after it was asked.
    for (const char *typed : {"echo yyy\n", "yyyyyyy", "y"}) {
        SCOPED_TRACE(shown(typed));
        scratch s;
        two_existing(s);
        run_options o;
        o.tty = true;
        o.out = out_mode::file;
        o.type_ahead = to_bytes(typed);
        o.keys = {to_bytes("n"), to_bytes("y")};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked("ONE.TXT", 'n') + asked("TWO.TXT", 'y') + finished("TWO.TXT"))
            << shown(r.out);
        EXPECT_EQ(s.get("ONE.TXT"), to_bytes(OLD1));
        EXPECT_EQ(s.get("TWO.TXT"), to_bytes(NEW2));
    }
}

} // namespace
