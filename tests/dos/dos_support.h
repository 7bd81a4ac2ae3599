// Runs of the DOS stub in DOSBox, many cases to one DOSBox start.
//
// Each case is a directory of its own under one root that DOSBox mounts as
// C:; one batch file runs every case in turn, with the case's directory
// current, its output redirected to OUT.TXT, its exit status recorded (one
// file per level: a redirection on a false IF still empties its file) and
// the date and time words it handed to INT 21h AX=5701h written out by
// DATELOG.COM, which records them (DOSBox does not set dates on a mounted
// directory). Keys come from KEYTSR.COM, which answers the BIOS's keyboard
// reads with scripted keys (DOSBox's autoexec cannot type), and keys typed
// ahead from KEYS.COM, which puts them into the BIOS's buffer before the
// run.
//
// DOSBox runs headless (SDL's dummy drivers; sound, EMS, XMS and UMB off)
// and, when the tests run as root, as an unprivileged user, so that a
// read-only file is read-only to it too (DOSBox takes the attribute from
// the host's permissions, which root's writes ignore).
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace dos_test {

using harness::bytes;

constexpr const char *SELF = "M.EXE";

enum class layout {
    plain,      // M.EXE in the case's directory, run there
    renamed,    // the file is OTHER.EXE (M.EXE stored), run as that
    other_copy, // run as SUB\M.EXE beside another copy M.EXE (an empty archive)
};

struct dos_case {
    std::string id;   // the case's directory, a DOS name
    bytes archive = {}; // behind the stub
    std::map<std::string, bytes> before = {}; // files there before the run
    std::vector<std::string> read_only = {}; // of those, made read-only
    std::vector<std::string> dirs = {}; // directories there before
    layout where = layout::plain;
    std::string typeahead = {}; // typed ahead (KEYS.COM)
    // Output to the screen, not redirected: the run's console is then the
    // text screen as it was left (SCRDUMP.COM), each row without its
    // trailing blanks.
    bool screen = false;
    std::vector<std::string> keys = {}; // answers, BIOS key words in hex (KEYTSR.COM)
    // What the run should give, as the Linux stub writes it (line feeds; code
    // page 437 bytes); none: what the Linux stub gives for the same files.
    std::optional<std::string> console = {};
    // The files after the run, the program's own and the batch's left out;
    // none: those the Linux stub leaves.
    std::optional<std::map<std::string, bytes>> files = {};
};

// What one case's run left.
struct dos_run {
    bytes out;                      // OUT.TXT
    int status = -1;                // 0, 1, or 2 for "2 or more"
    // (time, date) of each AX=5701h call, in order.
    std::vector<std::pair<uint16_t, uint16_t>> dates;
    std::map<std::string, bytes> files;
    bool program_unchanged = false; // the self-extracting files are as written
};

// The stub files: build/stubs/dos-i386/SFXSTUB.EXE and the test build.
std::string dos_stub_path();
std::string dos_stack_stub_path();

// Runs the cases in one DOSBox session with `stub` behind each archive.
// Fails the test (and returns an empty map) when DOSBox could not run.
std::map<std::string, dos_run> run_batch(const std::vector<dos_case> &cases, const std::string &stub);

// The same case run by the Linux stub, the oracle of console and files.
struct linux_run {
    bytes out;
    int status = -1;
    std::map<std::string, bytes> files;
};
linux_run run_linux(const dos_case &c);

// The Linux stub's console as the DOS stub writes it: UTF-8 back to code
// page 437, line feeds as carriage return and line feed.
bytes dos_console(const std::string &text, bool utf8);

// The text screen that the console bytes leave on a cleared 80 x 25 screen,
// as SCRDUMP.COM writes it: carriage return, line feed and backspace move
// the cursor, every other byte is a character.
bytes screen_of(const bytes &console);

// Checks every case of the batch against its expectations (or the Linux
// stub's run), each under its id.
void check_batch(const std::vector<dos_case> &cases);

} // namespace dos_test
