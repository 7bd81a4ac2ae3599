// The targets sfxmake builds self-extracting files for, and where their
// stubs are: relative to sfxmake's own executable, so that the build tree
// and any installation (a package unpacked under any root) both work as
// they are.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct stub_target {
    const char *name; // as --target takes it
    const char *file; // the stub's file name in the target's directory
};

// Every target there is, installed or not: the table of targets
// (cmake/targets.cmake), in its order.
const std::vector<stub_target> &stub_targets();
// The target of the machine sfxmake runs on: that of the machine that built
// it, whose stub is build/sfxstub.
const char *host_target_name();

// The directories that hold one subdirectory per target, in the order they
// are searched: stubs/ beside sfxmake (the build tree), then the
// installation's (../lib/sfxstub from sfxmake's directory).
std::vector<std::string> stub_roots();

struct installed_stub {
    const stub_target *target;
    std::string path;
    int64_t size;
};
// The stubs found, one per target, in the order of stub_targets().
std::vector<installed_stub> installed_stubs();

// The stub to build from: PATH of --stub when given, else the stub of the
// named target (the host's when none is named). An unknown or missing
// target ends the run (EXIT_TROUBLE) naming the targets installed.
std::string choose_stub(const std::string &stub_option, const std::string &target_option);

int cmd_targets(const std::vector<std::string> &args);
