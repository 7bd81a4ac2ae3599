// Start-up and the walk over the appended archive.
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/platform.h"
#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "driver/archive.h"
#include "driver/patch_area.h"
#include "stream/bstream.h"

// Each I/O buffer: half the free memory less 1000 bytes, at most this.
constexpr uint32_t IO_BUF_MAX = 65000;
constexpr uint32_t IO_BUF_RESERVE = 1000;

extern uint16_t io_buf_size;
extern uint8_t *in_buffer;
extern uint8_t *out_buffer;

// The buffer size for a free-memory figure; 0 when none is usable.
uint16_t io_buf_size_for(uint32_t free_bytes);

// The walk over the archive from arc_in's position, for the stub and for
// sfxmake's list, test and extract alike. next_header(&h) reads the next
// header into h and is true for a member's, false when the walk ends (the
// stub's read_header ends the run itself at a damaged header; sfxmake may
// note the damage instead). visit(h, data_at) then acts on the member whose
// packed bytes begin at data_at.
//
// The next header's position is noted before the visit and reached by an
// absolute seek, so the walk never depends on how far the visit read. It is
// 64-bit: a packed size near 2^32 must carry the walk past the end, not
// wrap it back onto the same header.
template <typename NextHeader, typename Visit>
inline void walk_members(NextHeader &&next_header, Visit &&visit)
{
    arc_header h;
    while (next_header(&h)) {
        const plat_pos data_at = bs_tell(&arc_in);
        const plat_pos next = data_at + static_cast<plat_pos>(hdr_packed_size(h));
        visit(h, data_at);
        bs_seek(&arc_in, next, BS_SEEK_SET);
    }
}

// Reads headers and extracts members until the archive ends; returns the
// run's exit status (RUN_EXIT_STATUS, common/console.h).
int walk_archive();

// The whole run, from start-up to the end of the archive. Never returns:
// the run always ends with exit status 1.
[[noreturn]] void stub_run();

// For tests and fuzz targets alone, which run the stub's code many times in
// one process: every program-wide variable of the stub's code back to what
// a fresh process holds before start-up, so that no run depends on the one
// before. The stub runs once per process and never calls it; inline, it
// costs no stub a byte. The CRC tables stay as they are: crc16_init builds
// them once, and they never change after.
inline void stub_reset_state_for_tests()
{
    io_buf_size = 0;
    in_buffer = nullptr;
    out_buffer = nullptr;
    // The fields a patched copy would hold; the marker stays.
    for (unsigned i = PATCH_OFFSET_AT; i < PATCH_AREA_LEN; i++)
        sfx_patch_area[i] = 0;
    arc_in = BS_NO_FILE;
    out_file = BS_NO_FILE;
    running_crc = 0;
    crc_left = 0;
    packed_left = 0;
    memset(code_chunk, 0, sizeof code_chunk);
    chunk_bit = 0;
    chunk_limit = 0;
    progress_step = 0;
    progress_mark = 0;
    progress_count = 0;
    rle_marker = false;
    rle_last = 0;
}
