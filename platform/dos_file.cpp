// Files, for the DOS stub (platform/dos_sys.h): handles are DOS file
// handles, positions DOS's 32-bit ones.
//
// The own file is recognised by its canonical full name (INT 21h AH=60h,
// which resolves SUBST, JOIN and relative paths) against that of the path
// the program was started from, which DOS 3 and later put behind the
// environment's strings. The archive's canonical name is also what
// plat_create checks, so that the file being read is never emptied.
#include "common/platform.h"
#include "platform/dos_names.h"
#include "platform/dos_sys.h"

using namespace dos;

namespace {

// Directory entry attributes that a member's file must not have: it is
// asked about and then left as it is.
constexpr uint16_t ATTR_READ_ONLY = 0x01;
constexpr uint16_t ATTR_HIDDEN = 0x02;
constexpr uint16_t ATTR_SYSTEM = 0x04;
constexpr uint16_t ATTR_VOLUME = 0x08;
constexpr uint16_t ATTR_DIRECTORY = 0x10;
constexpr uint16_t ATTR_KEEP_OUT = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME | ATTR_DIRECTORY;

constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t ENV_SEARCH_LIMIT = 0x7FF0; // the environment is at most 32 KB
constexpr uint8_t SEEK_FROM_START = 0, SEEK_FROM_HERE = 1, SEEK_FROM_END = 2;
constexpr plat_pos DOS_POS_MAX = 0xFFFFFFFFll;
constexpr uint32_t DOS_IO_MAX = 0xFFFF;

// The canonical full name of a name (DOS 3+); false when DOS gives none.
bool truename(const char *name, char out[PATH_ROOM])
{
    regs r{fn(0x60), 0, 0, 0, near(name), near(out)};
    return !int21(r);
}

bool same_text(const char *a, const char *b)
{
    for (; *a != '\0' || *b != '\0'; a++, b++)
        if (*a != *b)
            return false;
    return true;
}

// The running program's path: behind the environment's strings, an empty
// one and a count word. False when DOS put none there (before DOS 3).
bool own_path(char out[PATH_ROOM])
{
    const uint16_t env = far_word(dos_psp_seg, PSP_ENVIRONMENT);
    if (env == 0)
        return false;
    uint16_t off = 0;
    while (far_byte(env, off) != 0 || far_byte(env, static_cast<uint16_t>(off + 1)) != 0)
        if (++off > ENV_SEARCH_LIMIT)
            return false;
    off = static_cast<uint16_t>(off + 2);
    if (far_word(env, off) == 0)
        return false;
    off = static_cast<uint16_t>(off + 2);
    unsigned n = 0;
    for (; n + 1 < PATH_ROOM; n++) {
        out[n] = static_cast<char>(far_byte(env, static_cast<uint16_t>(off + n)));
        if (out[n] == '\0')
            break;
    }
    out[n] = '\0';
    return n != 0;
}

// The canonical name of the file plat_open_read opened last: the own file,
// the only one the stub opens for reading.
char opened_name[PATH_ROOM];
bool opened_known;

plat_pos lseek(plat_handle h, uint8_t whence, uint32_t off)
{
    regs r{fn(0x42, whence), static_cast<uint16_t>(h), static_cast<uint16_t>(off >> 16),
           static_cast<uint16_t>(off), 0, 0};
    if (int21(r))
        return -1;
    return static_cast<plat_pos>(static_cast<uint32_t>(r.dx) << 16 | r.ax);
}

uint16_t io_count(uint32_t n)
{
    return static_cast<uint16_t>(n > DOS_IO_MAX ? DOS_IO_MAX : n);
}

} // namespace

extern "C" {

plat_handle plat_open_read(const char *name)
{
    regs r{fn(0x3D, 0x00), 0, 0, near(name), 0, 0}; // read only, compatibility mode
    if (int21(r))
        return PLAT_NO_FILE;
    opened_known = truename(name, opened_name);
    return r.ax;
}

bool plat_name_allowed(const char *name, unsigned len)
{
    return dos_name_allowed(name, len);
}

bool plat_is_own_file(plat_handle)
{
    char own[PATH_ROOM], canon[PATH_ROOM];
    if (!opened_known || !own_path(own) || !truename(own, canon))
        return true; // cannot tell: as if the check were not there
    return same_text(canon, opened_name);
}

bool plat_exists(const char *name)
{
    regs r{fn(0x43, 0x00), 0, 0, near(name), 0, 0}; // any directory entry has attributes
    return !int21(r);
}

plat_handle plat_create(const char *name, plat_handle protect, bool replace)
{
    if (!replace) {
        // No question was asked: only a new file may come of it, and an
        // entry that appeared since the existence test stays as it is.
        regs n{fn(0x5B), 0, 0, near(name), 0, 0}; // create new, normal attribute
        if (int21(n))
            return PLAT_NO_FILE;
        return n.ax;
    }
    regs a{fn(0x43, 0x00), 0, 0, near(name), 0, 0};
    if (!int21(a) && (a.cx & ATTR_KEEP_OUT) != 0)
        return PLAT_NO_FILE;
    char canon[PATH_ROOM];
    if (protect != PLAT_NO_FILE && opened_known && truename(name, canon) && same_text(canon, opened_name))
        return PLAT_NO_FILE; // the archive being read
    regs r{fn(0x3C), 0, 0, near(name), 0, 0}; // create or empty, normal attribute
    if (int21(r))
        return PLAT_NO_FILE;
    return r.ax;
}

uint32_t plat_read(plat_handle h, void *buf, uint32_t n)
{
    regs r{fn(0x3F), static_cast<uint16_t>(h), io_count(n), near(buf), 0, 0};
    if (n == 0 || int21(r))
        return 0;
    return r.ax;
}

uint32_t plat_write(plat_handle h, const void *buf, uint32_t n)
{
    // A write of 0 bytes would cut the file at the position.
    if (n == 0)
        return 0;
    regs r{fn(0x40), static_cast<uint16_t>(h), io_count(n), near(buf), 0, 0};
    if (int21(r))
        return 0;
    return r.ax;
}

plat_pos plat_tell(plat_handle h)
{
    return lseek(h, SEEK_FROM_HERE, 0);
}

plat_pos plat_seek(plat_handle h, plat_pos d)
{
    // A target beyond DOS's positions (a packed size near 2^32 carried the
    // walk past the end) stands at the largest, past the end of any file,
    // and the walk ends there.
    plat_pos target = plat_tell(h) + d;
    if (target < 0)
        target = 0;
    if (target > DOS_POS_MAX)
        target = DOS_POS_MAX;
    return lseek(h, SEEK_FROM_START, static_cast<uint32_t>(target));
}

plat_pos plat_length(plat_handle h)
{
    const plat_pos at = plat_tell(h);
    const plat_pos len = lseek(h, SEEK_FROM_END, 0);
    lseek(h, SEEK_FROM_START, static_cast<uint32_t>(at));
    return len;
}

void plat_set_dos_time(plat_handle h, uint16_t dos_date, uint16_t dos_time)
{
    // DOS keeps local time in these very words.
    regs r{fn(0x57, 0x01), static_cast<uint16_t>(h), dos_time, dos_date, 0, 0};
    int21(r);
}

void plat_close(plat_handle h)
{
    regs r{fn(0x3E), static_cast<uint16_t>(h), 0, 0, 0, 0};
    int21(r);
}

} // extern "C"
