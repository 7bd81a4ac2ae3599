// sfxmake: builds self-extracting files from the stub and an archive, and
// lists, tests and extracts them without running them.
//
// Standard output goes through the same console as the stub's messages
// (which the shared header reader and decoders write), so that the two
// never come out of order; errors go to standard error as "sfxmake: ...".
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "common/platform.h"
#include "maker/cli.h"
#include "maker/stub_targets.h"
#include "maker/target_table.h"
#include "platform/posix_host.h"

#ifndef SFXMAKE_VERSION
#define SFXMAKE_VERSION "unknown"
#endif

namespace {

const char MAIN_HELP[] =
    "usage: sfxmake COMMAND [OPTIONS] ARGS...\n"
    "       sfxmake [-m METHOD] [--target TARGET] OUT FILE...   (as 'create')\n"
    "       sfxmake -a ARCHIVE [--target TARGET] OUT            (as 'wrap')\n"
    "\n"
    "Commands:\n"
    "  create [-m METHOD] OUT FILE...  pack FILEs into OUT, a self-extracting file\n"
    "  wrap ARCHIVE OUT                put an existing archive behind the stub, or\n"
    "                                  convert an old (DOS) self-extracting file\n"
    "  list [-v] FILE                  list the members of a self-extracting file\n"
    "                                  or archive\n"
    "  test FILE                       decode every member and check its CRC\n"
    "  extract [-f|-n] [-d DIR] FILE [MEMBER...]\n"
    "                                  extract the members without running FILE\n"
    "  targets                         list the targets whose stubs are installed\n"
    "  version                         the version\n"
    "\n"
    "No command replaces an existing file unless given -f (the form without a\n"
    "command rebuilds a self-extracting file OUT made by sfxmake all the same,\n"
    "unless a FILE is a self-extracting file too). No FILE may be OUT itself.\n"
    "\n"
    "  -h, --help     this text; 'sfxmake COMMAND --help' for one command\n"
    "      --version  the version\n"
    "\n"
    "METHOD: 1, 2 (stored), 8, 9, 10 (packed) or best (the default).\n"
    SFX_TARGET_HELP
    "Exit status: 0 success, 1 damage found, members not extracted or an input\n"
    "changed as it was packed, 2 trouble.\n";

const char VERSION_HELP[] =
    "usage: sfxmake version\n"
    "\n"
    "Prints sfxmake's version, as 'sfxmake --version' does.\n";

int cmd_version(const arg_list &args)
{
    parsed_command pc = parse_command("version", args, {});
    if (pc.help) {
        con_printf("%s", VERSION_HELP);
        return EXIT_OK;
    }
    if (!pc.operands.empty())
        cli_usage_error("version", "no operands are taken");
    con_printf("sfxmake %s\n", SFXMAKE_VERSION);
    return EXIT_OK;
}

struct command {
    const char *name;
    int (*run)(const arg_list &);
};

const command COMMANDS[] = {
    {"create", cmd_create},   {"wrap", cmd_wrap},       {"list", cmd_list},
    {"test", cmd_test},       {"extract", cmd_extract}, {"targets", cmd_targets},
    {"version", cmd_version},
};

// A first word this close to a command's name is taken for a mistyped
// command, never for OUT: "sfxmake lsit PKG.EXE" must not write a file
// named lsit.
constexpr size_t TYPO_DISTANCE_MAX = 2;

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn a into b.
size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command a first word of letters alone (a file name has a dot or a
// slash more often than not, and ./NAME is how an OUT of such a name is
// given) was most likely meant to be, or nullptr.
const char *likely_command(const std::string &word)
{
    if (word.empty())
        return nullptr;
    // Case aside: "LIST" is as likely a slip as "lsit".
    std::string lower = word;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c < 'a' || c > 'z')
            return nullptr;
    }
    const char *best = nullptr;
    size_t best_distance = TYPO_DISTANCE_MAX + 1;
    auto consider = [&](const char *name) {
        size_t dist = edit_distance(lower, name);
        if (dist < best_distance) {
            best = name;
            best_distance = dist;
        }
    };
    for (const command &c : COMMANDS)
        consider(c.name);
    consider("help");
    return best;
}

// What standard output refused is lost to the user: whatever the run's own
// status, that is trouble. Run last at exit, after plat_exit has flushed the
// console, so that every way out of the run is covered.
void report_output_error()
{
    if (posix_con_error() != 0) {
        fprintf(stderr, "sfxmake: standard output: %s\n", strerror(posix_con_error()));
        _exit(EXIT_TROUBLE);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A standard output closed at the start is given a descriptor all the
    // same, so that no file opened later lands on it; one that refuses
    // writes, so that text meant for it fails as it would have.
    const bool out_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    plat_init();
    if (out_closed) {
        int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none >= 0 && none != STDOUT_FILENO) {
            dup2(none, STDOUT_FILENO);
            close(none);
        }
    }
    atexit(report_output_error);
    arg_list args(argv + 1, argv + argc);
    int status;
    if (args.empty()) {
        cli_usage_error("", "a command, or OUT and FILEs, are needed");
    } else if (args[0] == "--version") {
        status = cmd_version({});
    } else if (is_help(args[0]) || args[0] == "help") {
        status = -1;
        if (args.size() > 1)
            for (const command &c : COMMANDS)
                if (args[1] == c.name)
                    status = c.run({"--help"});
        if (status < 0) {
            con_printf("%s", MAIN_HELP);
            status = EXIT_OK;
        }
    } else {
        // A subcommand is the first word or not at all; anything else is the
        // form sfxmake has always had, with OUT first. (An OUT named like a
        // command, or nearly so, is given as ./NAME or after 'create'.)
        status = -1;
        for (const command &c : COMMANDS)
            if (args[0] == c.name)
                status = c.run(arg_list(args.begin() + 1, args.end()));
        if (status < 0) {
            if (const char *meant = likely_command(args[0]))
                cli_usage_error("", "unknown command '" + args[0] + "' (did you mean '" + meant
                                        + "'? An OUT of that name is given as ./" + args[0] + ")");
            status = cmd_default(args);
        }
    }
    plat_exit(status);
}
