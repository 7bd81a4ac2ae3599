// Building self-extracting files: "create" packs files, "wrap" puts an
// existing archive behind the stub, and the form without a subcommand does
// either, as sfxmake always has.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/format.h"
#include "common/platform.h"
#include "driver/extract.h"
#include "maker/cli.h"
#include "maker/names.h"
#include "maker/stub_machine.h"
#include "maker/stub_targets.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/win32_names.h"

namespace {

const char CREATE_HELP[] =
    "usage: sfxmake create [-f] [-m METHOD] [--short-names]\n"
    "                      [--target TARGET | --stub PATH] OUT FILE...\n"
    "\n"
    "Packs each FILE as a member of an archive and writes OUT, a self-extracting\n"
    "file: the stub followed by that archive.\n"
    "\n"
    "  -m, --method METHOD  1, 2 (stored), 8, 9, 10 (packed) or best, the default:\n"
    "                       each member is packed with every method and the\n"
    "                       smallest result is kept\n"
    "      --target TARGET  build for TARGET (default: the target OUT was built\n"
    "                       for when it is one of ours being replaced, else this\n"
    "                       machine's); see 'sfxmake targets'\n"
    "      --stub PATH      the stub to use, whatever the target (given with\n"
    "                       --target, the two must agree)\n"
    "  -f, --force          replace OUT if it exists\n"
    "      --short-names    give names over 12 bytes DOS 8.3 names (printed)\n"
    "\n"
    "Members are named by the files' base names, in code page 437 (at most 12\n"
    "bytes of it), and dated with their modification times; FILEs are plain files,\n"
    "and none of them may be OUT itself. For Windows (a target or a stub), names\n"
    "Windows would change or take for a device, and names that differ only in\n"
    "case, are refused; for DOS, names that are no 8.3 name DOS keeps as it is,\n"
    "and an OUT whose name does not end in .EXE. OUT's base name (likewise) is\n"
    "the name the stub opens itself under: run OUT under that name from its own\n"
    "directory. OUT gets the permission bits 0777 less the umask.\n";

const char WRAP_HELP[] =
    "usage: sfxmake wrap [-f] [--target TARGET | --stub PATH] ARCHIVE OUT\n"
    "\n"
    "Writes OUT, a self-extracting file: the stub followed by ARCHIVE, byte for\n"
    "byte. ARCHIVE may also be a self-extracting file, ours or DOS (an old .EXE):\n"
    "then its archive is taken out of it, from where 'sfxmake list' finds it to\n"
    "the end of the file, so that an old file becomes one for today's machines.\n"
    "Members of methods the stub does not extract are kept as they are.\n"
    "The archive is walked first, as the stub walks it: one the stub would not walk\n"
    "to its end marker (a damaged header, a member cut short, no end marker) is\n"
    "refused, naming the offset and what is wrong there. For Windows or DOS, OUT's\n"
    "name and the members' names are held to that system's name rules, as create\n"
    "holds them.\n"
    "ARCHIVE cannot be OUT itself.\n"
    "\n"
    "  -f, --force          replace OUT if it exists, and wrap an archive the stub\n"
    "                       would not walk to its end (or one with names Windows\n"
    "                       or DOS would not keep) all the same\n"
    "      --target TARGET  build for TARGET (default: the target OUT was built\n"
    "                       for when it is one of ours being replaced, else this\n"
    "                       machine's); see 'sfxmake targets'\n"
    "      --stub PATH      the stub to use, whatever the target (given with\n"
    "                       --target, the two must agree)\n";

const char DEFAULT_HELP[] =
    "usage: sfxmake [-f] [-m METHOD] [--short-names] [--target TARGET | --stub PATH]\n"
    "               OUT FILE...\n"
    "       sfxmake -a ARCHIVE [-f] [--target TARGET | --stub PATH] OUT\n"
    "\n"
    "The first form is 'sfxmake create', the second 'sfxmake wrap', except that an\n"
    "existing OUT that is a self-extracting file built on one of our stubs is\n"
    "replaced without -f (rebuilt for the target it was built for), unless a FILE\n"
    "is a self-extracting file itself. Any other existing OUT (a DOS self-extracting\n"
    "file among them: 'sfxmake wrap OLD.EXE NEW.EXE' converts one) needs -f.\n"
    "See 'sfxmake --help' for every command.\n";

const std::vector<option_def> CREATE_OPTIONS = {
    {"-m", "--method", true},
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
    {"-f", "--force", false},
    {nullptr, "--short-names", false},
};
const std::vector<option_def> WRAP_OPTIONS = {
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
    {"-f", "--force", false},
};
const std::vector<option_def> DEFAULT_OPTIONS = {
    {"-m", "--method", true},
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
    {"-a", "--archive", true},
    {"-f", "--force", false},
    {nullptr, "--short-names", false},
};

// The bytes wrap copies between two steps of the status line.
constexpr uint64_t WRAP_COPY_STEP = 16 << 20;

// The methods -m takes: every one sfxmake writes, by number.
int parse_method(const std::string &command, const std::string &s)
{
    if (s == "best")
        return MAKER_METHOD_BEST;
    std::string known;
    for (const method_info &m : METHOD_TABLE) {
        if (m.encoder == ENCODER_NONE)
            continue;
        if (s == std::to_string(m.number))
            return m.number;
        known += std::to_string(m.number) + ", ";
    }
    known.resize(known.size() - 2); // "1, 2, 8" then " or best"
    cli_usage_error(command, "unknown method '" + s + "' (use " + known + " or best)");
}

// What the file is. Every self-extracting file begins with an executable's
// header (its stub's), so a file without one is not read any further: a
// large data file is never searched for a patch area.
sfx_kind sfx_kind_of(const std::string &path)
{
    return stub_machine_of(path).signature.empty() ? SFX_NOT : self_extracting_kind(path);
}

// The stub a build takes.
struct build_stub {
    std::string path;
    bool windows = false; // a Windows program: the Windows name rules apply
    bool dos = false;     // a DOS program: the DOS name rules apply
    std::string kept;     // the target kept from the OUT rebuilt, when not this machine's
};

// --stub (which must agree with --target when both are given), else the stub
// of --target, else the target of the self-extracting file of ours that is
// rebuilt, else this machine's: rebuilding a Windows file in place must
// never quietly turn it into a Linux one.
build_stub stub_for(const std::string &command, const parsed_command &pc, const std::string &out)
{
    const std::string stub = option_value(pc, "--stub"), target = option_value(pc, "--target");
    build_stub b;
    if (!stub.empty()) {
        b.path = stub;
        struct stat st;
        if (!target.empty() && stat(stub.c_str(), &st) == 0
            && stub_machine_of(stub).signature != stub_machine_of(choose_stub("", target)).signature)
            cli_usage_error(command, "--stub " + stub + " and --target " + target + " disagree: " + stub
                                         + " is not a stub for " + target + " (give one of them)");
    } else if (!target.empty()) {
        b.path = choose_stub("", target);
    } else if (sfx_kind_of(out) == SFX_OURS) {
        const stub_target *t = installed_target_of(stub_machine_of(out));
        if (t == nullptr)
            cli_die(out + ": built on a stub of no installed target (see 'sfxmake targets'); --target or "
                    "--stub says what to build it for");
        b.path = choose_stub("", t->name);
        if (std::string(t->name) != host_target_name())
            b.kept = t->name;
    } else {
        b.path = choose_stub("", "");
    }
    const stub_machine m = stub_machine_of(b.path);
    b.windows = m.windows;
    b.dos = m.dos;
    return b;
}

// What the status line says of a build for a kept target, in front of the
// rest.
std::string kept_note(const build_stub &b)
{
    return b.kept.empty() ? "" : "keeping target " + b.kept + ": ";
}

// A path as the file system resolves its directory, for telling whether two
// paths of files not there yet are one.
std::string resolved(const std::string &path)
{
    char real[PATH_MAX];
    const std::string dir = dir_name(path);
    return (realpath(dir.c_str(), real) != nullptr ? std::string(real) : dir) + "/" + base_name(path);
}

// No input is OUT itself (the same file, or, OUT not there yet, the same
// path), whatever -f says: run twice, "sfxmake PKG.EXE *" would pack the
// old PKG.EXE into the new one, and "create -f a.txt a.txt b.txt" would
// destroy a.txt.
void check_not_out(const std::string &out, const arg_list &inputs)
{
    struct stat out_st;
    const bool out_exists = stat(out.c_str(), &out_st) == 0;
    std::vector<std::string> problems;
    for (const std::string &in : inputs) {
        struct stat st;
        const bool same = out_exists ? stat(in.c_str(), &st) == 0 && st.st_dev == out_st.st_dev
                                           && st.st_ino == out_st.st_ino
                                     : resolved(in) == resolved(out);
        if (same)
            problems.push_back(in + ": is OUT itself" + (in == out ? "" : " (" + out + ")")
                               + ": the file being written cannot be an input");
    }
    if (!problems.empty())
        cli_die_naming_all(problems);
}

// Refuses to replace an existing OUT unless told to (-f), or, in the form
// without a command, unless it is a self-extracting file built on one of
// our stubs and no FILE is a self-extracting file itself: that form has
// always rebuilt one in place, while a forgotten OUT ("sfxmake stdio.h
// unistd.h") or a forgotten "wrap" ("sfxmake OLD.EXE NEW.EXE", OLD.EXE of
// the DOS era) must never destroy a file sfxmake did not make. files: the
// FILEs of the form that packs, nullptr for -a.
void check_replace(const std::string &out, const parsed_command &pc, bool implicit_form, const arg_list *files)
{
    struct stat st;
    if (has_option(pc, "--force") || lstat(out.c_str(), &st) != 0)
        return;
    if (!implicit_form)
        cli_die(out + ": exists (-f replaces it)");
    const std::string meant = files != nullptr && files->size() == 1 ? (*files)[0] : "NEW.EXE";
    switch (sfx_kind_of(out)) {
    case SFX_NOT:
        cli_die(out + ": exists and is not a self-extracting file (-f replaces it)");
    case SFX_DOS:
        cli_die(out + ": exists and is a DOS self-extracting file, not one built on our stubs ("
                + (files != nullptr ? "did you mean 'sfxmake wrap " + out + " " + meant + "'? " : "")
                + "-f replaces it)");
    case SFX_OURS:
        break;
    }
    if (files == nullptr)
        return;
    std::string sfx;
    size_t count = 0;
    sfx_kind last = SFX_NOT;
    for (const std::string &f : *files) {
        const sfx_kind kind = sfx_kind_of(f);
        if (kind != SFX_NOT) {
            sfx += (sfx.empty() ? "" : ", ") + f;
            count++;
            last = kind;
        }
    }
    if (count == 0)
        return;
    // One old file given alone was most likely meant to be converted into OUT.
    const std::string convert = files->size() == 1 && last == SFX_DOS
                                    ? "did you mean 'sfxmake wrap " + sfx + " " + out + "'? " : "";
    cli_die(out + ": exists, a self-extracting file, and " + sfx
            + (count == 1 ? " is a self-extracting file" : " are self-extracting files") + " too (" + convert
            + "-f packs " + (count == 1 ? "it" : "them") + " all the same)");
}

// Names Windows would take for a device or change (platform/win32_names.h):
// the Windows stub refuses them, so no file for Windows is built with one.
const char WINDOWS_NAME_RULE[] =
    "a device name, a name ending in a dot or a space, or one with < > \" | ? *";

bool windows_keeps(const std::string &cp437)
{
    return win32_name_allowed(cp437.c_str(), static_cast<unsigned>(cp437.size()));
}

// Names DOS would take for a device or change (platform/dos_names.h): the
// DOS stub refuses them. A DOS program's own name ends in .EXE, or DOS
// would not run it as one.
const char DOS_PROGRAM_EXTENSION[] = ".EXE";

bool dos_keeps(const std::string &cp437)
{
    return dos_name_allowed(cp437.c_str(), static_cast<unsigned>(cp437.size()));
}

// OUT's name for the DOS stub: an 8.3 name DOS keeps, ending in .EXE.
void check_dos_out_name(const std::string &out, const std::string &self_name)
{
    const size_t ext = sizeof DOS_PROGRAM_EXTENSION - 1;
    if (!dos_keeps(self_name) || self_name.size() <= ext
        || upper_ascii(self_name.substr(self_name.size() - ext)) != DOS_PROGRAM_EXTENSION)
        cli_die(out + ": '" + base_name(out) + "' cannot be the name of a DOS program: it must be an 8.3 "
                "name ending in .EXE, and " + DOS_NAME_RULE);
}

// A name as Windows' file systems compare names: each letter of the page as
// its capital (the capitals of Latin-1 and Greek lie 0x20 below their small
// letters; the small letters of the page whose capitals it lacks cannot
// meet them in a member name). Names of one key are one file there.
std::u32string windows_key(const std::string &cp437)
{
    constexpr uint32_t CASE_STEP = 0x20;
    std::u32string key;
    for (char c : cp437) {
        uint32_t cp = cp437_to_unicode(static_cast<uint8_t>(c));
        if ((cp >= 'a' && cp <= 'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
            || (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2))
            cp -= CASE_STEP;
        key.push_back(cp);
    }
    return key;
}

// Messages for the names that would be one file on Windows, each pair named
// by what shows it (a FILE, a member).
void windows_case_problems(const std::vector<std::string> &names, const std::vector<std::string> &shown,
                           std::vector<std::string> *problems)
{
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].empty())
            continue;
        for (size_t j = 0; j < i; j++)
            if (names[j] != names[i] && windows_key(names[j]) == windows_key(names[i])) {
                problems->push_back(shown[j] + " and " + shown[i]
                                    + " differ only in case: on Windows they would be one file");
                break;
            }
    }
}

// Whether the FILE can be a member at all, by what stat finds: a directory
// or a file of another kind cannot. One stat cannot see is gathered into
// unreadable by its reason (each reason one message naming every such
// FILE), and its name is judged all the same.
outcome member_file_check(const std::string &path, std::vector<std::pair<std::string, std::string>> *unreadable)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const std::string why = errno_text();
        bool grouped = false;
        for (auto &u : *unreadable)
            if (u.second == why) {
                u.first += ", " + path;
                grouped = true;
            }
        if (!grouped)
            unreadable->emplace_back(path, why);
    } else if (S_ISDIR(st.st_mode)) {
        return failure(path + ": is a directory: members are plain files (an archive holds "
                       "no directories, so no tree can be stored)");
    } else if (!S_ISREG(st.st_mode)) {
        return failure(path + ": cannot read: not a regular file");
    }
    return success();
}

// The FILE's base name as a member name, in code page 437 (*name, as far as
// it converts), or why it cannot be one. A name over 12 bytes passes here:
// it is shortened, or refused, with the other long ones.
outcome member_name_of(const std::string &path, bool for_windows, bool for_dos, std::string *name)
{
    const std::string host = base_name(path);
    std::string why;
    if (!utf8_to_cp437(host, name, &why))
        return failure(path + ": '" + host + "' cannot be a member name: " + why);
    if (!plain_file_name(name->c_str(), static_cast<unsigned>(name->size())))
        return failure(path + ": '" + host + "' is not a plain file name the stub would accept");
    if (for_windows && !windows_keeps(*name))
        return failure(path + ": '" + host + "' cannot be a member name on Windows: " + WINDOWS_NAME_RULE);
    if (name->size() > ARC_NAME_MAX)
        return success();
    if (for_dos && !dos_keeps(*name))
        return failure(path + ": '" + host + "' cannot be a member name on DOS: " + DOS_NAME_RULE
                       + " (--short-names shortens only names over 12 bytes)");
    return success();
}

// Two FILEs of one base name would become two members of one name: the
// second would overwrite the first at extraction (after a question the
// user cannot answer well). Long names are left to the shortening, which
// keeps its names apart.
void same_name_problems(const arg_list &files, const std::vector<std::string> &names,
                        std::vector<std::string> *problems)
{
    for (size_t i = 0; i < files.size(); i++) {
        if (names[i].empty() || names[i].size() > ARC_NAME_MAX)
            continue;
        for (size_t j = 0; j < i; j++)
            if (names[j] == names[i]) {
                problems->push_back(files[j] + " and " + files[i] + " would both be member '"
                                    + base_name(files[i]) + "': member names must differ");
                break;
            }
    }
}

// Gives each long name (long_ones, by index) a DOS 8.3 name none of the
// others has, and prints the mapping.
void give_short_names(const arg_list &files, const std::vector<size_t> &long_ones, bool for_dos,
                      std::vector<std::string> *names)
{
    std::vector<std::string> taken;
    for (const std::string &n : *names)
        if (n.size() <= ARC_NAME_MAX)
            taken.push_back(upper_ascii(n));
    for (size_t i : long_ones) {
        std::string &name = (*names)[i];
        name = dos_short_name(name, taken);
        if (for_dos && !dos_keeps(name))
            cli_die(files[i] + ": its short name '" + utf8_of_cp437(name.c_str(), name.size())
                    + "' cannot be a member name on DOS: " + DOS_NAME_RULE);
        taken.push_back(name);
        con_printf("%s -> ", base_name(files[i]).c_str());
        con_name(name.c_str(), 0);
        con_printf("\n");
    }
}

// The member names of the FILEs, in code page 437, each judged before
// anything is packed. Every offender is named in one go; names over 12
// bytes get DOS 8.3 names instead when short_names is set, and the mapping
// is printed.
std::vector<std::string> member_names(const arg_list &files, bool short_names, bool for_windows, bool for_dos)
{
    std::vector<std::string> names(files.size()), problems;
    std::vector<size_t> long_ones;
    // The FILEs that are not there, by the reason.
    std::vector<std::pair<std::string, std::string>> unreadable;
    for (size_t i = 0; i < files.size(); i++) {
        if (const outcome file = member_file_check(files[i], &unreadable); !file.ok) {
            problems.push_back(file.why);
            continue;
        }
        if (const outcome named = member_name_of(files[i], for_windows, for_dos, &names[i]); !named.ok)
            problems.push_back(named.why);
        else if (names[i].size() > ARC_NAME_MAX)
            long_ones.push_back(i);
    }
    same_name_problems(files, names, &problems);
    if (for_windows) {
        std::vector<std::string> kept;
        for (size_t i = 0; i < files.size(); i++)
            kept.push_back(names[i].size() <= ARC_NAME_MAX ? names[i] : "");
        windows_case_problems(kept, files, &problems);
    }
    std::vector<std::string> missing;
    for (const auto &u : unreadable)
        missing.push_back(u.first + ": cannot read: " + u.second);
    problems.insert(problems.begin(), missing.begin(), missing.end());
    if (!long_ones.empty() && !short_names) {
        std::string list;
        for (size_t i : long_ones)
            list += (list.empty() ? "" : ", ") + files[i] + " (" + std::to_string(names[i].size()) + ")";
        problems.push_back("names too long: member names are at most 12 bytes (code page 437): " + list
                           + "; --short-names gives them DOS 8.3 names");
    }
    if (!problems.empty())
        cli_die_naming_all(problems);
    give_short_names(files, long_ones, for_dos, &names);
    return names;
}

// OUT's name as a Windows stub must store it.
void check_windows_self_name(const std::string &out, const std::string &self_name)
{
    if (!windows_keeps(self_name))
        cli_die(out + ": '" + base_name(out) + "' cannot be the name the stub opens itself under on Windows: "
                + WINDOWS_NAME_RULE);
}

// What create and wrap build on, once OUT and the stub are settled.
struct build_start {
    std::string self_name; // OUT's, as the stub stores it
    build_stub chosen;
    byte_vec stub;
    long patch_at;
};

// What create and wrap settle before they read any input: OUT can be
// written, no input is OUT, an existing OUT may be replaced, the stub, and
// OUT's name by its target's rules; then the stub is read. inputs: every
// input; files: create's FILEs, nullptr for wrap.
build_start start_build(const std::string &command, const std::string &out, const arg_list &inputs,
                        const arg_list *files, const parsed_command &pc)
{
    build_start b;
    b.self_name = self_name_for(out);
    check_out_path(out);
    check_not_out(out, inputs);
    check_replace(out, pc, command.empty(), files);
    b.chosen = stub_for(command, pc, out);
    if (b.chosen.windows)
        check_windows_self_name(out, b.self_name);
    if (b.chosen.dos)
        check_dos_out_name(out, b.self_name);
    load_stub(b.chosen.path, &b.stub, &b.patch_at);
    return b;
}

int create_from_files(const std::string &command, const std::string &out, const arg_list &files, int method,
                      const parsed_command &pc)
{
    build_start b = start_build(command, out, files, &files, pc);
    // Every name and size is judged before anything is read, and the sizes
    // give the status line its total.
    const std::vector<std::string> names =
        member_names(files, has_option(pc, "--short-names"), b.chosen.windows, b.chosen.dos);
    uint64_t total = 0;
    check_input_sizes(files, &total);

    output_file output;
    output_begin(&output, out);
    patch_stub(&b.stub, b.patch_at, static_cast<uint32_t>(b.stub.size()), b.self_name);
    output_put(&output, b.stub);
    const int status = pack_files(&output, files, names, method, total, kept_note(b.chosen));
    byte_vec end;
    append_end(&end);
    output_put(&output, end);
    status_relabel(kept_note(b.chosen) + "writing " + base_name(out));
    output_commit(&output);
    status_end();
    return status;
}

// Members the target's stub could not extract: each named, the last ending
// the run, unless forced, when each is a warning.
void refuse_members(const std::string &archive_path, const std::vector<std::string> &problems,
                    const parsed_command &pc)
{
    const bool force = has_option(pc, "--force");
    for (size_t i = 0; i < problems.size(); i++) {
        const std::string text = archive_path + ": " + problems[i];
        if (force)
            cli_warn(text + " (wrapped all the same)");
        else if (i + 1 < problems.size())
            cli_warn(text);
        else
            cli_die(text + " (-f wraps it all the same)");
    }
}

// The members of an archive wrapped for Windows, judged by its name rules as
// create judges FILEs: the stub there could not create a member of a name
// Windows changes or takes for a device, and members whose names differ
// only in case would be one file. Refused, every such member named, unless
// forced.
void check_windows_members(const std::string &archive_path, const std::vector<std::string> &names,
                           const parsed_command &pc)
{
    std::vector<std::string> shown, problems;
    for (const std::string &n : names)
        shown.push_back("member " + utf8_of_cp437(n.c_str(), n.size()));
    for (size_t i = 0; i < names.size(); i++)
        if (plain_file_name(names[i].c_str(), static_cast<unsigned>(names[i].size())) && !windows_keeps(names[i]))
            problems.push_back(shown[i] + " cannot be extracted on Windows: " + WINDOWS_NAME_RULE);
    windows_case_problems(names, shown, &problems);
    refuse_members(archive_path, problems, pc);
}

// The members of an archive wrapped for DOS, judged by DOS's name rules as
// create judges FILEs: the stub there would refuse them. Refused, every such
// member named, unless forced.
void check_dos_members(const std::string &archive_path, const std::vector<std::string> &names,
                       const parsed_command &pc)
{
    std::vector<std::string> problems;
    for (const std::string &n : names)
        if (plain_file_name(n.c_str(), static_cast<unsigned>(n.size())) && !dos_keeps(n))
            problems.push_back("member " + utf8_of_cp437(n.c_str(), n.size()) + " cannot be extracted on DOS: "
                               + DOS_NAME_RULE);
    refuse_members(archive_path, problems, pc);
}

// Where ARCHIVE's archive begins, looked at and walked through in, the
// descriptor it is copied from, so that what the walk vouches for is what
// OUT gets. A file the stub would stop in (a text file, a truncated
// download) would make a self-extracting file that fails when run: refused
// unless forced, as are members the target's stub could not extract by
// their names; those of methods it does not extract are warned about.
int64_t check_wrapped_archive(const std::string &archive_path, int in, const struct stat &before,
                              const build_stub &chosen, const parsed_command &pc)
{
    // From a self-extracting file, ours or of DOS, only its archive is
    // taken, byte for byte to the end of the file.
    const int64_t offset = archive_offset_of(archive_path, in);
    if (offset > static_cast<int64_t>(before.st_size))
        cli_die(archive_path + ": changed while it was read");
    std::vector<std::string> unserved, names;
    const outcome walked = archive_walk(archive_path, in, offset, &unserved, &names);
    if (!walked.ok && !has_option(pc, "--force"))
        cli_die(archive_path + ": the stub would not walk this archive to its end: " + walked.why
                + " (-f wraps it all the same)");
    if (!walked.ok)
        cli_warn(archive_path + ": wrapped all the same: " + walked.why);
    if (chosen.windows)
        check_windows_members(archive_path, names, pc);
    if (chosen.dos)
        check_dos_members(archive_path, names, pc);
    if (!unserved.empty()) {
        std::string list;
        for (const std::string &n : unserved)
            list += (list.empty() ? "" : ", ") + n;
        cli_warn(archive_path + ": the stub does not extract " + list
                 + (unserved.size() == 1 ? "; it reports and skips it" : "; it reports and skips them"));
    }
    return offset;
}

// Copies want bytes of in from offset on into OUT in steps, for the status
// line (which counts the stub's lead bytes too); the count copied, short
// when in ends first. Dies when in cannot be read.
uint64_t copy_archive(output_file *output, const std::string &archive_path, int in, int64_t offset,
                      uint64_t want, uint64_t lead)
{
    uint64_t copied = 0;
    while (copied < want) {
        const uint64_t step = want - copied < WRAP_COPY_STEP ? want - copied : WRAP_COPY_STEP;
        const uint64_t got = output_copy(output, in, static_cast<uint64_t>(offset) + copied, step);
        if (got == UINT64_MAX)
            cli_die(archive_path + ": cannot read: " + errno_text());
        copied += got;
        status_advance(lead + copied);
        if (got < step)
            break;
    }
    return copied;
}

int wrap_archive(const std::string &command, const std::string &archive_path, const std::string &out,
                 const parsed_command &pc)
{
    build_start b = start_build(command, out, {archive_path}, nullptr, pc);
    struct stat before;
    std::string why;
    const int in = open_regular(archive_path, &before, &why);
    if (in < 0)
        cli_die(archive_path + ": cannot read: " + why);
    const int64_t offset = check_wrapped_archive(archive_path, in, before, b.chosen, pc);
    const uint64_t want = static_cast<uint64_t>(before.st_size - offset);
    status_begin(kept_note(b.chosen) + "writing " + base_name(out), b.stub.size() + want);
    patch_stub(&b.stub, b.patch_at, static_cast<uint32_t>(b.stub.size()), b.self_name);
    output_file output;
    output_begin(&output, out);
    output_put(&output, b.stub);
    const uint64_t copied = copy_archive(&output, archive_path, in, offset, want, b.stub.size());
    // The walk vouched for the archive as it was: one that changed since
    // may be anything, so nothing is made of it.
    const bool same = copied == want && file_unchanged(in, before);
    close(in);
    if (!same)
        cli_die(archive_path + ": changed while it was read");
    output_commit(&output);
    status_end();
    return EXIT_OK;
}

// OUT FILE..., packed by the method asked for, or by the best one.
int create_command(const std::string &command, const parsed_command &pc)
{
    int method = has_option(pc, "--method") ? parse_method(command, option_value(pc, "--method"))
                                            : MAKER_METHOD_BEST;
    if (pc.operands.size() < 2)
        cli_usage_error(command, pc.operands.empty() ? "OUT and at least one FILE are needed"
                                                     : "at least one FILE is needed");
    arg_list files(pc.operands.begin() + 1, pc.operands.end());
    return create_from_files(command, pc.operands[0], files, method, pc);
}

} // namespace

int cmd_create(const arg_list &args)
{
    parsed_command pc = parse_command("create", args, CREATE_OPTIONS);
    if (pc.help) {
        con_printf("%s", CREATE_HELP);
        return EXIT_OK;
    }
    return create_command("create", pc);
}

int cmd_wrap(const arg_list &args)
{
    parsed_command pc = parse_command("wrap", args, WRAP_OPTIONS);
    if (pc.help) {
        con_printf("%s", WRAP_HELP);
        return EXIT_OK;
    }
    if (pc.operands.size() != 2)
        cli_usage_error("wrap", "ARCHIVE and OUT are needed, and nothing else");
    return wrap_archive("wrap", pc.operands[0], pc.operands[1], pc);
}

int cmd_default(const arg_list &args)
{
    parsed_command pc = parse_command("", args, DEFAULT_OPTIONS);
    if (pc.help) {
        con_printf("%s", DEFAULT_HELP);
        return EXIT_OK;
    }
    if (has_option(pc, "--archive")) {
        if (has_option(pc, "--method"))
            cli_usage_error("", "-a wraps an archive as it is; -m does not go with it");
        if (pc.operands.size() != 1)
            cli_usage_error("", "-a ARCHIVE takes exactly one OUT");
        if (has_option(pc, "--short-names"))
            cli_usage_error("", "-a wraps an archive as it is; --short-names does not go with it");
        return wrap_archive("", option_value(pc, "--archive"), pc.operands[0], pc);
    }
    return create_command("", pc);
}
