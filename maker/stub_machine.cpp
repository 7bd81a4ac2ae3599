#include "maker/stub_machine.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "common/format.h"
#include "maker/dos_exe.h"

namespace {

constexpr size_t HEAD_LEN = 64; // an ELF header of either class, a DOS header with its 0x3C field

const uint8_t ELF_MAGIC[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t ELF_CLASS_AT = 4, ELF_DATA_AT = 5, ELF_MACHINE_AT = 18;
constexpr uint8_t ELF_CLASS_64 = 2, ELF_DATA_BIG = 2;
// e_flags, behind the entry point and the two table offsets of the class's width.
constexpr size_t ELF32_FLAGS_AT = 36, ELF64_FLAGS_AT = 48;

constexpr size_t PE_MACHINE_AT = 4; // behind the signature
constexpr size_t PE_PROBE_LEN = 6;

// The n-byte field at p, in the byte order big tells.
uint32_t field_of(const uint8_t *p, size_t n, bool big)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++)
        v |= static_cast<uint32_t>(p[big ? n - 1 - i : i]) << (8 * i);
    return v;
}

std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

} // namespace

stub_machine stub_machine_of(const std::string &path)
{
    stub_machine m;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return m;
    uint8_t head[HEAD_LEN] = {};
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    if (n > ELF_DATA_AT && std::equal(ELF_MAGIC, ELF_MAGIC + 4, head)) {
        const bool big = head[ELF_DATA_AT] == ELF_DATA_BIG;
        const size_t flags_at = head[ELF_CLASS_AT] == ELF_CLASS_64 ? ELF64_FLAGS_AT : ELF32_FLAGS_AT;
        if (n >= flags_at + 4)
            m.signature = "elf " + hex(head[ELF_CLASS_AT]) + " " + hex(head[ELF_DATA_AT]) + " "
                          + hex(field_of(head + ELF_MACHINE_AT, 2, big)) + " "
                          + hex(field_of(head + flags_at, 4, big));
    } else if (n >= sizeof MZ_SIGNATURE
               && std::equal(MZ_SIGNATURE, MZ_SIGNATURE + sizeof MZ_SIGNATURE, head)) {
        // A DOS program, unless its header leads on to a Windows one.
        m.signature = "dos";
        m.dos = true;
        uint8_t pe[PE_PROBE_LEN];
        if (n >= MZ_NEW_HEADER_AT + MZ_NEW_HEADER_LEN
            && pread(fd, pe, sizeof pe, le32(head + MZ_NEW_HEADER_AT)) == static_cast<ssize_t>(sizeof pe)
            && std::equal(PE_SIGNATURE, PE_SIGNATURE + sizeof PE_SIGNATURE, pe)) {
            m.signature = "pe " + hex(field_of(pe + PE_MACHINE_AT, 2, false));
            m.windows = true;
            m.dos = false;
        }
    }
    close(fd);
    return m;
}

const stub_target *installed_target_of(const stub_machine &m)
{
    if (m.signature.empty())
        return nullptr;
    for (const installed_stub &s : installed_stubs())
        if (stub_machine_of(s.path).signature == m.signature)
            return s.target;
    return nullptr;
}
