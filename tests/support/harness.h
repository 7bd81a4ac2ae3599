// End-to-end harness: builds self-extracting files in a fresh scratch
// directory, runs the real stub there as a separate process and captures
// what it did: the exact bytes of its standard output, its exit status, what
// reached its terminal and standard error, and the files it left behind.
//
// A scratch directory has two parts: run/ is the child's current directory
// (the only place the stub may touch), aux/ lies beside it for everything
// the harness keeps outside (captured output, files that links point at,
// inputs for sfxmake, sanitizer logs).
//
// Every run has a time limit; a child still running then is killed with its
// whole process group and the test fails, so no test can hang. A child runs
// in a session of its own: without a pseudo-terminal it has no controlling
// terminal at all (the stub's question is then declined), with one the
// pseudo-terminal is its controlling terminal and the harness answers the
// overwrite question by writing keys to the master side.
//
// The harness fails the current test by itself (ADD_FAILURE) when a run times
// out or writes without end, when the child cannot be started, and when the child's standard error
// or its sanitizer log holds a sanitizer report.
//
// Each job has its file: files.h (files and directories as the run left
// them), programs.h (where the programs under test are), archive_build.h
// (archives and self-extracting files byte by byte), process.h (running a
// program and capturing what it did), scratch.h (the scratch directory
// that ties them together) and console_text.h (the stub's texts, for
// expected output).
#pragma once

#include "tests/support/archive_build.h"
#include "tests/support/console_text.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/scratch.h"
