// What sfxmake, a POSIX program with host paths in hand, takes from the
// POSIX layer beyond the extractor's interface: the file calls for paths
// already in the host's form (UTF-8), with exactly the rules of their
// plat_* counterparts, and console text that is UTF-8 already.
#pragma once

#include <stddef.h>

#include "platform/platform.h"

plat_handle posix_open_read_path(const char *path);
bool posix_exists_path(const char *path);
plat_handle posix_create_path(const char *path, plat_handle protect);

// Text for standard output that is not in the PC character set: written
// unchanged, in order with plat_con_write's.
void posix_con_write_utf8(const char *text, size_t n);
