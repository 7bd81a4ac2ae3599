#include "tests/support/decoder_run.h"

#include "decode/crc16.h"
#include "decode/progress.h"
#include "stream/bstream.h"

decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          uint16_t buf_size)
{
    static std::vector<uint8_t> in_buf, out_buf;
    in_buf.assign(buf_size, 0);
    out_buf.assign(buf_size, 0);
    fake.files["PACKED.IN"].data = input;
    fake.files.erase("UNPACKED.OUT");
    fake.console.clear();
    arc_in.handle = fake_open("PACKED.IN");
    bs_init(&arc_in, in_buf.data(), buf_size);
    out_file.handle = plat_create("UNPACKED.OUT", arc_in.handle);
    bs_init(&out_file, out_buf.data(), buf_size);

    decode_result r;
    r.crc = fn();
    r.packed_left = packed_left;
    r.in_pos = bs_tell(&arc_in);
    bs_flush(&out_file);
    plat_close(out_file.handle);
    plat_close(arc_in.handle);
    out_file.handle = PLAT_NO_FILE;
    arc_in.handle = PLAT_NO_FILE;
    r.out = fake.files["UNPACKED.OUT"].data;
    r.console = fake.console;
    return r;
}

uint16_t crc_of(const std::vector<uint8_t> &v)
{
    uint16_t c = 0;
    for (uint8_t b : v)
        c = crc16_update(c, b);
    return c;
}
