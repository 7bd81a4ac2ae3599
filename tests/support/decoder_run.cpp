/*
 * Runs a decoding function against the fake platform: the input becomes a fake file, the global
 * streams arc_in and out_file are opened on it and on a new output file, and the results are
 * collected once the run is over. The streams, packed_left and the fake are shared state, so runs
 * cannot overlap, and a run without o.fresh starts from what the last one left.
 */
#include "tests/support/decoder_run.h"

#include <stdio.h>
#include <stdlib.h>

#include "driver/stub.h"
#include "stream/bstream.h"

void reset_program_state()
{
    fake_reset();
    stub_reset_state_for_tests();
}

decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          const decode_options &o)
{
    static std::vector<uint8_t> in_buf, out_buf;
    const uint16_t in_size = o.in_buf_size != 0 ? o.in_buf_size : o.buf_size;
    const uint16_t out_size = o.out_buf_size != 0 ? o.out_buf_size : o.buf_size;
    in_buf.assign(in_size, o.in_fill);
    out_buf.assign(out_size, o.out_fill);
    // The reset has to precede the setup below, which it could otherwise undo.
    if (o.fresh)
        reset_program_state();
    fake.files[DECODE_IN_NAME].data = input;
    fake.files.erase(DECODE_OUT_NAME);
    fake.console.clear();
    arc_in.handle = fake_open(DECODE_IN_NAME);
    bs_init(&arc_in, in_buf.data(), in_size);
    out_file.handle = plat_create(DECODE_OUT_NAME, arc_in.handle, true);
    bs_init(&out_file, out_buf.data(), out_size);
    if (o.disk_room)
        fake.disk_room = *o.disk_room;
    // The hook comes last, so it sees open streams and can still change them before decoding
    // starts.
    if (o.before)
        o.before();

    decode_result r;
    // A status of -1 means the function returned normally. If the run ends early, the lines after
    // fn() may not be reached, leaving crc and in_pos unset and buffered output unflushed.
    r.status = fake_run([&] {
        r.crc = fn();
        r.in_pos = bs_tell(&arc_in);
        bs_flush(&out_file);
    });
    if (r.status != -1 && !o.may_end) {
        fprintf(stderr, "run_decoder: the run ended (status %d): %s\n", r.status, fake.console.c_str());
        abort();
    }
    r.packed_left = packed_left;
    plat_close(out_file.handle);
    plat_close(arc_in.handle);
    out_file.handle = PLAT_NO_FILE;
    arc_in.handle = PLAT_NO_FILE;
    r.out = fake.files[DECODE_OUT_NAME].data;
    r.console = fake.console;
    // Read after both closes, so the two streams opened here don't count as left open.
    r.open_handles = fake.open_handles;
    return r;
}

decode_result run_decoder(const std::vector<uint8_t> &input, const std::function<uint16_t()> &fn,
                          uint16_t buf_size)
{
    decode_options o;
    o.buf_size = buf_size;
    return run_decoder(input, fn, o);
}

meter_reading read_meter(const std::string &console)
{
    meter_reading m;
    for (char ch : console) {
        const uint8_t u = static_cast<uint8_t>(ch);
        // A backspace takes back one column, so five dots followed by five backspaces leave the
        // cursor where it was.
        m.cursor += ch == '\b' ? -1 : 1;
        m.steps += u == 0xDD || u == 0xDB;
    }
    return m;
}
