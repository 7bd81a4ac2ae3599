// What sfxmake, a POSIX program with host paths in hand, takes from the
// POSIX layer beyond the extractor's interface: the file calls for paths
// already in the host's form (UTF-8), with exactly the rules of their
// plat_* counterparts, the rules of plat_create for an entry looked at, and
// console text that is UTF-8 already. A plat_handle of this layer is the
// file descriptor itself.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include "common/platform.h"

plat_handle posix_open_read_path(const char *path);
// Up to n bytes at an absolute offset, the position left as it was; the
// count read (short at the end of the file or on an error).
size_t posix_read_at(plat_handle h, plat_pos at, void *buf, size_t n);

// Which of plat_create's rules keep a member from being written over the
// entry st describes (looked at without following a link): for sfxmake's
// extract, which works inside its directory through a descriptor and must
// tell the user what is in the way. CREATE_NOT_REFUSED: none of them.
enum posix_create_refusal {
    CREATE_NOT_REFUSED,
    CREATE_REFUSED_LINK,        // a symbolic link (never followed)
    CREATE_REFUSED_NOT_REGULAR, // a directory, a device, a FIFO...
    CREATE_REFUSED_PROTECTED,   // the file open behind `protect`
    CREATE_REFUSED_READ_ONLY,   // permission bits that grant write to nobody
    CREATE_REFUSED_HARD_LINK,   // a file with more than one name
};
posix_create_refusal posix_create_refusal_of(const struct stat &st, plat_handle protect);
// The permission bits a file plat_create makes is given, less the umask;
// extract gives its members' files the same.
constexpr mode_t POSIX_CREATE_MODE = 0666;

// Text for standard output that is not in the PC character set: written
// unchanged, in order with plat_con_write's.
void posix_con_write_utf8(const char *text, size_t n);
// The errno of the last write to standard output that failed, 0 if none
// did: the stub goes on regardless, sfxmake reports it.
int posix_con_error();
