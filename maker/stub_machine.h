// Which machines a stub runs on, as its executable's own header says: what
// tells the target of a stub given by path (--stub) and of a self-extracting
// file built on one of our stubs, whose first bytes are the stub's.
#pragma once

#include <string>

#include "maker/stub_targets.h"

struct stub_machine {
    // The header's words that decide where it runs (an ELF file's class,
    // byte order, machine and flags; a Windows program's machine), or ""
    // when the file is no executable known here. Two executables of one
    // signature run on the same machines.
    std::string signature;
    bool windows = false; // a Windows program: the Windows name rules apply
    bool dos = false;     // a DOS program (not a Windows one): the DOS name rules apply
};

// Reads the header at the start of the file; an unreadable file is of no
// known machine.
stub_machine stub_machine_of(const std::string &path);

// The installed target whose stub runs on the same machines as the file, or
// nullptr.
const stub_target *installed_target_of(const stub_machine &m);
