// Start-up and the walk over the appended archive.
#pragma once

#include <stdint.h>

// Each I/O buffer: half the free memory less 1000 bytes, at most this.
constexpr uint32_t IO_BUF_MAX = 65000;
constexpr uint32_t IO_BUF_RESERVE = 1000;

extern uint16_t io_buf_size;
extern uint8_t *in_buffer;
extern uint8_t *out_buffer;

// The buffer size for a free-memory figure; 0 when none is usable.
uint16_t io_buf_size_for(uint32_t free_bytes);

// Reads headers and extracts members until the archive ends; returns 1.
int walk_archive();

// The whole run, from start-up to the end of the archive. Never returns:
// the run always ends with exit status 1.
[[noreturn]] void stub_run();
