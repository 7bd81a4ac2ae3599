// Archives and self-extracting files for the harness's tests, written field
// by field so that any field can be wrong on purpose. (Tests that want
// members as sfxmake packs them take maker/pack.h's make_member and
// append_member instead.) The patch area is written into a stub image by
// write_patch_fields (tests/support/stub_patch.h).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "tests/support/crc.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace harness {

// Archives, built field by field so that any field can be wrong on purpose.

constexpr unsigned HEADER_LEN = ARC_HEADER_LEN;
constexpr unsigned HEADER_OLD_LEN = ARC_HEADER_OLD_LEN;
constexpr unsigned NAME_FIELD = ARC_NAME_LEN;

// The format's DOS date and time words, by their tests' names.
constexpr uint16_t dos_date(unsigned year, unsigned month, unsigned day)
{
    return dos_pack_date(year, month, day);
}
constexpr uint16_t dos_time(unsigned hour, unsigned minute, unsigned second)
{
    return dos_pack_time(hour, minute, second);
}
constexpr uint16_t DEFAULT_DATE = dos_date(2001, 2, 3);
constexpr uint16_t DEFAULT_TIME = dos_time(4, 5, 6);
// DEFAULT_DATE and DEFAULT_TIME as seconds since the epoch, in UTC.
constexpr int64_t DEFAULT_EPOCH_UTC = 981173106;

struct member {
    std::string name;  // up to 13 bytes; 13 leaves the field without a NUL
    uint8_t method = METHOD_STORED;
    bytes data;        // the packed bytes that follow the header
    std::optional<uint32_t> packed_size;   // default: data.size()
    std::optional<uint16_t> crc;           // default: CRC-16 of data
    std::optional<uint32_t> unpacked_size; // default: data.size()
    uint16_t date = DEFAULT_DATE;
    uint16_t time = DEFAULT_TIME;
};

member stored(const std::string &name, std::string_view content, uint8_t method = METHOD_STORED);
// The header as the file holds it: 25 bytes for method 1, 29 otherwise.
bytes header_bytes(const member &m);
void append(bytes *archive, const member &m); // header, then data
void append_end(bytes *archive);              // 0x1A 0x00
bytes archive_of(const std::vector<member> &members, bool end_marker = true);

// A method-10 member that claims 2^31 - 1 packed bytes and holds two; with
// no end marker after it the archive is 31 bytes. A stub must end it at
// once, the two bytes decoded to 0x41 0xC2, on every target.
member cut_short_method10_member();

// Where the patch area's marker stands in a stub image; the test fails and
// -1 is returned unless it occurs exactly once.
long patch_area_at(const bytes &stub);
// A copy of the stub with archive_offset and self_name (raw bytes, at most
// 13, NUL-padded) written into its patch area.
bytes patched(const bytes &stub, uint32_t archive_offset, std::string_view self_name);
// Stub + archive, the offset pointing just behind the stub.
bytes self_extractor(const bytes &archive, std::string_view self_name,
                     const std::string &program = STUB);

} // namespace harness
