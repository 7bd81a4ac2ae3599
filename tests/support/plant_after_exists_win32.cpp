// The local race of tests/support/plant_after_exists.cpp for the Windows
// stub's test build (sfxstub_plant.exe, under Wine): the link wraps the
// existence test (-Wl,--wrap=plat_exists), and right after the first test
// that finds a name free this plants an entry there.
//
//   SFX_TEST_PLANT   "file" (a file of its own) or "hardlink:NAME" (another
//                    name for the file NAME in the run's directory); unset:
//                    nothing
// No C runtime here, as in the stub: the environment and the files through
// KERNEL32 alone.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/platform.h"

extern "C" {
bool __real_plat_exists(const char *name);
bool __wrap_plat_exists(const char *name);
}

namespace {

constexpr unsigned UNITS = 512;
constexpr wchar_t HARDLINK[] = L"hardlink:";
constexpr unsigned HARDLINK_LEN = 9;

bool planted;

bool starts_with(const wchar_t *s, const wchar_t *prefix, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        if (s[i] != prefix[i])
            return false;
    return true;
}

// The names the tests plant at are ASCII.
void plant(const wchar_t *kind, const char *name)
{
    wchar_t w[UNITS];
    unsigned i = 0;
    for (; name[i] != '\0' && i + 1 < UNITS; i++)
        w[i] = static_cast<unsigned char>(name[i]);
    w[i] = L'\0';
    if (starts_with(kind, L"file", 5)) {
        HANDLE h = CreateFileW(w, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(h, "planted\n", 8, &put, nullptr);
            CloseHandle(h);
        }
    } else if (starts_with(kind, HARDLINK, HARDLINK_LEN)) {
        CreateHardLinkW(w, kind + HARDLINK_LEN, nullptr);
    }
}

} // namespace

bool __wrap_plat_exists(const char *name)
{
    bool exists = __real_plat_exists(name);
    wchar_t kind[UNITS];
    if (!exists && !planted && GetEnvironmentVariableW(L"SFX_TEST_PLANT", kind, UNITS) - 1 < UNITS - 1) {
        planted = true;
        plant(kind, name);
    }
    return exists;
}
