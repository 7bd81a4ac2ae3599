// The stored copy of methods 1 and 2: what it copies, the CRC it returns,
// and where in the streams it begins and ends.
#include <gtest/gtest.h>

#include <vector>

#include "decode/decoders.h"
#include "maker/pack.h"
#include "stream/bstream.h"
#include "tests/support/crc.h"
#include "tests/support/fake_platform.h"

namespace {

// stored_copy from a fake archive file into a fake output file, with
// buffers of the given size.
struct copy_result {
    uint16_t crc;
    byte_vec out;
};

// arc_in and out_file are globals that keep pointing into the local buffers after the return, so
// each run has to set both up again before it uses them.
copy_result run_stored(const byte_vec &file, uint32_t count, uint16_t bufsize)
{
    fake_reset();
    fake.files["ARC"].data = file;
    std::vector<uint8_t> in(bufsize), out(bufsize);
    arc_in.handle = plat_open_read("ARC");
    bs_init(&arc_in, in.data(), bufsize);
    out_file.handle = plat_create("OUT", PLAT_NO_FILE, true);
    bs_init(&out_file, out.data(), bufsize);
    copy_result r;
    r.crc = stored_copy(count);
    // Bytes still pending in the buffer reach OUT only through a flush, so this comes before its
    // contents are taken.
    bs_flush(&out_file);
    r.out = fake.files["OUT"].data;
    return r;
}

TEST(StoredCopy, CopiesAndChecksAcrossBufferSizesAndLengths)
{
    byte_vec data(200000);
    // The product alone repeats every 256 bytes; the shifted index changes the pattern every 512,
    // so byte 0 is 0 and byte 512 is 1, and a block taken from the wrong place shows.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    // 65536 would be 0 if the count were cut to 16 bits; 200000 through 65000 is three full
    // buffers and a rest of 5000.
    struct {
        uint32_t count;
        uint16_t buf;
    } cases[] = {
        {0, 7}, {1, 1}, {13, 1}, {1000, 7}, {65536, 65000}, {200000, 65000}, {200000, 7}, {70001, 1},
    };
    for (bool on : clmul_settings()) {
        clmul_setting use(on);
        for (auto c : cases) {
            copy_result r = run_stored(data, c.count, c.buf);
            byte_vec want(data.begin(), data.begin() + c.count);
            EXPECT_EQ(r.out, want) << "count " << c.count << " buffer " << c.buf;
            EXPECT_EQ(r.crc, crc_of(want)) << "count " << c.count << " buffer " << c.buf << " clmul " << on;
        }
    }
}

TEST(StoredCopy, StopsAtTheEndOfTheFile)
{
    byte_vec data = {'a', 'b', 'c', 'd', 'e'};
    for (uint16_t buf : {1, 3, 65000}) {
        // The count far exceeds the five bytes, so the end of the file must stop the copy; a
        // buffer of 3 also ends on a partial fill of 2.
        copy_result r = run_stored(data, 0xFFFFFFFFu, buf);
        EXPECT_EQ(r.out, data);
        EXPECT_EQ(r.crc, crc_of(data));
    }
}

TEST(StoredCopy, StartsBehindBytesAlreadyReadAndFillsAPartlyWrittenBuffer)
{
    // The copy must pick up where the stream stands, whatever is buffered.
    byte_vec data(5000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 31);
    fake_reset();
    fake.files["ARC"].data = data;
    std::vector<uint8_t> in(64), out(64);
    arc_in.handle = plat_open_read("ARC");
    bs_init(&arc_in, in.data(), 64);
    out_file.handle = plat_create("OUT", PLAT_NO_FILE, true);
    bs_init(&out_file, out.data(), 64);
    // This leaves 54 of the 64 input bytes unread, while the output buffer below has room for 63,
    // so the two run out at different points.
    for (int i = 0; i < 10; i++)
        bs_getc(&arc_in);
    bs_putc('x', &out_file);
    uint16_t crc = stored_copy(3000);
    bs_flush(&out_file);
    byte_vec want = {'x'};
    want.insert(want.end(), data.begin() + 10, data.begin() + 3010);
    EXPECT_EQ(fake.files["OUT"].data, want);
    // The CRC covers only the 3000 copied bytes, neither the ten skipped nor the x.
    EXPECT_EQ(crc, crc_of(byte_vec(data.begin() + 10, data.begin() + 3010)));
}

} // namespace
