#include "maker/dos_exe.h"

#include "common/format.h"
#include "maker/cli.h"
#include "platform/posix_host.h"

namespace {

// A Windows program begins with a DOS header too, whose length covers only
// the little DOS program that says it needs Windows. Its own header, at the
// offset the DOS header gives, starts "PE\0\0".
bool is_newer_executable(plat_handle h, plat_pos length, const uint8_t *head)
{
    plat_pos at = le32(head + MZ_NEW_HEADER_AT);
    uint8_t sig[sizeof PE_SIGNATURE];
    if (at < MZ_HEADER_MIN_LEN || at > length - static_cast<plat_pos>(sizeof sig))
        return false;
    if (posix_read_at(h, at, sig, sizeof sig) != sizeof sig)
        return false;
    for (size_t i = 0; i < sizeof sig; i++)
        if (sig[i] != PE_SIGNATURE[i])
            return false;
    return true;
}

// What an archive's first header must look like: the end marker, or a
// member header whole in the file. The stub takes any byte 0x1A as a
// header; here nothing but the declared length marks the archive, so a
// cut header counts as no archive at all.
bool archive_begins_at(plat_handle h, plat_pos at, plat_pos length)
{
    uint8_t two[2];
    if (posix_read_at(h, at, two, sizeof two) != sizeof two || two[0] != ARC_MARKER)
        return false;
    if (two[1] == METHOD_END)
        return true;
    unsigned need = arc_header_len(two[1]);
    return length - at >= static_cast<plat_pos>(need);
}

std::string decimal(int64_t n)
{
    return std::to_string(n);
}

} // namespace

int64_t dos_declared_length(uint16_t last_page_bytes, uint16_t pages)
{
    if (pages == 0 || last_page_bytes > MZ_PAGE_LEN)
        return -1;
    if (last_page_bytes == 0)
        return static_cast<int64_t>(pages) * MZ_PAGE_LEN;
    return static_cast<int64_t>(pages - 1) * MZ_PAGE_LEN + last_page_bytes;
}

dos_exe_probe dos_exe_find_archive(plat_handle h, plat_pos length)
{
    dos_exe_probe p;
    uint8_t head[MZ_NEW_HEADER_AT + MZ_NEW_HEADER_LEN] = {};
    size_t n = posix_read_at(h, 0, head, sizeof head);
    if (n < sizeof MZ_SIGNATURE || head[0] != MZ_SIGNATURE[0] || head[1] != MZ_SIGNATURE[1])
        return p;
    if (n == sizeof head && is_newer_executable(h, length, head))
        return p;
    p.is_dos = true;
    if (n < MZ_HEADER_MIN_LEN) {
        p.usable = failure("a DOS executable whose header is cut short at " + decimal(length) + " bytes");
        return p;
    }
    uint16_t last = le16(head + MZ_LAST_PAGE_AT), pages = le16(head + MZ_PAGES_AT);
    int64_t declared = dos_declared_length(last, pages);
    if (declared < 0) {
        p.usable = failure("a DOS executable whose header declares no length: " + plural(pages, "page", "pages")
                           + ", " + plural(last, "byte", "bytes") + " in the last");
        return p;
    }
    int64_t header_len = static_cast<int64_t>(le16(head + MZ_HEADER_PARAS_AT)) * MZ_PARAGRAPH_LEN;
    if (declared < header_len || declared < MZ_HEADER_MIN_LEN) {
        p.usable = failure("a DOS executable whose header declares a length of " + decimal(declared)
                           + " bytes, shorter than the header itself");
        return p;
    }
    if (declared > length) {
        p.usable = failure("a DOS executable whose header declares a length of " + decimal(declared)
                           + " bytes, beyond its end at " + decimal(length) + "; truncated?");
        return p;
    }
    if (declared == length) {
        p.usable = failure("a DOS executable with nothing behind the " + decimal(declared)
                           + " bytes its header declares: no archive");
        return p;
    }
    if (!archive_begins_at(h, declared, length)) {
        p.usable = failure("a DOS executable, but neither a member header nor the end marker stands at "
                           "offset " + decimal(declared) + ", the length its header declares");
        return p;
    }
    p.archive_at = declared;
    return p;
}
