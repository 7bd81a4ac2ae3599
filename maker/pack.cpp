/*
 * Turns file contents into archive bytes and prepares the stub that goes with them. make_member
 * sums and packs the raw data, append_member writes the result as a header and its packed bytes,
 * and append_end closes the archive after the last member. For the stub, find_patch_area yields
 * the position patch_stub writes at. All state lives in the caller's vectors and records.
 */
#include "maker/pack.h"

#include <string.h>
#include <time.h>

#include "common/format.h"
#include "decode/crc16.h"
#include "maker/encoders.h"

// struct tm counts years from 1900.
static constexpr int TM_YEAR_BASE = 1900;

uint16_t crc16_of(const byte_vec &data)
{
    uint16_t crc = 0;
    for (uint8_t b : data)
        crc = crc16_update(crc, b);
    return crc;
}

bool pack_with(int method, const byte_vec &data, byte_vec *packed)
{
    if (method_encoder_of(method) == ENCODER_COPY) {
        *packed = data;
        return true;
    }
    return encode_method(method, data, packed);
}

// The order is METHOD_TABLE's, so reordering that table can change which method make_member picks
// on a tie.
std::vector<int> best_candidates()
{
    std::vector<int> methods;
    for (const method_info &m : METHOD_TABLE)
        if (m.encoder != ENCODER_NONE && m.encoder != ENCODER_COPY)
            methods.push_back(m.number);
    return methods;
}

member_record make_member(const std::string &name, const byte_vec &data, int method,
                          uint16_t dos_date, uint16_t dos_time)
{
    member_record m;
    m.name = name;
    m.crc = crc16_of(data);
    m.unpacked_size = static_cast<uint32_t>(data.size());
    m.dos_date = dos_date;
    m.dos_time = dos_time;
    if (method != MAKER_METHOD_BEST) {
        m.method = static_cast<uint8_t>(method);
        pack_with(method, data, &m.packed);
        return m;
    }
    // Every method, smallest output wins.
    m.method = METHOD_STORED;
    // The plain copy is the size to beat. With 100 bytes of data and candidates giving 120, 80 and
    // 80, the first 80 replaces the copy and the second, not being smaller, is dropped.
    m.packed = data;
    for (int candidate : best_candidates()) {
        byte_vec out;
        if (encode_method(candidate, data, &out) && best_wins(out.size(), m.packed.size())) {
            m.method = static_cast<uint8_t>(candidate);
            m.packed.swap(out);
        }
    }
    return m;
}

void append_header(byte_vec *archive, const member_header &m)
{
    // Zeroed first, so that a short name is followed by NULs; a name over ARC_NAME_MAX bytes is
    // cut there.
    uint8_t h[ARC_HEADER_LEN] = {};
    h[ARC_MARKER_AT] = ARC_MARKER;
    h[ARC_METHOD_AT] = m.method;
    memcpy(h + ARC_NAME_AT, m.name.data(), m.name.size() < ARC_NAME_MAX ? m.name.size() : ARC_NAME_MAX);
    put_le32(h + ARC_PACKED_AT, m.packed_size);
    put_le16(h + ARC_DATE_AT, m.dos_date);
    put_le16(h + ARC_TIME_AT, m.dos_time);
    put_le16(h + ARC_CRC_AT, m.crc);
    put_le32(h + ARC_UNPACKED_AT, m.unpacked_size);
    // The fields are filled in whatever the method, but only the first len bytes go out: method
    // 1's 25-byte header lacks the last four of the 29.
    const unsigned len = arc_header_len(m.method);
    archive->insert(archive->end(), h, h + len);
}

void append_member(byte_vec *archive, const member_record &m)
{
    append_header(archive, {m.name, m.method, static_cast<uint32_t>(m.packed.size()), m.crc, m.unpacked_size,
                            m.dos_date, m.dos_time});
    archive->insert(archive->end(), m.packed.begin(), m.packed.end());
}

void append_end(byte_vec *archive)
{
    archive->push_back(ARC_MARKER);
    archive->push_back(METHOD_END);
}

int dos_datetime(int64_t unix_time, uint16_t *dos_date, uint16_t *dos_time)
{
    time_t t = static_cast<time_t>(unix_time);
    struct tm tm;
    // A failed conversion counts as year 0 and so takes the branch for times too early, before any
    // field of tm is read.
    const int year = localtime_r(&t, &tm) == nullptr ? 0 : tm.tm_year + TM_YEAR_BASE;
    if (year < static_cast<int>(DOS_YEAR_BASE)) {
        // The earliest there is: 1980-01-01 00:00:00.
        *dos_date = dos_pack_date(DOS_YEAR_BASE, 1, 1);
        *dos_time = 0;
        return -1;
    }
    if (year > static_cast<int>(DOS_YEAR_MAX)) {
        *dos_date = dos_pack_date(DOS_YEAR_MAX, 12, 31);
        *dos_time = dos_pack_time(23, 59, 59);
        return 1;
    }
    *dos_date = dos_pack_date(static_cast<unsigned>(year), static_cast<unsigned>(tm.tm_mon + 1),
                              static_cast<unsigned>(tm.tm_mday));
    *dos_time = dos_pack_time(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                              static_cast<unsigned>(tm.tm_sec));
    return 0;
}

long find_patch_area(const byte_vec &stub)
{
    long found = -1;
    if (stub.size() < PATCH_AREA_LEN)
        return -1;
    // The bound asks for room for the whole area, so a marker too near the end is not counted. The
    // scan goes on after a hit to catch a second one.
    for (size_t i = 0; i + PATCH_AREA_LEN <= stub.size(); i++) {
        if (memcmp(stub.data() + i, PATCH_MARKER, PATCH_MARKER_LEN) != 0)
            continue;
        if (found >= 0)
            return -1; // ambiguous: refuse rather than patch the wrong place
        found = static_cast<long>(i);
    }
    return found;
}

long find_patch_marker(const uint8_t *bytes, size_t n)
{
    if (n < PATCH_MARKER_LEN)
        return -1;
    // The last place a whole marker still fits. memchr looks no further, so memcmp stays within
    // the n bytes; after a mismatch p++ steps past that first byte and the search resumes.
    const uint8_t *last = bytes + (n - PATCH_MARKER_LEN);
    for (const uint8_t *p = bytes; p <= last; p++) {
        p = static_cast<const uint8_t *>(memchr(p, PATCH_MARKER[0], static_cast<size_t>(last - p) + 1));
        if (p == nullptr)
            return -1;
        if (memcmp(p, PATCH_MARKER, PATCH_MARKER_LEN) == 0)
            return static_cast<long>(p - bytes);
    }
    return -1;
}

void patch_stub(byte_vec *stub, long at, uint32_t archive_offset, const std::string &self_name)
{
    uint8_t *p = stub->data() + at;
    static_assert(PATCH_OFFSET_LEN == ARC_SIZE_LEN, "the offset is written as a 32-bit field");
    put_le32(p + PATCH_OFFSET_AT, archive_offset);
    // The whole field is cleared, so no tail of a longer earlier name survives behind a shorter
    // one.
    memset(p + PATCH_NAME_AT, 0, PATCH_NAME_LEN);
    memcpy(p + PATCH_NAME_AT, self_name.data(),
           self_name.size() < PATCH_NAME_MAX ? self_name.size() : PATCH_NAME_MAX);
}
