// The harness of the tests that run programs (end-to-end, sweeps, sfxmake's
// command line, the Windows stub under Wine): it builds archives and
// self-extracting files in a fresh scratch directory, runs the real stub or
// sfxmake there as a separate process, and captures what it did.
//
// Each job has its file: files.h (files and directories as a run left
// them), programs.h (where the programs under test are), archive_build.h
// (archives and self-extracting files field by field), process.h (running a
// program and capturing what it did), scratch.h (the scratch directory
// that ties them together) and console_text.h (the stub's texts, for
// expected output). All of it is in the namespace harness, for every kind
// of test that uses it.
#pragma once

#include "tests/support/archive_build.h"
#include "tests/support/console_text.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/scratch.h"
