/*
 * Builds archive images and self-extracting files as byte vectors. Each member becomes a header
 * followed by its data, in the order given, with an optional end marker; a self-extractor is a
 * copy of a stub with its patch area filled in and the archive directly behind it. The checks here
 * record a test failure but let the run go on, so the code after them copes with the bad value.
 */
#include "tests/support/archive_build.h"

#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "maker/pack.h"
#include "tests/support/stub_patch.h"

namespace harness {

member stored(const std::string &name, std::string_view content, uint8_t method)
{
    member m;
    m.name = name;
    m.method = method;
    m.data = to_bytes(content);
    return m;
}

bytes header_bytes(const member &m)
{
    bytes h(ARC_HEADER_LEN, 0);
    h[ARC_MARKER_AT] = ARC_MARKER;
    h[ARC_METHOD_AT] = m.method;
    EXPECT_LE(m.name.size(), NAME_FIELD) << "member name field holds 13 bytes";
    // The length is clamped because the check above doesn't stop the run; the zero-filled header
    // pads a shorter name with NULs.
    memcpy(&h[ARC_NAME_AT], m.name.data(), std::min<size_t>(m.name.size(), NAME_FIELD));
    put_le32(&h[ARC_PACKED_AT], m.packed_size.value_or(static_cast<uint32_t>(m.data.size())));
    put_le16(&h[ARC_DATE_AT], m.date);
    put_le16(&h[ARC_TIME_AT], m.time);
    // The default covers the packed bytes, which matches the contents only when the method stores
    // them unchanged.
    put_le16(&h[ARC_CRC_AT], m.crc.value_or(crc_of(m.data)));
    // Method 1's header ends before the unpacked size.
    if (m.method == METHOD_STORED_OLD)
        h.resize(ARC_HEADER_OLD_LEN);
    else
        put_le32(&h[ARC_UNPACKED_AT], m.unpacked_size.value_or(static_cast<uint32_t>(m.data.size())));
    return h;
}

void append(bytes *archive, const member &m)
{
    bytes h = header_bytes(m);
    archive->insert(archive->end(), h.begin(), h.end());
    archive->insert(archive->end(), m.data.begin(), m.data.end());
}

void append_end(bytes *archive)
{
    archive->push_back(ARC_MARKER);
    archive->push_back(METHOD_END);
}

bytes archive_of(const std::vector<member> &members, bool end_marker)
{
    bytes a;
    for (const member &m : members)
        append(&a, m);
    if (end_marker)
        append_end(&a);
    return a;
}

long patch_area_at(const bytes &stub)
{
    long at = find_patch_area(stub);
    EXPECT_GE(at, 0) << "the patch area's marker must occur exactly once in the stub";
    return at;
}

bytes patched(const bytes &stub, uint32_t archive_offset, std::string_view self_name)
{
    bytes out = stub;
    long at = patch_area_at(stub);
    // The failure is already recorded, so the copy goes back unpatched rather than being written
    // at a negative offset.
    if (at < 0)
        return out;
    EXPECT_LE(self_name.size(), NAME_FIELD);
    write_patch_fields(out.data() + at, archive_offset, self_name);
    return out;
}

bytes self_extractor(const bytes &archive, std::string_view self_name, const std::string &program)
{
    const bytes &stub = stub_image(program);
    // Patching overwrites bytes in place and keeps the length, so the unpatched stub's size is
    // also the archive's offset.
    bytes out = patched(stub, static_cast<uint32_t>(stub.size()), self_name);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

member cut_short_method10_member()
{
    member m;
    m.name = "CUT.BIN";
    m.method = METHOD_ALZW;
    m.data = {0x82, 0x08};
    // Set explicitly, since header_bytes would otherwise write the true size, 2.
    m.packed_size = 0x7FFFFFFF;
    return m;
}

} // namespace harness
