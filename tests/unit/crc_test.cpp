// CRC-16 and the stored copy.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "decode/crc16.h"
#include "decode/decoders.h"
#include "maker/pack.h"
#include "tests/support/crc.h"
#include "tests/support/fake_platform.h"
#include "tests/support/data.h"

namespace {

// The block CRC's paths: the portable one, and the processor's carry-less
// multiply where crc16_init found it.
std::vector<bool> clmul_settings()
{
    crc16_init();
    std::vector<bool> v = {false};
    if (crc16_use_clmul)
        v.push_back(true);
    return v;
}

// Restores what crc16_init found when a test is done with a path.
struct clmul_setting {
    bool saved = crc16_use_clmul;
    explicit clmul_setting(bool on) { crc16_use_clmul = on; }
    ~clmul_setting() { crc16_use_clmul = saved; }
};

// The CRC by its definition, one bit at a time, written here apart from
// the code under test: the polynomial 0x8005 bit-reversed.
uint16_t bitwise_update(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int k = 0; k < 8; k++)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

TEST(Crc16, CatalogueCheckValue)
{
    // The catalogue's check value of this CRC over the ASCII digits, and over
    // four copies of them (long enough for the folding path), by its
    // bit-by-bit definition.
    const char *digits = "123456789";
    EXPECT_EQ(crc_of(reinterpret_cast<const uint8_t *>(digits), 9), 0xBB3D);
    std::string four;
    for (int i = 0; i < 4; i++)
        four += digits;
    uint16_t bitwise = 0;
    for (char ch : four)
        bitwise = bitwise_update(bitwise, static_cast<uint8_t>(ch));
    for (bool on : clmul_settings()) {
        clmul_setting use(on);
        EXPECT_EQ(crc16_block(0, reinterpret_cast<const uint8_t *>(digits), 9), 0xBB3D) << on;
        EXPECT_EQ(crc16_block(0, reinterpret_cast<const uint8_t *>(four.data()), four.size()), bitwise) << on;
    }
}

TEST(Crc16, EveryByteUpdatesAsTheBitwiseDefinitionSays)
{
    EXPECT_EQ(crc16_table.v[0], 0);
    EXPECT_EQ(crc16_table.v[1], 0xC0C1);
    EXPECT_EQ(crc16_table.v[0x80], 0xA001);
    // Each byte from a zero CRC (the table entry itself) and from running
    // values with both halves set, against the definition.
    for (uint16_t from : {0x0000, 0x1234, 0xBB3D, 0xFFFF})
        for (unsigned b = 0; b < 256; b++)
            ASSERT_EQ(crc16_update(from, static_cast<uint8_t>(b)),
                      bitwise_update(from, static_cast<uint8_t>(b)))
                << "from " << from << " byte " << b;
    // The tables the stub builds at run time start with the same one.
    crc16_init();
    for (unsigned b = 0; b < 256; b++)
        EXPECT_EQ(crc16_slices.v[0][b], bitwise_update(0, static_cast<uint8_t>(b))) << b;
}

TEST(Crc16, BlockAgreesWithBytewiseAtEveryLengthAndAlignment)
{
    const std::vector<uint8_t> noise = test_data::noise(1200, 7);
    const uint8_t *data = noise.data();
    for (bool on : clmul_settings()) {
        clmul_setting use(on);
        for (size_t start = 0; start < 17; start++)
            for (size_t n = 0; n + start <= noise.size(); n += 1 + n / 64)
                ASSERT_EQ(crc16_block(0x1234, data + start, n),
                          [&] {
                              uint16_t c = 0x1234;
                              for (size_t i = 0; i < n; i++)
                                  c = crc16_update(c, data[start + i]);
                              return c;
                          }())
                    << "start " << start << " length " << n << (on ? ", carry-less multiply" : ", tables");
    }
}

// stored_copy from a fake archive file into a fake output file, with
// buffers of the given size.
struct copy_result {
    uint16_t crc;
    byte_vec out;
};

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
    bs_flush(&out_file);
    r.out = fake.files["OUT"].data;
    return r;
}

TEST(StoredCopy, CopiesAndChecksAcrossBufferSizesAndLengths)
{
    byte_vec data(200000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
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
    for (int i = 0; i < 10; i++)
        bs_getc(&arc_in);
    bs_putc('x', &out_file);
    uint16_t crc = stored_copy(3000);
    bs_flush(&out_file);
    byte_vec want = {'x'};
    want.insert(want.end(), data.begin() + 10, data.begin() + 3010);
    EXPECT_EQ(fake.files["OUT"].data, want);
    EXPECT_EQ(crc, crc_of(byte_vec(data.begin() + 10, data.begin() + 3010)));
}

} // namespace
