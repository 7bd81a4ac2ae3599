#include "driver/stub.h"

#include "common/console.h"
#include "common/platform.h"
#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/patch_area.h"
#include "stream/bstream.h"

uint16_t io_buf_size;
uint8_t *in_buffer;
uint8_t *out_buffer;

uint16_t io_buf_size_for(uint32_t free_bytes)
{
    // The halving is unsigned, the difference signed: below 2,002 free bytes
    // there is no usable size.
    int32_t s = static_cast<int32_t>(free_bytes >> 1) - static_cast<int32_t>(IO_BUF_RESERVE);
    if (s > static_cast<int32_t>(IO_BUF_MAX))
        s = IO_BUF_MAX;
    return s <= 0 ? 0 : static_cast<uint16_t>(s);
}

int walk_archive()
{
    walk_members([](arc_header *h) { return read_header(h) == 0; },
                 [](const arc_header &h, plat_pos) { extract_member(h); });
    return RUN_EXIT_STATUS;
}

void stub_run()
{
    // No usable size leaves the buffers unset, which is the same refusal.
    io_buf_size = io_buf_size_for(plat_free_memory());
    uint8_t *in = nullptr, *out = nullptr;
    if (io_buf_size != 0) {
        in = static_cast<uint8_t *>(plat_alloc(io_buf_size));
        out = static_cast<uint8_t *>(plat_alloc(io_buf_size));
    }
    if (in == nullptr || out == nullptr)
        fatal("unable to allocate buffers");
    in_buffer = in;
    out_buffer = out;

    // Looked up in the current directory under the stored name, whatever
    // name or directory the program was started from. A file of that name
    // that is not the running program (another copy, started from
    // elsewhere) counts as missing: its archive is not ours to extract.
    char self_name[PATCH_NAME_LEN + 1];
    patch_self_name(self_name);
    // No name: the stub as built, holding no archive.
    if (self_name[0] == '\0') {
        say_line("This is the extractor stub of self-extracting files; sfxmake builds them.");
        plat_exit(RUN_EXIT_STATUS);
    }
    plat_handle h = plat_open_read(self_name);
    if (h != PLAT_NO_FILE && !plat_is_own_file(h)) {
        plat_close(h);
        h = PLAT_NO_FILE;
    }
    if (h == PLAT_NO_FILE) {
        say("Could not open ");
        say_name_line(self_name, PATCH_NAME_LEN);
        // What a renamed download or a run from elsewhere needs to know.
        say("This file runs only under the name ");
        say_name(self_name, PATCH_NAME_LEN);
        say_line(", from the directory that holds it.");
        plat_exit(RUN_EXIT_STATUS);
    }
    say("Extracting files from ");
    say_name_line(self_name, PATCH_NAME_LEN);

    arc_in.handle = h;
    bs_init(&arc_in, in_buffer, io_buf_size);
    bs_seek(&arc_in, patch_archive_offset(), BS_SEEK_SET);
    plat_exit(walk_archive());
}
