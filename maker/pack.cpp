#include "maker/pack.h"

#include <string.h>
#include <time.h>

#include "decode/crc16.h"
#include "driver/archive.h"
#include "driver/patch_area.h"
#include "maker/encoders.h"

// The marker as the maker knows it. It is spelled out here, in the maker, and
// only in the stub's initialiser there.
static const char PATCH_MARKER[PATCH_MARKER_LEN + 1] = "sfxstub-patch-v1";

uint16_t crc16_of(const byte_vec &data)
{
    uint16_t crc = 0;
    for (uint8_t b : data)
        crc = crc16_update(crc, b);
    return crc;
}

bool pack_with(int method, const byte_vec &data, byte_vec *packed)
{
    switch (method) {
    case METHOD_STORED_OLD:
    case METHOD_STORED:
        *packed = data;
        return true;
    default:
        return encode_method(method, data, packed);
    }
}

// The methods that "best" tries, in this order.
static const int BEST_CANDIDATES[] = {METHOD_LZW_RLE, METHOD_LZW13, METHOD_ALZW};
static constexpr unsigned BEST_CANDIDATE_COUNT = sizeof BEST_CANDIDATES / sizeof BEST_CANDIDATES[0];

member_record make_member(const std::string &name, const byte_vec &data, int method,
                          uint16_t dos_date, uint16_t dos_time)
{
    return make_member_observed(name, data, method, dos_date, dos_time, nullptr, nullptr);
}

member_record make_member_observed(const std::string &name, const byte_vec &data, int method,
                                   uint16_t dos_date, uint16_t dos_time,
                                   pack_observer on_method, void *ctx)
{
    member_record m;
    m.name = name;
    m.crc = crc16_of(data);
    m.unpacked_size = static_cast<uint32_t>(data.size());
    m.dos_date = dos_date;
    m.dos_time = dos_time;
    if (method != MAKER_METHOD_BEST) {
        m.method = static_cast<uint8_t>(method);
        if (on_method != nullptr)
            on_method(method, 1, 1, ctx);
        pack_with(method, data, &m.packed);
        return m;
    }
    // Every method, smallest output wins; the order makes ties go to the
    // simpler method. Empty files are stored.
    m.method = METHOD_STORED;
    m.packed = data;
    if (data.empty())
        return m;
    for (unsigned i = 0; i < BEST_CANDIDATE_COUNT; i++) {
        int candidate = BEST_CANDIDATES[i];
        if (on_method != nullptr)
            on_method(candidate, i + 1, BEST_CANDIDATE_COUNT, ctx);
        byte_vec out;
        if (encode_method(candidate, data, &out) && !out.empty() && out.size() < m.packed.size()) {
            m.method = static_cast<uint8_t>(candidate);
            m.packed.swap(out);
        }
    }
    return m;
}

static void put16(byte_vec *v, uint16_t x)
{
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}

static void put32(byte_vec *v, uint32_t x)
{
    put16(v, static_cast<uint16_t>(x));
    put16(v, static_cast<uint16_t>(x >> 16));
}

void append_member(byte_vec *archive, const member_record &m)
{
    archive->push_back(ARC_MARKER);
    archive->push_back(m.method);
    char name[ARC_NAME_LEN] = {};
    memcpy(name, m.name.data(), m.name.size() < ARC_NAME_MAX ? m.name.size() : ARC_NAME_MAX);
    archive->insert(archive->end(), name, name + ARC_NAME_LEN);
    put32(archive, static_cast<uint32_t>(m.packed.size()));
    put16(archive, m.dos_date);
    put16(archive, m.dos_time);
    put16(archive, m.crc);
    if (m.method != METHOD_STORED_OLD)
        put32(archive, m.unpacked_size);
    archive->insert(archive->end(), m.packed.begin(), m.packed.end());
}

void append_end(byte_vec *archive)
{
    archive->push_back(ARC_MARKER);
    archive->push_back(METHOD_END);
}

void dos_datetime(int64_t unix_time, uint16_t *dos_date, uint16_t *dos_time)
{
    time_t t = static_cast<time_t>(unix_time);
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        *dos_date = (1 << 5) | 1; // 1980-01-01 00:00:00, the earliest there is
        *dos_time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        *dos_date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *dos_time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *dos_date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

long find_patch_area(const byte_vec &stub)
{
    long found = -1;
    if (stub.size() < PATCH_AREA_LEN)
        return -1;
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
    for (unsigned i = 0; i < 4; i++)
        p[PATCH_OFFSET_AT + i] = static_cast<uint8_t>(archive_offset >> (8 * i));
    memset(p + PATCH_NAME_AT, 0, PATCH_NAME_LEN);
    memcpy(p + PATCH_NAME_AT, self_name.data(),
           self_name.size() < PATCH_NAME_MAX ? self_name.size() : PATCH_NAME_MAX);
}
