// Building archives and self-extracting files: members packed by their
// methods' encoders, written as the member headers of common/format.h, and
// the stub's patch area found and filled in. The format's facts themselves
// are all in common/format.h.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using byte_vec = std::vector<uint8_t>;

// Stands for a method: pack each member with every method that packs and
// keep the smallest result.
constexpr int MAKER_METHOD_BEST = -1;

// Packs data with the method (stored methods copy it); false when the maker
// has no encoder for it.
bool pack_with(int method, const byte_vec &data, byte_vec *packed);

struct member_record {
    std::string name; // at most 12 bytes, a plain file name
    uint8_t method;
    byte_vec packed;
    uint16_t crc;
    uint32_t unpacked_size;
    uint16_t dos_date;
    uint16_t dos_time;
};

// Packs one file's bytes into a record; method may be MAKER_METHOD_BEST.
member_record make_member(const std::string &name, const byte_vec &data, int method,
                          uint16_t dos_date, uint16_t dos_time);

// The methods best tries, in the order it tries them: a tie goes to the
// earlier.
std::vector<int> best_candidates();
// Whether a candidate's packed size wins over the smallest so far (which
// starts as the stored size): an empty result never does, so that an empty
// file is stored.
inline bool best_wins(uint64_t packed_size, uint64_t smallest)
{
    return packed_size > 0 && packed_size < smallest;
}

// A member's header, for packed_size bytes of packed data behind it.
struct member_header {
    std::string name;
    uint8_t method;
    uint32_t packed_size;
    uint16_t crc;
    uint32_t unpacked_size;
    uint16_t dos_date;
    uint16_t dos_time;
};
// Appends the header: 25 bytes for method 1, else 29.
void append_header(byte_vec *archive, const member_header &h);
// Appends the record's header and packed bytes.
void append_member(byte_vec *archive, const member_record &m);
// The end marker, 0x1A 0x00.
void append_end(byte_vec *archive);

uint16_t crc16_of(const byte_vec &data);

// Local DOS date and time words for a Unix time, clamped to 1980..2107:
// below 0 when the time lies before 1980 (or has no local time) and the
// earliest was given, above 0 when it lies after 2107 and the latest was.
int dos_datetime(int64_t unix_time, uint16_t *dos_date, uint16_t *dos_time);

// Position of the patch area's marker in a stub image; -1 unless it occurs
// exactly once.
long find_patch_area(const byte_vec &stub);
// First position of the patch area's marker in n bytes, or -1. A
// self-extracting file holds the marker at least once, in its stub; its
// members may hold it too, but only behind the stub.
long find_patch_marker(const uint8_t *bytes, size_t n);
// Writes archive_offset and self_name (NUL-padded) into the area at `at`.
void patch_stub(byte_vec *stub, long at, uint32_t archive_offset, const std::string &self_name);
