// File handles over the Win32 API, for the Windows stub.
//
// Member names are code page 437 bytes, as DOS stored them. They are turned
// into UTF-16 through that code page and opened with the system's Unicode
// calls, so that a name with é or ü becomes the file DOS would have shown,
// whatever ANSI or OEM code page the system runs with. Every name is
// relative: the driver has refused names with a drive or directory part,
// and plat_name_allowed those the Win32 name rules would turn into
// something else. They are opened through ntdll (a system DLL), relative to
// a handle of the run's directory, which the Win32 calls cannot do.
//
// A plat_handle holds the HANDLE's value; kernel handles are 32-bit values
// on 64-bit Windows, so the round trip through int is exact.
#include "common/format.h"
#include "common/platform.h"
#include "platform/calendar.h"
#include "platform/win32_console.h"
#include "platform/win32_cp437.h"
#include "platform/win32_names.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

// ntdll's directory listing, which winternl.h leaves out.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc, PVOID apc_context,
                                               PIO_STATUS_BLOCK io, PVOID info, ULONG length,
                                               FILE_INFORMATION_CLASS info_class, BOOLEAN single_entry,
                                               PUNICODE_STRING mask, BOOLEAN restart);

namespace {

// A member name has at most 12 bytes; anything longer is no name of ours.
constexpr unsigned NAME_UNITS = 16;
// Long enough for any path GetModuleFileNameW can give (the limit of the
// extended-length form).
constexpr DWORD MODULE_PATH_UNITS = 32768;

// Seconds from 1601-01-01 (where FILETIME counts from) to 1970-01-01, and
// FILETIME's 100 ns steps in a second.
constexpr int64_t FILETIME_EPOCH_OFFSET = 11644473600;
constexpr uint64_t FILETIME_TICKS_PER_SECOND = 10000000;

constexpr wchar_t EXTENDED_PREFIX[] = L"\\\\?\\";
constexpr unsigned EXTENDED_PREFIX_LEN = 4;

constexpr NTSTATUS NT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One entry of FileNamesInformation: the fixed part and a long name (at
// most 255 units) with room to spare.
constexpr unsigned NAME_ENTRY_BYTES = 12 + 2 * 256 + 4;
// The one bit between the upper and lower case of a Latin letter, in
// ASCII and in Latin-1 alike.
constexpr wchar_t CASE_BIT = 0x20;

wchar_t module_path[MODULE_PATH_UNITS];

struct names_entry {
    ULONG next, index, name_bytes;
    wchar_t name[(NAME_ENTRY_BYTES - 12) / 2];
};

HANDLE to_win(plat_handle h)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}

plat_handle from_win(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? PLAT_NO_FILE
                                     : static_cast<plat_handle>(reinterpret_cast<intptr_t>(h));
}

// The one name handed to ntdll at a time, UTF-16, matched without regard to
// case as the Win32 calls match names, relative to the directory the run
// started in. That directory is held open from the first file call to the
// end (nt_attr keeps its handle): every member is looked for and created
// relative to it, never by a path looked up again, so that renaming the
// directory and putting a link in its place sends nothing elsewhere.
// Without FILE_SHARE_DELETE no Windows program can rename it meanwhile
// either. plat_open_read fills in both: the image has no initialised data
// (platform/win32_stub.ld).
wchar_t nt_units[NAME_UNITS];
UNICODE_STRING nt_name;
OBJECT_ATTRIBUTES nt_attr;
IO_STATUS_BLOCK nt_io;
NTSTATUS nt_status;

// The name into nt_name; false when it is empty or does not fit.
bool wide_name(const char *name)
{
    unsigned i = 0;
    for (; name[i] != '\0'; i++) {
        if (i + 1 >= NAME_UNITS)
            return false;
        nt_units[i] = cp437_to_wide(static_cast<uint8_t>(name[i]));
    }
    nt_name.Length = static_cast<USHORT>(2 * i);
    return i > 0;
}

// Opens (or makes) nt_name in the run's directory, synchronous: the handle,
// or INVALID_HANDLE_VALUE with nt_status telling why.
HANDLE nt_open(ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options)
{
    HANDLE h;
    nt_status = NtCreateFile(&h, access | SYNCHRONIZE, &nt_attr, &nt_io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                             disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    return NT_SUCCESS(nt_status) ? h : INVALID_HANDLE_VALUE;
}

// True when the directory entry that nt_name reaches bears that name
// itself, not only as its 8.3 alias (LONG~LMQ.TXT for longfilename.txt):
// the question named one file, and another must not be overwritten. The
// listing matches the name against both and gives the long one. Case is let
// go as the file system lets it go, by ignoring the bit that tells a Latin
// letter's cases apart in every character: an alias still differs from its
// long name elsewhere (its '~' is no '^').
bool entry_named()
{
    const USHORT bytes = nt_name.Length;
    nt_name.Length = 0; // the run's directory itself, as a handle of its own
    HANDLE d = nt_open(FILE_LIST_DIRECTORY, SHARE_ALL, FILE_OPEN, FILE_DIRECTORY_FILE);
    nt_name.Length = bytes;
    if (d == INVALID_HANDLE_VALUE)
        return false;
    names_entry e;
    NTSTATUS st = NtQueryDirectoryFile(d, nullptr, nullptr, nullptr, &nt_io, &e, sizeof e,
                                       FileNamesInformation, TRUE, &nt_name, TRUE);
    CloseHandle(d);
    if (st != 0 || e.name_bytes != bytes)
        return false;
    for (unsigned i = 0; i < bytes / 2u; i++)
        if ((e.name[i] ^ nt_units[i]) & ~CASE_BIT)
            return false;
    return true;
}

bool file_id(HANDLE h, BY_HANDLE_FILE_INFORMATION *fi)
{
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, fi) != 0;
}

// Volume serial number and file index: one file, whatever name or hard
// link it was reached by.
bool same_id(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber
        && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool plat_is_own_file(plat_handle own)
{
    // Compared with the module's own path by volume serial number and file
    // index, so that the file is recognised under any name, hard links
    // included, and a copy elsewhere is not.
    //
    // A path on a drive is opened in its extended-length form, so that a
    // program in a folder deeper than the classic path limit still finds
    // itself; the module's path is already absolute and normalised.
    HANDLE h = to_win(own);
    wchar_t *path = module_path + EXTENDED_PREFIX_LEN;
    DWORD n = GetModuleFileNameW(nullptr, path, MODULE_PATH_UNITS - EXTENDED_PREFIX_LEN);
    if (n == 0 || n >= MODULE_PATH_UNITS - EXTENDED_PREFIX_LEN)
        return false;
    if (n >= 3 && path[1] == L':' && path[2] == L'\\') {
        for (unsigned i = 0; i < EXTENDED_PREFIX_LEN; i++)
            module_path[i] = EXTENDED_PREFIX[i];
        path = module_path;
    }
    HANDLE self = CreateFileW(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = file_id(self, &a) && file_id(h, &b) && same_id(a, b);
    if (self != INVALID_HANDLE_VALUE)
        CloseHandle(self);
    return same;
}

bool plat_name_allowed(const char *name, unsigned len)
{
    return win32_name_allowed(name, len);
}

plat_handle plat_open_read(const char *name)
{
    // The stub's first file call, made once: the run's directory is taken
    // here, before anything of it is looked at.
    HANDLE run_dir = CreateFileW(L".", FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    nt_name.MaximumLength = sizeof nt_units;
    nt_name.Buffer = nt_units;
    InitializeObjectAttributes(&nt_attr, &nt_name, OBJ_CASE_INSENSITIVE, run_dir, nullptr);
    if (!wide_name(name))
        return PLAT_NO_FILE;
    return from_win(nt_open(GENERIC_READ, SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE));
}

bool plat_exists(const char *name)
{
    if (!wide_name(name))
        return false;
    // A link is looked at itself, and a directory counts too. Only "not
    // found" means there is no entry: one that cannot be opened (in use, no
    // access) still stands in the directory. (A plain name in an open
    // directory has no path to be missing.)
    HANDLE h = nt_open(FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    return nt_status != NT_NAME_NOT_FOUND;
}

plat_handle plat_create(const char *name, plat_handle protect, bool replace)
{
    // Opened without emptying, then judged on the handle itself, so that
    // nothing is emptied before every check has passed and nothing can be
    // swapped in between check and use. FILE_OPEN_REPARSE_POINT opens a
    // symbolic link or junction itself rather than what it points at, and it
    // is then refused; a directory is refused by the open itself.
    //
    // Without `replace` only FILE_CREATE runs: an entry that appeared since
    // the existence test makes it fail, untouched. With it an entry there
    // is opened as it is, and only a name gone since is created after all.
    // FILE_CREATE also tells a file this call made from one that was there:
    // only the latter can carry the read-only attribute, other names, or
    // the name asked for only as its 8.3 alias.
    if (!wide_name(name))
        return PLAT_NO_FILE;
    const ACCESS_MASK access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (replace) {
        h = nt_open(access, FILE_SHARE_READ, FILE_OPEN, options);
        if (h == INVALID_HANDLE_VALUE && nt_status != NT_NAME_NOT_FOUND)
            return PLAT_NO_FILE;
    }
    const bool created = h == INVALID_HANDLE_VALUE;
    if (created)
        h = nt_open(access, FILE_SHARE_READ, FILE_CREATE, options);
    if (h == INVALID_HANDLE_VALUE)
        return PLAT_NO_FILE;

    BY_HANDLE_FILE_INFORMATION fi, arc;
    const DWORD not_a_file =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    bool ok = GetFileType(h) == FILE_TYPE_DISK && file_id(h, &fi)
        && (fi.dwFileAttributes & not_a_file) == 0
        // Another name of the file may stand in another directory, and
        // writing through this one would change the file seen there too.
        && (created
            || ((fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 && fi.nNumberOfLinks <= 1 && entry_named()))
        // Emptying the archive we are reading would destroy it mid-walk.
        && !(protect != PLAT_NO_FILE && file_id(to_win(protect), &arc) && same_id(fi, arc))
        // A fresh handle stands at 0: this empties the file.
        && SetEndOfFile(h) != 0;
    if (!ok) {
        CloseHandle(h);
        return PLAT_NO_FILE;
    }
    return from_win(h);
}

uint32_t plat_read(plat_handle h, void *buf, uint32_t n)
{
    // A failed read is reported as end of input: every caller treats a short
    // count as "nothing more here".
    uint32_t got = 0;
    while (got < n) {
        DWORD r = 0;
        if (!ReadFile(to_win(h), static_cast<char *>(buf) + got, n - got, &r, nullptr) || r == 0)
            break;
        got += r;
    }
    return got;
}

DWORD win32_write_all(HANDLE h, const char *p, DWORD n)
{
    DWORD put = 0;
    while (put < n) {
        DWORD r = 0;
        if (!WriteFile(h, p + put, n - put, &r, nullptr) || r == 0)
            break;
        put += r;
    }
    return put;
}

uint32_t plat_write(plat_handle h, const void *buf, uint32_t n)
{
    return win32_write_all(to_win(h), static_cast<const char *>(buf), n);
}

plat_pos plat_seek(plat_handle h, plat_pos d)
{
    LARGE_INTEGER by, at;
    by.QuadPart = d;
    return SetFilePointerEx(to_win(h), by, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

plat_pos plat_tell(plat_handle h)
{
    return plat_seek(h, 0);
}

plat_pos plat_length(plat_handle h)
{
    // The handle's file information already carries the size: one import
    // fewer than GetFileSizeEx.
    BY_HANDLE_FILE_INFORMATION fi;
    if (!file_id(to_win(h), &fi))
        return 0;
    return static_cast<plat_pos>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
}

void plat_set_dos_time(plat_handle h, uint16_t dos_date, uint16_t dos_time)
{
    // The words are local wall-clock time. Fields out of their range (month 0
    // or 13..15, day 0, hour 24..31, minute 60..63, seconds 60..62) carry
    // into the next larger unit as the POSIX layer carries them:
    // month 13 of 1990 is January 1991, day 0 the last day of the month
    // before, hour 24 the next day's midnight. Counted in seconds and turned
    // into the fields of that wall-clock time by the system.
    const dos_fields f = dos_unpack(dos_date, dos_time);
    const int64_t seconds = (days_to_month(f.year, f.month - 1) + f.day - 1) * SECONDS_PER_DAY
        + f.hour * SECONDS_PER_HOUR + f.minute * SECONDS_PER_MINUTE + f.second;
    // FILETIME counts 100 ns steps from 1601-01-01, the day count here is
    // from 1970-01-01.
    const uint64_t ticks = static_cast<uint64_t>(seconds + FILETIME_EPOCH_OFFSET) * FILETIME_TICKS_PER_SECOND;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME local, utc;
    if (!FileTimeToSystemTime(&ft, &local))
        return;

    // The zone's rules for that year (summer time began and ended on other
    // days in other years), not today's; where the system keeps no rules by
    // year, the zone's current ones.
    TIME_ZONE_INFORMATION tz;
    bool converted = GetTimeZoneInformationForYear(local.wYear, nullptr, &tz)
        ? TzSpecificLocalTimeToSystemTime(&tz, &local, &utc) != 0
        : TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) != 0;
    if (converted && SystemTimeToFileTime(&utc, &ft))
        SetFileTime(to_win(h), nullptr, &ft, &ft);
}

void plat_close(plat_handle h)
{
    CloseHandle(to_win(h));
}
