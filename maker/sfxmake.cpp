// sfxmake: builds self-extracting files from the stub and an archive, and
// lists, tests and extracts them without running them.
//
// Standard output goes through the same console as the stub's messages
// (which the shared header reader and decoders write), so that the two
// never come out of order; errors go to standard error as "sfxmake: ...".
#include <string.h>

#include "maker/cli.h"
#include "maker/stub_targets.h"
#include "platform/platform.h"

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
    "  list FILE                       list the members of a self-extracting file\n"
    "                                  or archive\n"
    "  test FILE                       decode every member and check its CRC\n"
    "  extract [-f] FILE [DIR]         extract the members without running FILE\n"
    "  targets                         list the targets whose stubs are installed\n"
    "\n"
    "  -h, --help     this text; 'sfxmake COMMAND --help' for one command\n"
    "      --version  the version\n"
    "\n"
    "METHOD: 1, 2 (stored), 8, 9, 10 (packed) or best (the default).\n"
    "TARGET: linux-x86_64, linux-aarch64, windows-x86_64; this machine's by default\n"
    "(--stub PATH gives a stub of any target).\n"
    "Exit status: 0 success, 1 damage found or members not extracted, 2 trouble.\n";

struct command {
    const char *name;
    int (*run)(const arg_list &);
};

const command COMMANDS[] = {
    {"create", cmd_create}, {"wrap", cmd_wrap},       {"list", cmd_list},
    {"test", cmd_test},     {"extract", cmd_extract}, {"targets", cmd_targets},
};

} // namespace

int main(int argc, char **argv)
{
    plat_init();
    arg_list args(argv + 1, argv + argc);
    int status;
    if (args.empty()) {
        cli_usage_error("", "a command, or OUT and FILEs, are needed");
    } else if (args[0] == "--version") {
        con_printf("sfxmake %s\n", SFXMAKE_VERSION);
        status = EXIT_OK;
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
        // command is given as ./NAME or after 'create'.)
        status = -1;
        for (const command &c : COMMANDS)
            if (args[0] == c.name)
                status = c.run(arg_list(args.begin() + 1, args.end()));
        if (status < 0)
            status = cmd_default(args);
    }
    plat_exit(status);
}
