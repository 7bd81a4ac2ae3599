// The whole run: arbitrary archive bytes behind a stand-in stub, extracted
// into the in-memory platform, overwrite questions answered from the input.
//
// Input: free memory (and allocation failures), the stub's length and where
// the patch area says the archive starts, disk room, which files exist
// before the run, the keys typed, then the archive.
//
// What must hold after every run, whatever the bytes:
//  - the run ended through the one exit, with status 1;
//  - the only handles still open are the archive's and, when a write failed,
//    the member being written; every other file created was closed;
//  - no file changed but a member's: the self-extracting file, read-only
//    files and directories are untouched, an existing file changed only
//    after its question was answered "Y", every file written has a plain
//    name and was announced, and every file written is dated except the one
//    a failed write cut short.
#include <map>

#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/patch_area.h"
#include "driver/stub.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/stub_patch.h"

using namespace fuzz;

namespace {

constexpr const char *SELF = "SELF.EXE";
constexpr const char *MISSING_SELF = "GONE.EXE";
constexpr int64_t PHANTOM_MAX = 4096;
constexpr uint8_t STUB_FILL = 'S';

const uint32_t FREE_MEMORY[] = {2002, 2004, 2010, 2026, 2030, 2060, 2200, 4000,
                                10000, 131999, 132000, 1u << 20, 2001, 0, 2003, 2100};

struct existing {
    const char *name;
    bool read_only;
    bool regular;
};
// Files that may be there before the run. Member names in the seeds use
// them, so that questions come up from the start.
const existing EXISTING[] = {
    {"A", false, true},      {"B.TXT", false, true}, {"C", false, true},
    {"RO.TXT", true, true},  {"DIR", false, false},  {"D.DAT", false, true},
    {"E", false, true},      {"LONGNAME.EXT", false, true},
};

// A method-10 member whose packed size lies far beyond the file makes the
// decoder run on all-ones bits until the size is used up. That is how the
// format is read, but it costs time in proportion to the size, so such
// sizes are brought back to a few thousand bytes past the end of the file.
// They stay past the end, so the walk ends after that member as before.
void limit_phantom_sizes(bytes *file, uint32_t offset)
{
    const int64_t len = static_cast<int64_t>(file->size());
    int64_t pos = offset;
    while (pos < len) {
        uint8_t *h = file->data() + pos;
        const int64_t left = len - pos;
        if (left < 2 || h[0] != ARC_MARKER || h[1] == METHOD_END)
            return;
        const int64_t hlen = h[1] == METHOD_STORED_OLD ? ARC_HEADER_OLD_LEN : ARC_HEADER_LEN;
        if (left < hlen)
            return;
        uint32_t ps = le32(h + ARC_PACKED_AT);
        const int64_t room = left - hlen;
        if (h[1] == METHOD_ALZW && static_cast<int32_t>(ps) > 0 && ps > room + PHANTOM_MAX) {
            ps = static_cast<uint32_t>(room + ps % (PHANTOM_MAX + 1));
            for (int i = 0; i < 4; i++)
                h[ARC_PACKED_AT + i] = static_cast<uint8_t>(ps >> (8 * i));
        }
        pos += hlen + static_cast<int64_t>(ps);
    }
}

bool contains(const std::string &s, const std::string &part)
{
    return s.find(part) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size};
    const uint8_t mem_sel = in.byte();
    const uint8_t layout = in.byte();
    const uint8_t room = in.byte();
    const uint8_t present = in.byte();
    const uint8_t key_count = in.byte() & 15;
    std::string keys;
    for (unsigned i = 0; i < key_count; i++)
        keys.push_back(static_cast<char>(in.byte()));
    const bytes archive = in.rest();

    reset_program_state();
    fake.free_memory = FREE_MEMORY[mem_sel & 15];
    if (mem_sel & 0x80)
        fake.alloc_fail_after = (mem_sel >> 4) & 1;
    fake.keys = keys;
    fake.disk_room = room == 0 ? 1 << 16 : room * 61;

    const uint32_t stub_len = layout & 63;
    bytes file(stub_len, STUB_FILL);
    file.insert(file.end(), archive.begin(), archive.end());
    uint32_t offset = stub_len;
    if (layout & 64)
        offset = static_cast<uint32_t>(file.size()) + (layout & 7); // at or past the end
    limit_phantom_sizes(&file, offset);
    const bool self_there = !(layout & 128) || (present & 1);
    const char *self_name = self_there ? SELF : MISSING_SELF;
    fake.files[SELF].data = file;
    for (unsigned i = 0; i < 8; i++) {
        if (!(present & (1u << i)))
            continue;
        fake_file &f = fake.files[EXISTING[i].name];
        f.data = {'o', 'l', 'd', static_cast<uint8_t>('0' + i)};
        f.read_only = EXISTING[i].read_only;
        f.regular = EXISTING[i].regular;
    }
    set_patch(offset, self_name);
    const std::map<std::string, fake_file> before = fake.files;

    const int status = fake_run(stub_run);
    const std::string &con = fake.console;

    FUZZ_CHECK(status == 1, status);
    const bool no_buffers = con == "\nunable to allocate buffers\n";
    const bool not_opened = con == std::string("Could not open ") + self_name
                                       + "\nThis file runs only under the name " + self_name
                                       + ", from the directory that holds it.\n";
    const bool started = con.compare(0, 22, "Extracting files from ") == 0;
    FUZZ_CHECK(no_buffers || not_opened || started);
    FUZZ_CHECK(!not_opened || !self_there);
    const bool disk_full = ends_with(con, DISK_FULL);

    // Handles: the archive's stays open to the end (the process exit closes
    // it); a member's is closed before the next one unless a write failed.
    const int self_open = started ? 1 : 0;
    const int member_open = disk_full ? 1 : 0;
    FUZZ_CHECK(fake.open_handles == self_open + member_open, fake.open_handles, disk_full);
    FUZZ_CHECK(fake.counts.opens == static_cast<unsigned>(self_open), fake.counts.opens);
    FUZZ_CHECK(fake.counts.creates == fake.counts.closes + member_open, fake.counts.creates,
               fake.counts.closes);
    if (started)
        FUZZ_CHECK(arc_in.handle != PLAT_NO_FILE);

    unsigned undated = 0;
    for (const auto &[name, f] : fake.files) {
        auto was = before.find(name);
        const bool changed = was == before.end() || was->second.data != f.data
            || was->second.dated != f.dated || was->second.dos_date != f.dos_date
            || was->second.dos_time != f.dos_time;
        if (!changed)
            continue;
        FUZZ_CHECK(name != SELF);
        FUZZ_CHECK(plain_file_name(name.c_str(), static_cast<unsigned>(name.size())));
        FUZZ_CHECK(name.size() <= ARC_NAME_MAX, static_cast<long long>(name.size()));
        FUZZ_CHECK(contains(con, "Extracting " + name + " - "));
        if (was != before.end()) {
            FUZZ_CHECK(was->second.regular && !was->second.read_only);
            const std::string q = name + " exists.  Overwrite it? ";
            FUZZ_CHECK(contains(con, q + "Y\n") || contains(con, q + "y\n"));
        }
        if (!f.dated)
            undated++;
    }
    FUZZ_CHECK(undated <= static_cast<unsigned>(member_open), undated);
    for (const auto &[name, f] : before)
        FUZZ_CHECK(fake.files.count(name) == 1); // nothing is ever removed
    return 0;
}
