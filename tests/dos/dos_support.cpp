/*
 * Runs batches of stub test cases under DOSBox and checks what came out. The cases share one
 * temporary directory, which DOSBox mounts as drive C: each case gets a subdirectory there, and
 * one generated batch file runs them in turn. The batch leaves its evidence (console text, exit
 * status markers, date log) in files beside the extracted ones, and run_batch reads these back
 * once DOSBox has ended. check_batch then compares them with what the case states, or with a run
 * of the Linux stub in the same layout for whatever the case leaves open. An empty result map
 * means the session failed and has already been reported, so callers just return.
 */
#include "tests/dos/dos_support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "maker/names.h"

using namespace harness;

namespace dos_test {

namespace {

// An unprivileged user for DOSBox when the tests run as root: nobody.
constexpr uid_t UNPRIVILEGED = 65534;
// Covers the whole batch, since all its cases share one DOSBox process.
constexpr double DOSBOX_TIMEOUT_S = 240;

// Written by RUN.BAT into each case's directory. case_files drops these names, so a test member
// called one of them would not show up among the results.
const char *const BATCH_FILES[] = {"OUT.TXT", "EL1.TXT", "EL2.TXT", "DATES.TXT"};

// DOSBox without a screen, sound or memory managers, as fast as it goes.
const char CONFIG[] = "[sdl]\nfullscreen=false\noutput=surface\n"
                      "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                      "[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
                      "[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n[midi]\nmpu401=none\n"
                      "[dos]\nxms=false\nems=false\numb=false\n[autoexec]\n";

std::string tools_dir()
{
    return build_dir() + "/dos-tools";
}

// Sets owner and group to the same number. lchown and lstat act on a symbolic link itself, so the
// walk never leaves the tree through one.
void chown_tree(const std::string &path, uid_t uid)
{
    if (lchown(path.c_str(), uid, uid) != 0)
        ADD_FAILURE() << "chown " << path << ": " << errno_text();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    DIR *d = opendir(path.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            chown_tree(path + "/" + n, uid);
    }
    closedir(d);
}

// The regular files of a directory, by name.
std::map<std::string, bytes> files_in(const std::string &dir)
{
    std::map<std::string, bytes> files;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return files;
    while (struct dirent *e = readdir(d)) {
        const std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[e->d_name] = read_file(p);
    }
    closedir(d);
    return files;
}

// The files of a case's directory that the case made or kept: neither the
// program nor what the batch writes.
std::map<std::string, bytes> case_files(const std::string &dir)
{
    std::map<std::string, bytes> files = files_in(dir);
    for (const char *n : BATCH_FILES)
        files.erase(n);
    // The copy in SUB needs no erasing: files_in lists regular files of the top directory and does
    // not descend.
    files.erase(SELF);
    files.erase("OTHER.EXE");
    return files;
}

// The self-extracting files of a case, by path under its directory.
std::map<std::string, bytes> programs_of(const dos_case &c, const bytes &stub)
{
    const bytes sfx = patched(stub, static_cast<uint32_t>(stub.size()), SELF);
    bytes full = sfx;
    full.insert(full.end(), c.archive.begin(), c.archive.end());
    switch (c.where) {
    case layout::renamed:
        return {{"OTHER.EXE", full}};
    // The archive sits behind the program in SUB, while the M.EXE in the current directory carries
    // no members. A program that opened its bare name instead of the path it was started by would
    // extract nothing, and the comparison would show it.
    case layout::other_copy: {
        bytes empty = sfx;
        append_end(&empty);
        return {{"SUB/M.EXE", full}, {"M.EXE", empty}};
    }
    case layout::plain:
        break;
    }
    return {{"M.EXE", full}};
}

// Lays the case out in dir with the given stub.
void lay_out(const dos_case &c, const std::string &dir, const bytes &stub)
{
    mkdir(dir.c_str(), 0755);
    for (const std::string &d : c.dirs)
        mkdir((dir + "/" + d).c_str(), 0755);
    // Existing files go in before the programs, and modes are set last: a file already at 0444
    // could not be written by an ordinary user.
    for (const auto &[name, data] : c.before)
        write_file(dir + "/" + name, data);
    for (const auto &[rel, data] : programs_of(c, stub)) {
        const size_t slash = rel.find('/');
        if (slash != std::string::npos)
            mkdir((dir + "/" + rel.substr(0, slash)).c_str(), 0755);
        write_file(dir + "/" + rel, data, 0755);
    }
    for (const std::string &n : c.read_only)
        chmod((dir + "/" + n).c_str(), 0444);
}

// Must name the same file that programs_of creates for the layout. The separator is a backslash
// for the DOS command line and a slash for the Linux path.
std::string program_of(layout where, char separator)
{
    switch (where) {
    case layout::renamed:
        return "OTHER.EXE";
    case layout::other_copy:
        return std::string("SUB") + separator + SELF;
    case layout::plain:
        break;
    }
    return SELF;
}

// The member names that the console says were extracted, in order.
std::vector<std::string> extracted(const bytes &console)
{
    std::vector<std::string> names;
    const std::string text = to_string(console);
    const std::string lead = "Extracting ", own = "Extracting files from ";
    for (size_t at = 0; (at = text.find(lead, at)) != std::string::npos; at += lead.size()) {
        // The banner begins with the same word as a member's line, so it is passed over here.
        if (text.compare(at, own.size(), own) == 0)
            continue;
        const size_t end = text.find(" - ", at);
        // In "Extracting A.TXT - " the lead is 11 characters and the dash group starts at 16, so
        // 16 - 0 - 11 = 5 characters are taken: "A.TXT".
        if (end != std::string::npos)
            names.push_back(text.substr(at + lead.size(), end - at - lead.size()));
    }
    return names;
}

// (time, date) of each member header of the archive, by name.
std::map<std::string, std::pair<uint16_t, uint16_t>> header_words(const bytes &a)
{
    std::map<std::string, std::pair<uint16_t, uint16_t>> words;
    size_t p = 0;
    // The length test comes first and keeps the reads of a[p] and a[p + 1] in bounds. The walk
    // stops quietly at a cut header, a stray byte or the end marker, so damaged archives yield the
    // members before the damage.
    while (p + HEADER_OLD_LEN <= a.size() && a[p] == ARC_MARKER && a[p + 1] != METHOD_END) {
        const uint8_t *h = a.data() + p;
        std::string name(reinterpret_cast<const char *>(h + ARC_NAME_AT), ARC_NAME_LEN);
        // The name field may be filled to its last byte without a terminator.
        name.resize(name.find('\0') == std::string::npos ? ARC_NAME_LEN : name.find('\0'));
        // emplace keeps the first entry when two members share a name.
        words.emplace(name, std::make_pair(le16(h + ARC_TIME_AT), le16(h + ARC_DATE_AT)));
        // Header length depends on the method. A packed size reaching past the end just makes the
        // loop test fail.
        p += arc_header_len(h[ARC_METHOD_AT]) + le32(h + ARC_PACKED_AT);
    }
    return words;
}

} // namespace

std::string dos_stub_path()
{
    return build_dir() + "/stubs/dos-i386/SFXSTUB.EXE";
}

std::string dos_stack_stub_path()
{
    return build_dir() + "/stubs-build/dos-i386/SFXSTACK.EXE";
}

// Turns expected text into the bytes DOS prints: "a\n" becomes a, CR, LF. utf8 is set for the
// Linux stub's output; text stated by a case is taken as code page bytes already.
bytes dos_console(const std::string &text, bool utf8)
{
    std::string page = text, why;
    if (utf8 && !utf8_to_cp437(text, &page, &why))
        ADD_FAILURE() << "console text not in code page 437: " << why;
    bytes out;
    for (char c : page) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

// Replays console bytes on a blank 25 by 80 screen and returns its final state as 25 lines,
// trailing blanks cut, each ended by CR LF.
bytes screen_of(const bytes &console)
{
    constexpr unsigned ROWS = 25, COLS = 80;
    std::vector<std::string> rows(ROWS, std::string(COLS, ' '));
    unsigned r = 0, c = 0;
    auto line_feed = [&] {
        // Moves down without touching the column. On the last row the top row is dropped and r
        // stays at 24.
        if (++r == ROWS) {
            rows.erase(rows.begin());
            rows.push_back(std::string(COLS, ' '));
            r = ROWS - 1;
        }
    };
    for (uint8_t b : console) {
        if (b == '\r') {
            c = 0;
        } else if (b == '\n') {
            line_feed();
        } else if (b == '\b') {
            // Backspace moves left without erasing, and stops at column 0.
            c -= c > 0;
        } else {
            rows[r][c] = static_cast<char>(b);
            // Wraps as soon as column 79 is filled, so c stays below 80 for the next write. A line
            // of exactly 80 characters followed by CR LF therefore leaves an empty row.
            if (++c == COLS) {
                c = 0;
                line_feed();
            }
        }
    }
    bytes out;
    for (std::string &row : rows) {
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
        // is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        out.insert(out.end(), row.begin(), row.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

// Results are keyed by case id, which also serves as a DOS directory name; ids must be unique
// within a batch and fit DOS naming.
std::map<std::string, dos_run> run_batch(const std::vector<dos_case> &cases, const std::string &stub_path)
{
    std::map<std::string, dos_run> runs;
    char tmpl[] = "/tmp/sfxdos.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << errno_text();
        return runs;
    }
    const std::string root = tmpl;
    const bytes stub = read_file(stub_path);
    std::vector<std::string> bat = {"@ECHO OFF", "\\DATELOG.COM"};
    for (const char *tool : {"DATELOG.COM", "KEYTSR.COM", "KEYS.COM", "SCRDUMP.COM"})
        write_file(root + "/" + tool, read_file(tools_dir() + "/" + tool));
    write_file(root + "/DOSBOX.CNF", to_bytes(CONFIG));
    for (const dos_case &c : cases) {
        lay_out(c, root + "/" + c.id, stub);
        bat.push_back("CD \\" + c.id);
        if (!c.typeahead.empty())
            bat.push_back("\\KEYS.COM " + c.typeahead);
        std::string words;
        for (const std::string &k : c.keys)
            words += " " + k;
        // Every case sets the resident feeder's keys, none left over.
        bat.push_back("\\KEYTSR.COM" + words);
        if (c.screen) {
            // Clears what earlier cases left, to match the blank screen that screen_of starts
            // from.
            bat.push_back("CLS");
            bat.push_back(program_of(c.where, '\\'));
        } else {
            bat.push_back(program_of(c.where, '\\') + " > OUT.TXT");
        }
        // IF ERRORLEVEL n holds for any status of n or more: status 1 makes EL1.TXT alone, status
        // 5 makes both. These lines must directly follow the program, because the next program run
        // replaces the status.
        bat.push_back("IF ERRORLEVEL 1 ECHO y> EL1.TXT");
        bat.push_back("IF ERRORLEVEL 2 ECHO y> EL2.TXT");
        if (c.screen)
            bat.push_back("\\SCRDUMP.COM > OUT.TXT");
        bat.push_back("\\DATELOG.COM D > DATES.TXT");
        bat.push_back("CD \\");
    }
    std::string text;
    for (const std::string &line : bat)
        text += line + "\r\n";
    write_file(root + "/RUN.BAT", to_bytes(text));

    run_options o;
    o.host_tool = true;
    o.timeout_s = DOSBOX_TIMEOUT_S;
    o.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + root, "PATH=/usr/bin:/bin"};
    // The commands run in the order given; the final exit closes DOSBox, without which the run
    // would last until the timeout.
    std::vector<std::string> dosbox = {SFX_DOSBOX, "-conf", root + "/DOSBOX.CNF", "-c", "mount c \"" + root + "\"",
                                       "-c", "c:", "-c", "CALL RUN.BAT", "-c", "exit"};
    if (geteuid() == 0) {
        // mkdtemp creates the directory for its owner alone, so it must be handed over, after
        // everything is laid out. Running unprivileged also makes the 0444 mode count, which root
        // would ignore.
        chown_tree(root, UNPRIVILEGED);
        o.program = SFX_SETPRIV;
        o.args = {"--reuid=" + std::to_string(UNPRIVILEGED), "--regid=" + std::to_string(UNPRIVILEGED),
                  "--clear-groups"};
        o.args.insert(o.args.end(), dosbox.begin(), dosbox.end());
    } else {
        o.program = dosbox[0];
        o.args.assign(dosbox.begin() + 1, dosbox.end());
    }
    run_result r = run_program(o, {"", root, root, 0});
    if (!r.exited || r.status != 0) {
        ADD_FAILURE() << "DOSBox did not run: status " << r.status << ", " << r.err;
        remove_tree(root);
        return runs;
    }

    for (const dos_case &c : cases) {
        const std::string dir = root + "/" + c.id;
        // Creates an entry for each case even when its files are missing, so that lookups with
        // at() succeed.
        dos_run &run = runs[c.id];
        struct stat st;
        if (stat((dir + "/OUT.TXT").c_str(), &st) == 0)
            run.out = read_file(dir + "/OUT.TXT");
        auto reached = [&](const char *f) { return stat((dir + "/" + f).c_str(), &st) == 0 && st.st_size > 0; };
        // EL2 is tested first because a status of 2 or more leaves both files. The 2 stored here
        // stands for all of those.
        run.status = reached("EL2.TXT") ? 2 : reached("EL1.TXT") ? 1 : 0;
        std::string log = stat((dir + "/DATES.TXT").c_str(), &st) == 0 ? to_string(read_file(dir + "/DATES.TXT")) : "";
        for (size_t at = 0; at < log.size();) {
            size_t eol = log.find("\r\n", at);
            const std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            at = eol == std::string::npos ? log.size() : eol + 2;
            unsigned handle, time, date;
            // A line holds handle, time and date in hex; "0005 BF7D 279F" is stored as (BF7D,
            // 279F), which is 23:59:58 on 1999-12-31. Lines of another shape are skipped.
            if (sscanf(line.c_str(), "%4x %4x %4x", &handle, &time, &date) == 3)
                run.dates.emplace_back(static_cast<uint16_t>(time), static_cast<uint16_t>(date));
        }
        run.files = case_files(dir);
        run.program_unchanged = true;
        // Rebuilds the programs and compares them byte for byte. case_files leaves them out, so
        // damage to a program would otherwise go unnoticed.
        for (const auto &[rel, data] : programs_of(c, stub))
            if (stat((dir + "/" + rel).c_str(), &st) != 0 || read_file(dir + "/" + rel) != data)
                run.program_unchanged = false;
    }
    // Setting SFX_DOS_KEEP to anything, even nothing, keeps the directory for inspection. A failed
    // session is removed regardless.
    if (getenv("SFX_DOS_KEEP") == nullptr)
        remove_tree(root);
    else
        printf("kept %s\n", root.c_str());
    return runs;
}

// The case's keys and typeahead play no part here, so a case that meets the overwrite question
// should state both console and files. A run that did not exit normally gives status -1.
linux_run run_linux(const dos_case &c)
{
    scratch s;
    lay_out(c, s.run_dir(), stub_image());
    run_options o;
    o.program = s.path(program_of(c.where, '/'));
    run_result r = s.run(o);
    return {r.out, r.exited ? r.status : -1, case_files(s.run_dir())};
}

void check_batch(const std::vector<dos_case> &cases)
{
    const std::map<std::string, dos_run> runs = run_batch(cases, dos_stub_path());
    if (runs.empty())
        return;
    for (const dos_case &c : cases) {
        SCOPED_TRACE("case " + c.id);
        const dos_run &got = runs.at(c.id);
        bytes want_out;
        std::map<std::string, bytes> want_files;
        // With both stated the Linux stub is not run; otherwise it supplies whichever is absent.
        if (c.console && c.files) {
            want_out = dos_console(*c.console, false);
            want_files = *c.files;
        } else {
            const linux_run lin = run_linux(c);
            EXPECT_EQ(lin.status, 1);
            want_out = c.console ? dos_console(*c.console, false) : dos_console(to_string(lin.out), true);
            want_files = c.files ? *c.files : lin.files;
        }
        if (c.screen)
            want_out = screen_of(want_out);
        EXPECT_EQ(shown(got.out), shown(want_out));
        EXPECT_EQ(got.status, 1) << "exit status (2: 2 or more)";
        EXPECT_TRUE(got.program_unchanged);
        for (const auto &[name, data] : want_files) {
            auto f = got.files.find(name);
            if (f == got.files.end())
                ADD_FAILURE() << name << " missing";
            else
                EXPECT_EQ(shown(f->second), shown(data)) << name;
        }
        // The loop above finds missing or differing files; this one finds extra ones.
        for (const auto &[name, data] : got.files)
            EXPECT_TRUE(want_files.count(name) != 0) << name << " made, and not expected";
        // The header's words of every member extracted, as they stand.
        const auto words = header_words(c.archive);
        std::vector<std::pair<uint16_t, uint16_t>> want_dates;
        // The order of the console lines is the expected order of the DOS calls, since the vectors
        // are compared element by element.
        for (const std::string &n : extracted(got.out))
            if (words.count(n) != 0)
                want_dates.push_back(words.at(n));
        EXPECT_EQ(got.dates, want_dates) << "(time, date) words handed to AX=5701h";
    }
}

} // namespace dos_test
