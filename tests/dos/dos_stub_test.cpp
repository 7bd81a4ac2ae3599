// The DOS stub end to end, in DOSBox: each test one batch of cases in one
// DOSBox session (tests/dos/dos_support.h). The cases without a question
// take the Linux stub as their oracle: the same archive behind it, run in
// the same files, must give the same console text (code page 437 and
// carriage returns aside), the same exit status and the same files. The
// others state what they expect. Every case also checks the date and time
// words handed to DOS for each member extracted.
#include <stdio.h>

#include <regex>

#include <gtest/gtest.h>

#include "maker/pack.h"
#include "tests/dos/dos_support.h"
#include "tests/support/data.h"

using namespace harness;
using namespace dos_test;
using namespace test_data;

namespace {

constexpr uint16_t ODD_DATE = 0xFFFF, ODD_TIME = 0xFFFF; // month 15, hour 31: words as they are

// A member of the method, packed by sfxmaker's encoders.
member packed(const std::string &name, uint8_t method, const bytes &data, uint16_t date = DEFAULT_DATE,
              uint16_t time = DEFAULT_TIME)
{
    member m;
    m.name = name;
    m.method = method;
    m.date = date;
    m.time = time;
    if (method == METHOD_STORED_OLD || method == METHOD_STORED) {
        m.data = data;
    } else {
        byte_vec out;
        EXPECT_TRUE(pack_with(method, data, &out)) << "method " << int{method};
        m.data = out;
    }
    m.crc = crc16_of(data);
    m.unpacked_size = static_cast<uint32_t>(data.size());
    return m;
}

// Text, runs, noise and nothing: what each method meets, over more than
// one buffer and every step of the meter.
std::vector<member> every_kind(uint8_t method)
{
    return {
        packed("TEXT.TXT", method, text(40000, 1), dos_date(1999, 12, 31), dos_time(23, 59, 58)),
        packed("RUNS.BIN", method, runs(30000, 2)),
        packed("NOISE.BIN", method, noise(20000, 3)),
        packed("EMPTY.DAT", method, {}),
        packed("POEM.TXT", method, text_with_runs(3000, 4), dos_date(1980, 1, 1), dos_time(0, 0, 0)),
    };
}

bytes with_flipped(bytes a, size_t at)
{
    a[at] ^= 0xFF;
    return a;
}

std::string lines(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string &p : parts)
        s += p;
    return s;
}

const bytes OLD = to_bytes("old contents\n");

TEST(DosStub, EveryMethodDamageAndTheWalksEnds)
{
    const member next = stored("NEXT.TXT", "the walk went on\n");
    member wide = packed("WIDE.TXT", METHOD_LZW_RLE, text(500, 5));
    wide.data[0] = 14; // a width byte beyond 13
    const bytes damaged = archive_of({packed("HIT.TXT", METHOD_LZW13, text(9000, 6)), next});
    bytes cut_archive = archive_of({next});
    cut_archive.resize(cut_archive.size() - 2); // no end marker
    bytes cut_header = archive_of({next}, false);
    append(&cut_header, next);
    cut_header.resize(cut_header.size() - next.data.size() - 10);
    bytes stray = archive_of({next});
    stray.back() = 0x55; // a stray byte where the end marker's method stands
    std::vector<dos_case> cases = {
        {"STORED", archive_of({packed("OLD.TXT", METHOD_STORED_OLD, text(3000, 7)), packed("NEW.TXT", 2, noise(70000, 8))})},
        {"LZW8", archive_of(every_kind(METHOD_LZW_RLE))},
        {"LZW9", archive_of(every_kind(METHOD_LZW13))},
        {"ALZW", archive_of(every_kind(METHOD_ALZW))},
        {"DAMAGED", with_flipped(damaged, HEADER_LEN + 1000)},
        {"METHODS", archive_of({stored("THREE.DAT", "three", 3), stored("BIG.DAT", "big", 200),
                                wide, next})},
        {"STRAY", stray},
        {"CUT", cut_header},
        {"NOEND", cut_archive},
        {"EMPTY", archive_of({})},
        {"DATES", archive_of({packed("ODD.TXT", 2, text(10, 10), ODD_DATE, ODD_TIME),
                              packed("ZERO.TXT", 10, text(900, 11), 0, 0)})},
        {"SCREEN", archive_of({packed("TEXT.TXT", METHOD_LZW_RLE, text(20000, 15)), next})},
    };
    // Straight to the screen, a write at a time: what it shows at the end.
    cases.back().screen = true;
    check_batch(cases);
}

TEST(DosStub, DeviceNamesNamesNotOfDosAndTheOwnFileAreRefused)
{
    const member ok = stored("OK.TXT", "a plain name\n");
    std::vector<member> devices;
    std::string refused = banner(SELF);
    for (const char *n : {"CON", "con.txt", "NUL.DAT", "Aux", "PRN.X", "COM1", "com9.txt", "LPT1", "LPT9.A",
                          "CLOCK$", "clock$.log", "LONGNAME9.TX", "A.B.C", "A+B.TXT", "SP ACE", "A.", "ABCD.EFGH",
                          "X;Y", "[A].TXT", "EQ=.TXT", "Q?.TXT", "STAR*.TXT"}) {
        devices.push_back(stored(n, "must not be written\n"));
        refused += unable(n);
    }
    devices.push_back(ok);
    std::vector<dos_case> cases = {
        {"DEVICES", archive_of(devices)},
        {"UNSAFE", archive_of({stored("..", "x"), stored("A\\B.TXT", "x"), stored("C:X.TXT", "x"),
                               stored("", "x"), ok})},
        {"RENAMED", archive_of({ok})},
        {"OTHER", archive_of({ok})},
        {"OWN", archive_of({stored(SELF, "not the program\n"), ok})},
        {"RDONLY", archive_of({stored("RO.TXT", "new contents\n"), ok}), {{"RO.TXT", OLD}}, {"RO.TXT"}},
        {"DIR", archive_of({stored("SUBDIR.X", "no file here\n"), ok}), {}, {}, {"SUBDIR.X"}},
    };
    cases[0].console = refused + finished(ok.name);
    cases[0].files = std::map<std::string, bytes>{{"OK.TXT", to_bytes("a plain name\n")}};
    cases[2].where = layout::renamed;
    cases[3].where = layout::other_copy;
    for (size_t i : {4, 5, 6}) {
        dos_case &c = cases[i];
        c.keys = {"1579"};
        const std::string name = i == 4 ? SELF : i == 5 ? "RO.TXT" : "SUBDIR.X";
        c.console = lines({banner(SELF), asked(name, 'y'), unable(name), finished(ok.name)});
        c.files = std::map<std::string, bytes>{{"OK.TXT", to_bytes("a plain name\n")}};
        if (i == 5)
            (*c.files)["RO.TXT"] = OLD;
    }
    check_batch(cases);
}

TEST(DosStub, TheQuestionTakesOneKeyFromTheKeyboardAfterItIsAsked)
{
    const std::vector<std::string> names = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"};
    std::vector<member> members;
    std::map<std::string, bytes> before, after;
    for (const std::string &n : names) {
        members.push_back(stored(n, "new " + n + "\n"));
        before[n] = OLD;
        after[n] = OLD;
    }
    after["A.TXT"] = to_bytes("new A.TXT\n");
    after["B.TXT"] = to_bytes("new B.TXT\n");
    // y and Y overwrite; n, Enter, F1 and a grey cursor key (no character:
    // 0) decline. Redirected, a control key is echoed as '?' and no
    // character as a blank: a key never reaches the log as a command.
    std::string answers = banner(SELF);
    const char echoes[] = {'y', 'Y', 'n', '?', '\0', '\0'};
    for (size_t i = 0; i < names.size(); i++) {
        answers += asked(names[i], echoes[i]);
        if (i < 2)
            answers += finished(names[i]);
    }
    std::vector<dos_case> cases = {
        {"ANSWERS", archive_of(members), before},
        {"AHEAD", archive_of({members[0], members[1]}), {{"A.TXT", OLD}}},
        {"CTRLC", archive_of({members[0], members[1]}), {{"A.TXT", OLD}}},
        {"BREAK", archive_of({members[0], members[1]}), {{"A.TXT", OLD}}},
        {"SCREEN", archive_of({members[0], members[1]}), {{"A.TXT", OLD}, {"B.TXT", OLD}}},
    };
    // The question shows on the screen before the wait; Escape is drawn
    // there as its glyph, not sent to the console as a command.
    cases[4].screen = true;
    cases[4].keys = {"1579", "011B"};
    cases[4].console = lines({banner(SELF), asked("A.TXT", 'y'), finished("A.TXT"), asked("B.TXT", '\x1b')});
    cases[4].files = std::map<std::string, bytes>{{"A.TXT", to_bytes("new A.TXT\n")}, {"B.TXT", OLD}};
    cases[0].keys = {"1579", "1559", "316E", "1C0D", "3B00", "48E0"};
    cases[0].console = answers;
    cases[0].files = after;
    // Keys typed before the question are discarded: only N answers it.
    cases[1].typeahead = "yyyy";
    cases[1].keys = {"314E"};
    cases[1].console = lines({banner(SELF), asked("A.TXT", 'N'), finished("B.TXT")});
    cases[1].files = std::map<std::string, bytes>{{"A.TXT", OLD}, {"B.TXT", to_bytes("new B.TXT\n")}};
    // Ctrl-C and Ctrl-Break end the run at the question, as DOS ends a
    // program there.
    for (size_t i : {2, 3}) {
        cases[i].keys = {i == 2 ? "2E03" : "0000"};
        cases[i].console = lines({banner(SELF), "A.TXT exists.  Overwrite it? ^C\n"});
        cases[i].files = std::map<std::string, bytes>{{"A.TXT", OLD}};
    }
    check_batch(cases);
}

// The stack's high-water mark of the test build on every method, against
// the reserve (platform/dos_stub.ld), with a kilobyte to spare.
TEST(DosStub, TheStackStaysInItsReserve)
{
    constexpr unsigned MARGIN = 1024;
    std::vector<dos_case> cases;
    for (uint8_t method : {METHOD_STORED_OLD, METHOD_STORED, METHOD_LZW_RLE, METHOD_LZW13, METHOD_ALZW}) {
        // The longest strings the methods make: a run of one byte.
        cases.push_back({"M" + std::to_string(method),
                         archive_of({packed("RUN.BIN", method, bytes(60000, 'a')),
                                     packed("TEXT.TXT", method, text(60000, 13)),
                                     packed("NOISE.BIN", method, noise(30000, 14))})});
    }
    const std::map<std::string, dos_run> runs = run_batch(cases, dos_stack_stub_path());
    if (runs.empty())
        return;
    const std::regex report(R"(\[stack used (\d+) of (\d+), heap (\d+), data\+bss (\d+), DOS block (\d+)\])");
    for (const dos_case &c : cases) {
        SCOPED_TRACE(c.id);
        const std::string out = to_string(runs.at(c.id).out);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, report)) << shown(out);
        const unsigned used = std::stoul(m[1]), reserve = std::stoul(m[2]);
        EXPECT_LE(used + MARGIN, reserve);
        EXPECT_EQ(out.find("CRC mismatch"), std::string::npos) << shown(out);
        printf("%s: %s\n", c.id.c_str(), m[0].str().c_str());
    }
}

} // namespace
