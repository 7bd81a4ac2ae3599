// Packing FILEs into OUT a block at a time, so that memory stays bounded
// whatever the files' sizes: a member of one method goes straight into OUT;
// for best, every method packs side by side into its own spool, and the
// smallest is copied into OUT.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/format.h"
#include "decode/crc16.h"
#include "maker/cli.h"
#include "maker/encoders.h"

namespace {

// Read in blocks that stay in the cache while every encoder takes them.
constexpr size_t READ_BLOCK = 1 << 18;
constexpr const char TOO_LARGE[] = ": too large: a member holds at most 4 GiB - 1 bytes";

struct candidate {
    int method;
    method_stream enc;
    spool packed;
    bool alive; // might still be the smallest
};

struct packer {
    output_file *out;
    int method;
    std::vector<candidate> candidates; // best's, in its order
    byte_vec block;
    byte_vec packed_block; // an encoder's output for a block
    rle_stream runs;       // best's run-length coding, made once for the methods that take it
    byte_vec rle_coded;    // that coding of a block
    uint64_t done_before; // input bytes of the members packed already, for the status line
};

struct input_file {
    const std::string *path;
    int fd;
    struct stat before;
    uint64_t read = 0; // bytes taken
    uint16_t crc = 0;
};

// Reads the next block at the descriptor's position; 0 at the end.
size_t read_block(input_file *in, byte_vec *block)
{
    for (;;) {
        ssize_t r = read(in->fd, block->data(), block->size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            cli_die(*in->path + ": cannot read: " + errno_text());
        in->read += static_cast<uint64_t>(r);
        if (in->read > UINT32_MAX)
            cli_die(*in->path + TOO_LARGE);
        in->crc = crc16_block(in->crc, block->data(), static_cast<size_t>(r));
        return static_cast<size_t>(r);
    }
}

void open_input(input_file *in, const std::string &path)
{
    in->path = &path;
    std::string why;
    in->fd = open_regular(path, &in->before, &why);
    if (in->fd < 0)
        cli_die(path + ": cannot read: " + why);
    if (static_cast<uint64_t>(in->before.st_size) > UINT32_MAX)
        cli_die(path + TOO_LARGE);
}

// The member's date, from the time the file had when it was opened.
void date_of(const input_file &in, member_header *h)
{
    const int clamped = dos_datetime(static_cast<int64_t>(in.before.st_mtime), &h->dos_date, &h->dos_time);
    if (clamped < 0)
        cli_warn(*in.path + ": modification time before 1980, the earliest a member holds: dated 1980-01-01 00:00:00");
    if (clamped > 0)
        cli_warn(*in.path + ": modification time after 2107, the latest a member holds: dated 2107-12-31 23:59:58");
}

// Whether the file is as it was when it was opened, and all of it was read.
bool unchanged(const input_file &in)
{
    return in.read == static_cast<uint64_t>(in.before.st_size) && file_unchanged(in.fd, in.before);
}

void put_header(output_file *out, uint64_t at, const member_header &h)
{
    byte_vec bytes;
    append_header(&bytes, h);
    output_put_at(out, at, bytes.data(), bytes.size());
}

// Room for the header, written once its sizes are known.
uint64_t reserve_header(output_file *out, uint8_t method)
{
    const uint64_t at = out->size;
    const byte_vec blank(arc_header_len(method), 0);
    output_put(out, blank);
    return at;
}

void advance_status(const packer &p, const input_file &in)
{
    status_advance(p.done_before + in.read);
}

// One method: straight into OUT behind its header.
void pack_one_method(packer *p, input_file *in, member_header *h)
{
    method_stream enc;
    method_open(&enc, p->method, static_cast<uint64_t>(in->before.st_size));
    const uint64_t header_at = reserve_header(p->out, h->method);
    uint64_t packed = 0;
    auto put = [&] {
        packed += p->packed_block.size();
        if (packed > UINT32_MAX)
            cli_die(*in->path + ": packed with method " + std::to_string(p->method)
                    + " it would take 4 GiB or more, which a member cannot hold (-m best stores it instead)");
        output_put(p->out, p->packed_block);
        p->packed_block.clear();
    };
    for (size_t n; (n = read_block(in, &p->block)) > 0;) {
        method_feed(&enc, p->block.data(), n, &p->packed_block);
        put();
        advance_status(*p, *in);
    }
    method_finish(&enc, &p->packed_block);
    put();
    h->packed_size = static_cast<uint32_t>(packed);
    h->crc = in->crc;
    h->unpacked_size = static_cast<uint32_t>(in->read);
    put_header(p->out, header_at, *h);
}

// The file stored after all, read once more: its header says what this
// reading gave. False when that differs from the first reading.
bool store_again(packer *p, input_file *in, member_header *h)
{
    const uint64_t first_size = in->read;
    const uint16_t first_crc = in->crc;
    if (lseek(in->fd, 0, SEEK_SET) != 0)
        cli_die(*in->path + ": cannot read: " + errno_text());
    in->read = 0;
    in->crc = 0;
    h->method = METHOD_STORED;
    const uint64_t header_at = reserve_header(p->out, h->method);
    for (size_t n; (n = read_block(in, &p->block)) > 0;)
        output_put(p->out, p->block.data(), n);
    h->packed_size = static_cast<uint32_t>(in->read);
    h->crc = in->crc;
    h->unpacked_size = static_cast<uint32_t>(in->read);
    put_header(p->out, header_at, *h);
    return in->read == first_size && in->crc == first_crc;
}

// Every method side by side, each into its spool; the smallest goes into
// OUT. A method is dropped once its output reaches the file's size, which
// it can then no longer undercut.
bool pack_best(packer *p, input_file *in, member_header *h)
{
    const uint64_t stored_size = static_cast<uint64_t>(in->before.st_size);
    for (candidate &c : p->candidates) {
        method_open(&c.enc, c.method, stored_size);
        spool_reset(&c.packed);
        c.alive = true;
    }
    p->runs = rle_stream{};
    for (size_t n; (n = read_block(in, &p->block)) > 0;) {
        p->rle_coded.clear();
        rle_feed(&p->runs, p->block.data(), n, &p->rle_coded);
        for (candidate &c : p->candidates) {
            if (!c.alive)
                continue;
            if (method_codes_runs(c.enc))
                method_feed_coded(&c.enc, p->rle_coded.data(), p->rle_coded.size(), &p->packed_block);
            else
                method_feed(&c.enc, p->block.data(), n, &p->packed_block);
            spool_put(&c.packed, *p->out, p->packed_block);
            p->packed_block.clear();
            if (spool_size(c.packed) >= stored_size)
                c.alive = false;
        }
        advance_status(*p, *in);
    }
    uint64_t smallest = in->read;
    const candidate *winner = nullptr;
    p->rle_coded.clear();
    rle_finish(&p->runs, &p->rle_coded);
    for (candidate &c : p->candidates) {
        if (!c.alive)
            continue;
        if (method_codes_runs(c.enc)) {
            method_feed_coded(&c.enc, p->rle_coded.data(), p->rle_coded.size(), &p->packed_block);
            method_finish_coded(&c.enc, &p->packed_block);
        } else {
            method_finish(&c.enc, &p->packed_block);
        }
        spool_put(&c.packed, *p->out, p->packed_block);
        p->packed_block.clear();
        if (best_wins(spool_size(c.packed), smallest)) {
            smallest = spool_size(c.packed);
            winner = &c;
        }
    }
    if (winner == nullptr)
        return store_again(p, in, h);
    h->method = static_cast<uint8_t>(winner->method);
    h->packed_size = static_cast<uint32_t>(smallest);
    h->crc = in->crc;
    h->unpacked_size = static_cast<uint32_t>(in->read);
    byte_vec header;
    append_header(&header, *h);
    output_put(p->out, header);
    spool_copy(p->out, winner->packed);
    return true;
}

} // namespace

void check_input_sizes(const arg_list &files, uint64_t *total)
{
    std::vector<std::string> too_large;
    *total = 0;
    for (const std::string &path : files) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (static_cast<uint64_t>(st.st_size) > UINT32_MAX)
            too_large.push_back(path + TOO_LARGE);
        *total += static_cast<uint64_t>(st.st_size);
    }
    if (!too_large.empty())
        cli_die_naming_all(too_large);
}

int pack_files(output_file *out, const arg_list &files, const std::vector<std::string> &names, int method,
               uint64_t total, const std::string &note)
{
    crc16_init(); // for crc16_block
    packer p;
    p.out = out;
    p.method = method;
    p.block.resize(READ_BLOCK);
    p.done_before = 0;
    if (method == MAKER_METHOD_BEST)
        for (int m : best_candidates())
            p.candidates.push_back({m, {}, {}, true});
    int status = EXIT_OK;
    status_begin(note + "packing", total);
    for (size_t i = 0; i < files.size(); i++) {
        const std::string &path = files[i];
        status_relabel(note + "packing " + base_name(path) + " (" + std::to_string(i + 1) + "/"
                       + std::to_string(files.size()) + ") method "
                       + (method == MAKER_METHOD_BEST ? std::string("best") : std::to_string(method)));
        input_file in;
        open_input(&in, path);
        member_header h = {names[i], static_cast<uint8_t>(method), 0, 0, 0, 0, 0};
        date_of(in, &h);
        bool same = true;
        if (method == MAKER_METHOD_BEST)
            same = pack_best(&p, &in, &h);
        else
            pack_one_method(&p, &in, &h);
        if (!same || !unchanged(in)) {
            cli_warn(path + ": file changed as we read it");
            status = EXIT_FAILED;
        }
        close(in.fd);
        p.done_before += in.read;
        status_advance(p.done_before);
    }
    for (candidate &c : p.candidates)
        spool_close(&c.packed);
    return status;
}
