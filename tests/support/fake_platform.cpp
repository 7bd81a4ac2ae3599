#include "tests/support/fake_platform.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

fake_state fake;

namespace {

struct open_file {
    std::string name;
    int64_t pos = 0;
    bool in_use = false;
};

std::vector<open_file> handles;

struct alloc_block {
    size_t size;
    void *p;
};
// Never destroyed: the blocks stay reachable through it until the process
// is gone, so a leak check that runs after static destructors at exit does
// not report the buffers the extractor by design never frees.
std::vector<alloc_block> &blocks = *new std::vector<alloc_block>;
size_t next_block;
jmp_buf *exit_to;
int exit_status;

open_file *get(plat_handle h)
{
    if (h < 0 || static_cast<size_t>(h) >= handles.size() || !handles[h].in_use)
        return nullptr;
    return &handles[h];
}

// Hands out the lowest free handle, starting at 0: the extractor must never
// take handle 0 for "no open file".
plat_handle new_handle(const std::string &name)
{
    size_t i = 0;
    while (i < handles.size() && handles[i].in_use)
        i++;
    if (i == handles.size())
        handles.emplace_back();
    handles[i].name = name;
    handles[i].pos = 0;
    handles[i].in_use = true;
    fake.open_handles++;
    return static_cast<plat_handle>(i);
}

} // namespace

void fake_reset()
{
    fake = fake_state();
    handles.clear();
    next_block = 0;
}

int fake_run(const std::function<void()> &fn)
{
    jmp_buf here;
    jmp_buf *outer = exit_to;
    exit_to = &here;
    int status = -1;
    if (setjmp(here) == 0)
        fn();
    else
        status = exit_status;
    exit_to = outer;
    return status;
}

plat_handle fake_open(const std::string &name)
{
    return plat_open_read(name.c_str());
}

void plat_init() {}

plat_handle plat_open_read(const char *name)
{
    auto it = fake.files.find(name);
    if (it == fake.files.end() || !it->second.regular)
        return PLAT_NO_FILE;
    fake.counts.opens++;
    return new_handle(name);
}

bool plat_name_allowed(const char *, unsigned)
{
    return true;
}

bool plat_is_own_file(plat_handle h)
{
    open_file *o = get(h);
    return fake.own_file.empty() || (o != nullptr && o->name == fake.own_file);
}

bool plat_exists(const char *name)
{
    return fake.files.count(name) != 0;
}

plat_handle plat_create(const char *name, plat_handle protect, bool replace)
{
    auto it = fake.files.find(name);
    if (it != fake.files.end()) {
        if (!replace || it->second.read_only || !it->second.regular)
            return PLAT_NO_FILE;
        open_file *p = get(protect);
        if (p != nullptr && p->name == name)
            return PLAT_NO_FILE;
    }
    fake_file &f = fake.files[name];
    f.data.clear();
    f.dated = false;
    fake.counts.creates++;
    return new_handle(name);
}

uint32_t plat_read(plat_handle h, void *buf, uint32_t n)
{
    fake.counts.reads++;
    open_file *o = get(h);
    uint32_t got = 0;
    if (o != nullptr) {
        const std::vector<uint8_t> &d = fake.files[o->name].data;
        if (o->pos < static_cast<int64_t>(d.size())) {
            int64_t avail = static_cast<int64_t>(d.size()) - o->pos;
            got = static_cast<uint32_t>(avail < n ? avail : n);
            memcpy(buf, d.data() + o->pos, got);
            o->pos += got;
        }
    }
    if (fake.record_calls)
        fake.calls.push_back({'r', n, got});
    return got;
}

uint32_t plat_write(plat_handle h, const void *buf, uint32_t n)
{
    fake.counts.writes++;
    open_file *o = get(h);
    uint32_t put = 0;
    if (o != nullptr) {
        std::vector<uint8_t> &d = fake.files[o->name].data;
        int64_t end = o->pos + n;
        int64_t grow = end > static_cast<int64_t>(d.size()) ? end - static_cast<int64_t>(d.size()) : 0;
        put = n;
        if (grow > fake.disk_room) {
            put = static_cast<uint32_t>(n - (grow - fake.disk_room));
            grow = fake.disk_room;
        }
        fake.disk_room -= grow;
        if (o->pos + put > static_cast<int64_t>(d.size()))
            d.resize(static_cast<size_t>(o->pos + put));
        // A write refused whole may meet a file that is still empty, whose
        // data() may be null: no copy then, not even of zero bytes.
        if (put != 0)
            memcpy(d.data() + o->pos, buf, put);
        o->pos += put;
    }
    if (fake.record_calls)
        fake.calls.push_back({'w', n, put});
    return put;
}

plat_pos plat_seek(plat_handle h, plat_pos d)
{
    fake.counts.seeks++;
    open_file *o = get(h);
    plat_pos r = -1;
    if (o != nullptr && o->pos + d >= 0) {
        o->pos += d;
        r = o->pos;
    }
    if (fake.record_calls)
        fake.calls.push_back({'s', d, r});
    return r;
}

plat_pos plat_tell(plat_handle h)
{
    fake.counts.tells++;
    open_file *o = get(h);
    return o != nullptr ? o->pos : -1;
}

plat_pos plat_length(plat_handle h)
{
    open_file *o = get(h);
    return o != nullptr ? static_cast<plat_pos>(fake.files[o->name].data.size()) : 0;
}

void plat_set_dos_time(plat_handle h, uint16_t dos_date, uint16_t dos_time)
{
    open_file *o = get(h);
    if (o == nullptr)
        return;
    fake_file &f = fake.files[o->name];
    f.dated = true;
    f.dos_date = dos_date;
    f.dos_time = dos_time;
}

void plat_close(plat_handle h)
{
    open_file *o = get(h);
    if (o == nullptr)
        return;
    o->in_use = false;
    fake.counts.closes++;
    fake.open_handles--;
}

void plat_con_write(const char *text, size_t n)
{
    fake.console.append(text, n);
}

void plat_con_putc(char c)
{
    fake.console.push_back(c);
}

void plat_con_newline()
{
    plat_con_putc('\n');
}

void plat_con_flush() {}

void plat_con_glyph(uint8_t c)
{
    // The byte itself: the tests of the driver read what it chose to show.
    fake.console.push_back(static_cast<char>(c));
}

uint8_t plat_get_key(const char *question, size_t n)
{
    fake.questions.emplace_back(question, n);
    if (fake.keys.empty())
        return 0;
    uint8_t k = static_cast<uint8_t>(fake.keys[0]);
    fake.keys.erase(0, 1);
    return k;
}

uint32_t plat_free_memory()
{
    return fake.free_memory;
}

void *plat_alloc(size_t n)
{
    if (fake.alloc_fail_after == 0)
        return nullptr;
    fake.alloc_fail_after--;
    // The extractor never frees its buffers; each run reuses the blocks of
    // the run before, allocated at exactly the size asked for so that the
    // address sanitizer sees every overrun.
    if (next_block == blocks.size())
        blocks.push_back({0, nullptr});
    alloc_block &b = blocks[next_block++];
    if (b.size != n || b.p == nullptr) {
        free(b.p);
        b.p = malloc(n ? n : 1);
        b.size = n;
    }
    return b.p;
}

void plat_exit(int status)
{
    exit_status = status;
    if (exit_to == nullptr)
        abort();
    longjmp(*exit_to, 1);
}
