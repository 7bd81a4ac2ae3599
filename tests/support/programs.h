// Where the programs under test are: the build's directory, sfxmake, and
// the stub of the target the tests run against (and how to start it).
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace harness {


// $SFX_BUILD_DIR, where the stub, its test build and sfxmake are.
std::string build_dir();
std::string build_path(const std::string &name);
// $SFX_SOURCE_DIR, the source tree.
std::string source_dir();
std::string sfxmake_path();
// The stub of the machine that runs the tests, which sfxmake takes without
// --target (build/sfxstub is a copy of it, except in the sanitizer build).
std::string host_stub_path();

// The stub under test. By default the build's own (build_dir()), run as it
// is. The same tests run against the stub of another target when
// $SFX_STUB_RUN names a file of NAME=VALUE lines (CTest's registration of
// such a run writes it):
//   SFX_STUB_DIR     the directory that holds that target's stub and its
//                    test build, under the names below
//   SFX_STUB_TARGET  the target, which sfxmake is given as --target
//   SFX_RUNNER       a command that runs a program of that target, words
//                    separated by blanks (qemu-aarch64): the prefix of every
//                    command line that starts a stub
//   SFX_RUNNER_ENV   NAME=VALUE put into the environment of every stub
//                    started (the runner's own settings); one line each
//   SFX_STUB_FILE    the stub's file name there, when not STUB
//                    (sfxstub.exe)
std::string stub_dir();
std::string stub_target();          // "" for the build's own
const std::vector<std::string> &runner();
const std::vector<std::string> &runner_env();
// The file in stub_dir() that holds a program: STUB is the target's stub.
std::string stub_file(const std::string &program);
// The words that start that program as a stub: the runner, then program.
std::vector<std::string> stub_command(const std::string &program);

constexpr const char *STUB = "sfxstub";
// The stub linked with a free-memory figure taken from the environment.
constexpr const char *STUB_TESTMEM = "sfxstub_testmem";
constexpr const char *ENV_FREE_MEMORY = "SFX_TEST_FREE_MEMORY";
constexpr const char *ENV_ALLOC_FAIL_AFTER = "SFX_TEST_ALLOC_FAIL_AFTER";
constexpr const char *ENV_ALLOC_LOG = "SFX_TEST_ALLOC_LOG";
// What the test build plants at a name right after the existence test
// found it free (tests/support/plant_after_exists.cpp).
constexpr const char *ENV_PLANT = "SFX_TEST_PLANT";

// The bytes of a stub program in stub_dir(), read once per process.
const bytes &stub_image(const std::string &program = STUB);

} // namespace harness
