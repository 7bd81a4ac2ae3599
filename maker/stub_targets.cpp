/*
 * Finds the stub to build from by looking on disk beside the running executable. own_directory
 * gives the base, stub_roots derives the directories to search, and installed_stubs checks each
 * known target against them. choose_stub and cmd_targets both work from that result, which is
 * gathered anew on each call, so it follows the disk as it is at that moment.
 */
#include "maker/stub_targets.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maker/cli.h"
#include "maker/target_table.h"

#ifndef SFXMAKE_INSTALLED_STUBS
#define SFXMAKE_INSTALLED_STUBS "../lib/sfxstub"
#endif

namespace {

constexpr const char *BUILD_TREE_STUBS = "stubs";

const char TARGETS_HELP[] =
    "usage: sfxmake targets\n"
    "\n"
    "Lists the targets whose stubs are installed, each with its stub's size and\n"
    "path; the target marked 'default' is this machine's, used when create or\n"
    "wrap is given no --target.\n";

// readlink writes no terminating NUL, hence the byte held back for it. The empty string on failure
// makes stub_roots return no directories, and so no stub is found.
std::string own_directory()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    return dir_name(self);
}

const stub_target *find_target(const std::string &name)
{
    for (const stub_target &t : stub_targets())
        if (name == t.name)
            return &t;
    return nullptr;
}

std::string installed_names()
{
    std::string names;
    for (const installed_stub &s : installed_stubs())
        names += (names.empty() ? "" : ", ") + std::string(s.target->name);
    return names.empty() ? "no targets are installed; give a stub with --stub PATH"
                         : "installed targets: " + names;
}

} // namespace

const std::vector<stub_target> &stub_targets()
{
    // Built once and kept until exit: find_target and installed_stub hand out pointers into this
    // vector, and choose_stub compares them by address, so it must not be copied or changed.
    static const std::vector<stub_target> targets = {SFX_STUB_TARGET_ROWS};
    return targets;
}

const char *host_target_name() { return SFX_HOST_TARGET_NAME; }

std::vector<std::string> stub_roots()
{
    const std::string dir = own_directory();
    if (dir.empty())
        return {};
    std::vector<std::string> roots = {dir + "/" + BUILD_TREE_STUBS, dir + "/" + SFXMAKE_INSTALLED_STUBS};
    // Shown without the detour through bin/.. where the directory exists.
    for (std::string &r : roots) {
        // realpath fails for a directory that does not exist; the path then stays as built, so
        // cmd_targets can still say where it looked.
        char real[PATH_MAX];
        if (realpath(r.c_str(), real) != nullptr)
            r = real;
    }
    return roots;
}

std::vector<installed_stub> installed_stubs()
{
    std::vector<installed_stub> found;
    const std::vector<std::string> roots = stub_roots();
    for (const stub_target &t : stub_targets()) {
        // The first root with a regular file wins and ends the search for this target, so a stub
        // in the build tree hides an installed one.
        for (const std::string &root : roots) {
            const std::string path = root + "/" + t.name + "/" + t.file;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                found.push_back({&t, path, static_cast<int64_t>(st.st_size)});
                break;
            }
        }
    }
    return found;
}

std::string choose_stub(const std::string &stub_option, const std::string &target_option)
{
    // A path given outright is returned as it is, without a look at the disk, and the target
    // option is then ignored.
    if (!stub_option.empty())
        return stub_option;
    const std::string name = target_option.empty() ? host_target_name() : target_option;
    const stub_target *t = find_target(name);
    if (t == nullptr)
        cli_die("unknown target '" + name + "' (" + installed_names() + ")");
    // A known target may still have no stub on disk, which is why this is a second failure with a
    // message of its own.
    for (const installed_stub &s : installed_stubs())
        if (s.target == t)
            return s.path;
    cli_die("no stub for target '" + name + "' is installed (" + installed_names() + ")");
}

int cmd_targets(const std::vector<std::string> &args)
{
    parsed_command pc = parse_command("targets", args, {});
    if (pc.help) {
        con_printf("%s", TARGETS_HELP);
        return EXIT_OK;
    }
    if (!pc.operands.empty())
        cli_usage_error("targets", "no operands are taken");
    const std::vector<installed_stub> found = installed_stubs();
    if (found.empty()) {
        std::string roots;
        for (const std::string &r : stub_roots())
            roots += (roots.empty() ? "" : ", ") + r;
        // An empty roots text means own_directory failed, which calls for another message than
        // directories searched in vain.
        cli_die("no stubs are installed (looked in " + (roots.empty() ? "no directory: sfxmake cannot find itself" : roots) + ")");
    }
    for (const installed_stub &s : found)
        con_printf("%-15s %8lld bytes  %s%s\n", s.target->name, static_cast<long long>(s.size),
                   s.path.c_str(), std::string(s.target->name) == host_target_name() ? "  (default)" : "");
    return EXIT_OK;
}
