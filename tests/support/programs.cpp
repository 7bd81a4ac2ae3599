/*
 * Works out from environment variables where the programs under test lie and which words start a
 * stub. The optional file named by SFX_STUB_RUN is parsed once by stub_run(); the stub and runner
 * settings are then looked up in those lines, falling back to the build's own stub started
 * directly. The parsed lines, the runner's words and its environment are function-local statics,
 * so a change to SFX_STUB_RUN after their first use has no effect. build_dir() and source_dir()
 * read their variables at each call.
 */
#include "tests/support/programs.h"

#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

namespace harness {

// Absolute, since the programs run in scratch directories.
std::string build_dir()
{
    // Set but empty counts as unset: both give the current directory.
    const char *d = getenv("SFX_BUILD_DIR");
    return std::filesystem::absolute(d != nullptr && *d != '\0' ? d : ".").string();
}

std::string build_path(const std::string &name) { return build_dir() + "/" + name; }

std::string source_dir()
{
    const char *d = getenv("SFX_SOURCE_DIR");
    return d != nullptr ? d : "..";
}

std::string sfxmake_path() { return build_path("sfxmake"); }

std::string host_stub_path()
{
    struct utsname u;
    uname(&u);
    return build_dir() + "/stubs/linux-" + u.machine + "/sfxstub";
}

static std::string env_or(const char *name, const std::string &fallback)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// The lines of $SFX_STUB_RUN, NAME and VALUE, in order; none without it.
static const std::vector<std::pair<std::string, std::string>> &stub_run()
{
    static const std::vector<std::pair<std::string, std::string>> lines = [] {
        std::vector<std::pair<std::string, std::string>> l;
        const std::string file = env_or("SFX_STUB_RUN", "");
        if (file.empty())
            return l;
        const std::string text = to_string(read_file(file));
        size_t i = 0;
        while (i < text.size()) {
            size_t end = text.find('\n', i);
            // A last line without a newline still counts; it runs to the end of the text.
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(i, end - i);
            const size_t eq = line.find('=');
            // Split at the first '=' only, so a value may hold more of them: SFX_RUNNER_ENV=A=B
            // gives the name SFX_RUNNER_ENV and the value A=B.
            if (eq != std::string::npos)
                l.emplace_back(line.substr(0, eq), line.substr(eq + 1));
            else if (!line.empty())
                ADD_FAILURE() << file << ": not NAME=VALUE: " << line;
            i = end + 1;
        }
        return l;
    }();
    return lines;
}

static std::string stub_run_value(const char *name, const std::string &fallback)
{
    // The first line with the name wins. One with nothing after its '=' is still a match and
    // returns "", not the fallback.
    for (const auto &l : stub_run())
        if (l.first == name)
            return l.second;
    return fallback;
}

std::string stub_dir() { return stub_run_value("SFX_STUB_DIR", build_dir()); }

std::string stub_target() { return stub_run_value("SFX_STUB_TARGET", ""); }

const std::vector<std::string> &runner_env()
{
    static const std::vector<std::string> env = [] {
        std::vector<std::string> e;
        // Walks the lines itself because this name may repeat, where stub_run_value() would stop
        // at the first.
        for (const auto &l : stub_run())
            if (l.first == "SFX_RUNNER_ENV")
                e.push_back(l.second);
        return e;
    }();
    return env;
}

// A command name without a slash, looked up in PATH as a shell would.
static std::string find_in_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const std::string path = env_or("PATH", "/usr/bin:/bin");
    size_t from = 0;
    for (;;) {
        size_t colon = path.find(':', from);
        std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty PATH entry means the current directory: ":/bin" tries ./name, then /bin/name.
        std::string p = (dir.empty() ? "." : dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
        // Nothing matched up to the last entry: the bare name goes back, leaving the failure to
        // whoever starts it.
        if (colon == std::string::npos)
            return name;
        from = colon + 1;
    }
}

const std::vector<std::string> &runner()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        const std::string r = stub_run_value("SFX_RUNNER", "");
        size_t i = 0;
        while (i < r.size()) {
            size_t j = r.find(' ', i);
            if (j == std::string::npos)
                j = r.size();
            // Skips the empty words between repeated blanks: "a  b" gives just a and b.
            if (j > i)
                w.push_back(r.substr(i, j - i));
            i = j + 1;
        }
        // Only the first word is a command. It is resolved with the test process's PATH, as a
        // child may start with an environment that has none.
        if (!w.empty())
            w[0] = find_in_path(w[0]);
        return w;
    }();
    return words;
}

std::string stub_file(const std::string &program)
{
    return program == STUB ? stub_run_value("SFX_STUB_FILE", STUB) : program;
}

std::vector<std::string> stub_command(const std::string &program)
{
    std::vector<std::string> words = runner();
    words.push_back(program);
    return words;
}

const bytes &stub_image(const std::string &program)
{
    // Map nodes don't move when others are added, so a reference returned earlier stays valid.
    static std::map<std::string, bytes> cache;
    auto it = cache.find(program);
    if (it == cache.end())
        it = cache.emplace(program, read_file(stub_dir() + "/" + stub_file(program))).first;
    return it->second;
}

} // namespace harness
