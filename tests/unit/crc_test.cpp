// The CRC-16: its table, its per-byte update and its block paths.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "decode/crc16.h"
#include "tests/support/crc.h"
#include "tests/support/data.h"

namespace {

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

} // namespace
