/*
 * Keeps a test's files in a temporary directory that lives as long as the object. A test puts
 * files into run/, installs a self-extracting file directly or through make(), starts it with
 * run() and inspects what is left with files(), get() and has(). installed_ links these steps:
 * run() starts that name by default and files() hides it.
 */
#include "tests/support/scratch.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace harness {

namespace {

constexpr const char *SCRATCH_KEEP_ENV = "SFX_E2E_KEEP"; // keep scratch dirs for a look

} // namespace

scratch::scratch()
{
    root_ = make_temp_dir("sfxe2e");
    // root_ stays empty here, which tells the destructor that there is nothing to remove.
    if (root_.empty())
        return;
    // Parents come before their children, since mkdir creates one level only.
    for (const char *sub : {"/run", "/aux", "/aux/in", "/aux/san"})
        if (mkdir((root_ + sub).c_str(), 0755) != 0)
            ADD_FAILURE() << "mkdir " << root_ << sub << ": " << errno_text();
}

scratch::~scratch()
{
    if (root_.empty())
        return;
    // Being set is enough, even to an empty value.
    if (getenv(SCRATCH_KEEP_ENV) != nullptr) {
        fprintf(stderr, "[harness] scratch kept: %s\n", root_.c_str());
        return;
    }
    remove_tree(root_);
}

void scratch::put(const std::string &name, const bytes &data, mode_t mode) const
{
    write_file(path(name), data, mode);
}

void scratch::put(const std::string &name, std::string_view text, mode_t mode) const
{
    put(name, to_bytes(text), mode);
}

bytes scratch::get(const std::string &name) const { return read_file(path(name)); }

bool scratch::has(const std::string &name) const
{
    struct stat st;
    // lstat sees the link itself, so a dangling link counts as present.
    return lstat(path(name).c_str(), &st) == 0;
}

void scratch::set_mtime(const std::string &name, int64_t epoch) const
{
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(epoch);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    // Dates a link itself, not its target.
    if (utimensat(AT_FDCWD, path(name).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "utimensat " << name << ": " << errno_text();
}

void scratch::install(const bytes &sfx, const std::string &name)
{
    put(name, sfx, 0755);
    installed_ = name;
}

bool scratch::install_sparse(int64_t size, const std::vector<piece> &pieces, const std::string &name)
{
    installed_ = name;
    return write_sparse(path(name), size, pieces, 0755);
}

bool scratch::make(const std::string &out_name, const std::vector<input> &inputs,
                   const std::vector<std::string> &maker_args)
{
    run_options o;
    o.program = build_path("sfxmake");
    o.host_tool = true;
    o.cwd = aux("in");
    o.args = maker_args;
    if (!stub_target().empty()) {
        o.args.push_back("--target");
        o.args.push_back(stub_target());
    }
    // The output name follows all options and precedes the inputs, which keep the order given.
    o.args.push_back(aux(out_name));
    for (const input &in : inputs) {
        std::string p = aux("in/" + in.name);
        write_file(p, in.data);
        timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(in.mtime);
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
        utimensat(AT_FDCWD, p.c_str(), ts, 0);
        o.args.push_back(p);
    }
    run_result r = run(o);
    // A maker killed by a signal has no exit status, so exited is checked too.
    if (!r.exited || r.status != 0) {
        ADD_FAILURE() << "sfxmake failed (" << r.status << "): " << r.err;
        return false;
    }
    // Built in aux/ and copied into run/ only on success, so a failed build leaves run/ and
    // installed_ as they were.
    install(read_file(aux(out_name)), out_name);
    return true;
}

listing scratch::files(bool with_installed) const
{
    listing l = list_dir(run_dir());
    if (!with_installed && !installed_.empty())
        l.erase(installed_);
    return l;
}

run_result scratch::run(const run_options &opt) const
{
    // The counter advances with every run, make()'s included, so captures of one run don't replace
    // another's.
    return run_program(opt, {"./" + installed_, run_dir(), root_ + "/aux", runs_++});
}

} // namespace harness
