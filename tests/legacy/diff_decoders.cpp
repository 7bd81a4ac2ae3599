// Differential run: the stub's decoders against the frozen ones of
// legacy_decoders.cpp, on members of every method that are valid, damaged
// or pure noise, with every buffer size, carried-over state, file end and
// disk room that a run can have. Both must leave the very same traces: the
// output file, the CRC returned, the console, the platform calls in order,
// how far the archive was read, packed_left and the meter, and all that
// carries over to the next member (rle_last, rle_marker, the code reader's
// chunk and offsets); or the same "Disk full" stop, with the same file and
// console up to it.
//
// One case class is left out of that comparison, by name: "method 10 cut
// short", a method-10 member whose decoding met the end of the file. The
// earlier decoder went on decoding the missing bits as ones until the
// packed size ran out; the stub's finishes the symbol in progress and stops.
// There the stub's output must be where the earlier output begins, and the
// rest is not compared.
//
// Usage: diff_decoders [TRIALS [SEED]]   (2000 trials, seed 1 by default)
// A mismatch prints the trial's own seed; `diff_decoders 1 THAT_SEED` runs
// that one trial again.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "driver/archive.h"
#include "maker/pack.h"
#include "stream/bstream.h"
#include "tests/legacy/legacy_decoders.h"
#include "tests/support/decoder_run.h"
#include "tests/support/fake_platform.h"

namespace {

using bytes = std::vector<uint8_t>;

struct rng_t {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
    bool chance(uint32_t one_in) { return below(one_in) == 0; }
};

// Plain data that LZW makes long strings of, with runs (of the marker too),
// text and noise, from a few bytes to several tables' worth.
bytes make_plain(rng_t &r)
{
    static const char *words[] = {"the", "lamp", "harbour", "keeper", "and", "of", "winter", "a"};
    size_t size;
    switch (r.below(6)) {
    case 0: size = r.below(16); break;
    case 1: size = r.below(600); break;
    case 2: size = r.below(8000); break;
    case 3: size = 8000 + r.below(60000); break;
    case 4: size = 60000 + r.below(200000); break;
    default: size = r.below(30000); break;
    }
    bytes v;
    while (v.size() < size) {
        switch (r.below(5)) {
        case 0: {
            const char *w = words[r.below(8)];
            v.insert(v.end(), w, w + strlen(w));
            v.push_back(r.chance(8) ? '\n' : ' ');
            break;
        }
        case 1: {
            // One draw per statement: a trial's seed must give the same
            // member whatever order a compiler evaluates arguments in.
            const size_t len = 1 + r.below(r.chance(4) ? 2000 : 12);
            const uint8_t b = static_cast<uint8_t>(r.chance(3) ? RLE_MARKER : r.below(4));
            v.insert(v.end(), len, b);
            break;
        }
        case 2:
            for (unsigned n = 1 + r.below(40); n > 0; n--)
                v.push_back(static_cast<uint8_t>(r.next()));
            break;
        default:
            if (v.size() > 16) {
                // A copy of earlier data: the long strings of a full table.
                size_t from = r.below(static_cast<uint32_t>(v.size()));
                size_t n = 1 + r.below(static_cast<uint32_t>(v.size() - from < 3000 ? v.size() - from : 3000));
                for (size_t i = 0; i < n; i++)
                    v.push_back(v[from + i]);
            }
            break;
        }
    }
    v.resize(size);
    return v;
}

// A member's file as a damaged archive might hand it over: bits flipped,
// bytes changed, inserted or dropped, the file cut short or followed by
// junk, the header's packed size wrong, method 8's width byte anything.
void damage(rng_t &r, bytes *file, int64_t *packed_size, int method)
{
    const unsigned kinds = r.chance(4) ? 0 : 1 + r.below(3);
    for (unsigned k = 0; k < kinds; k++) {
        const uint32_t n = static_cast<uint32_t>(file->size());
        switch (r.below(9)) {
        case 0:
            for (unsigned i = 1 + r.below(8); i > 0 && n > 0; i--)
                (*file)[r.below(n)] ^= static_cast<uint8_t>(1u << r.below(8));
            break;
        case 1:
            for (unsigned i = 1 + r.below(4); i > 0 && n > 0; i--)
                (*file)[r.below(n)] = static_cast<uint8_t>(r.next());
            break;
        case 2:
            file->resize(r.below(n + 1)); // the file ends inside the member
            break;
        case 3:
            switch (r.below(5)) {
            case 0: *packed_size = r.below(3); break;
            case 1: *packed_size = -static_cast<int64_t>(r.below(1000)) - 1; break;
            case 2: *packed_size = static_cast<int64_t>(r.below(n + 200)); break;
            case 3: *packed_size = 0x7FFFFFFF - static_cast<int64_t>(r.below(3)); break;
            default: *packed_size = static_cast<int64_t>(r.next()) | 0x80000000ll; break;
            }
            break;
        case 4:
            if (n > 0) {
                const uint32_t at = r.below(n);
                file->insert(file->begin() + at, static_cast<uint8_t>(r.next()));
            }
            break;
        case 5:
            if (n > 0)
                file->erase(file->begin() + r.below(n));
            break;
        case 6:
            for (unsigned i = r.below(64); i > 0; i--)
                file->push_back(static_cast<uint8_t>(r.next()));
            break;
        case 7:
            if (method == METHOD_LZW_RLE && n > 0)
                (*file)[0] = static_cast<uint8_t>(r.chance(2) ? 9 + r.below(5) : r.below(20));
            break;
        default: {
            // A run of noise in place of packed bytes.
            if (n == 0)
                break;
            uint32_t at = r.below(n), len = 1 + r.below(64);
            for (uint32_t i = at; i < n && i < at + len; i++)
                (*file)[i] = static_cast<uint8_t>(r.next());
            break;
        }
        }
    }
}

uint16_t pick_buf(rng_t &r)
{
    static const uint16_t SIZES[] = {1, 2, 3, 7, 9, 12, 13, 14, 25, 29, 64, 100, 511, 4096, 65000, 65000};
    return r.chance(6) ? static_cast<uint16_t>(1 + r.below(70000 - 1) % 65000)
                       : SIZES[r.below(sizeof SIZES / sizeof SIZES[0])];
}

// Everything one decoder call leaves behind.
struct trace {
    int status;
    uint16_t crc;
    bytes out;
    std::string console;
    std::vector<fake_call> calls;
    int64_t in_pos, packed_left;
    int64_t progress_mark;
    uint16_t progress_count;
    uint8_t rle_last;
    bool rle_marker;
    uint8_t chunk[LZW_CHUNK_ROOM];
    uint8_t chunk_bit;
    int16_t chunk_limit;
};

struct setup {
    bytes file;       // the archive file from the member's first byte on
    bytes lead_in;    // bytes before the member, read before the decoder starts
    bytes written;    // bytes of the output file written before the decoder
    int64_t packed_size;
    int method;
    uint16_t in_buf, out_buf;
    int64_t disk_room;
    uint8_t rle_last;
    uint8_t chunk[LZW_CHUNK_ROOM];
    bool clmul; // the CRC's carry-less multiply path, where the processor has it
};

trace run(const setup &s, bool old)
{
    decode_options o;
    o.in_buf_size = s.in_buf;
    o.out_buf_size = s.out_buf;
    o.in_fill = 0xA5;
    o.out_fill = 0x5A;
    o.fresh = true;
    o.may_end = true;
    o.before = [&] {
        // State a member before this one may have left, and a decoder must
        // not depend on.
        rle_last = s.rle_last;
        rle_marker = true;
        memcpy(code_chunk, s.chunk, sizeof code_chunk);
        chunk_bit = 77;
        chunk_limit = -5;
        packed_left = 12345;
        for (size_t i = 0; i < s.lead_in.size(); i++)
            bs_getc(&arc_in);
        for (uint8_t b : s.written)
            bs_putc(b, &out_file);
        fake.disk_room = s.disk_room;
        fake.console.clear();
        fake.record_calls = true;
        crc16_use_clmul = s.clmul;
    };
    bytes whole = s.lead_in;
    whole.insert(whole.end(), s.file.begin(), s.file.end());
    const uint32_t size32 = static_cast<uint32_t>(s.packed_size);
    const decode_result r = run_decoder(whole, [&]() -> uint16_t {
        switch (s.method) {
        case METHOD_STORED:
            return old ? legacy::stored_copy(size32) : stored_copy(size32);
        case METHOD_LZW_RLE:
        case METHOD_LZW13: {
            const bool m9 = s.method == METHOD_LZW13;
            const int32_t sz = static_cast<int32_t>(size32);
            return old ? legacy::lzw_decode(sz, m9) : lzw_decode(sz, m9 ? DECODER_LZW13 : DECODER_LZW_RLE);
        }
        default:
            return old ? legacy::alzw_decode(size32) : alzw_decode(size32);
        }
    }, o);
    fake.record_calls = false;

    trace t{};
    t.status = r.status;
    t.crc = r.crc;
    t.in_pos = r.in_pos;
    t.packed_left = r.packed_left;
    t.progress_mark = progress_mark;
    t.progress_count = progress_count;
    t.rle_last = rle_last;
    t.rle_marker = rle_marker;
    memcpy(t.chunk, code_chunk, sizeof t.chunk);
    t.chunk_bit = chunk_bit;
    t.chunk_limit = chunk_limit;
    t.calls = fake.calls;
    t.out = r.out;
    t.console = r.console;
    return t;
}

// "method 10 cut short": the earlier decoder of method 10 met the end of
// the file, as a platform read that delivered nothing shows.
bool alzw_cut_short(const setup &s, const trace &old_trace)
{
    if (s.method != METHOD_ALZW)
        return false;
    for (const fake_call &c : old_trace.calls)
        if (c.op == 'r' && c.result == 0)
            return true;
    return false;
}

// For that class: the stub's output is where the earlier one begins, and a
// "Disk full" stop of the stub's is one of the earlier decoder's as well.
std::string differ_cut_short(const trace &a, const trace &b)
{
    if (b.out.size() > a.out.size() || !std::equal(b.out.begin(), b.out.end(), a.out.begin()))
        return "output (cut short: " + std::to_string(a.out.size()) + " / " + std::to_string(b.out.size())
            + " bytes, not a prefix)";
    if (b.status != -1 && a.status == -1)
        return "exit status (cut short)";
    return "";
}

// The first difference between two traces, or an empty text.
std::string differ(const trace &a, const trace &b)
{
    if (a.status != b.status)
        return "exit status " + std::to_string(a.status) + " / " + std::to_string(b.status);
    if (a.out != b.out) {
        size_t i = 0;
        while (i < a.out.size() && i < b.out.size() && a.out[i] == b.out[i])
            i++;
        return "output (" + std::to_string(a.out.size()) + " / " + std::to_string(b.out.size())
            + " bytes, first difference at " + std::to_string(i) + ")";
    }
    if (a.status == -1 && a.crc != b.crc)
        return "crc " + std::to_string(a.crc) + " / " + std::to_string(b.crc);
    if (a.console != b.console)
        return "console";
    // Reads, writes and moves each in the same order and of the same sizes.
    // How the reads of the archive interleave with the writes of the member
    // may differ: method 8 hands its bytes to the output in batches.
    // After a "Disk full" stop only the writes count: the stop may come after
    // more of the archive was read.
    for (char op : {'r', 'w', 's'}) {
        if (op != 'w' && a.status != -1)
            continue;
        std::vector<fake_call> ca, cb;
        for (const fake_call &c : a.calls)
            if (c.op == op)
                ca.push_back(c);
        for (const fake_call &c : b.calls)
            if (c.op == op)
                cb.push_back(c);
        if (ca.size() != cb.size())
            return std::string("platform calls '") + op + "': " + std::to_string(ca.size()) + " / "
                + std::to_string(cb.size());
        for (size_t i = 0; i < ca.size(); i++)
            if (ca[i].arg != cb[i].arg || ca[i].result != cb[i].result)
                return std::string("platform call '") + op + "' " + std::to_string(i);
    }
    // A "Disk full" stop leaves how far the archive was read to nobody.
    if (a.status == -1 && a.packed_left != b.packed_left)
        return "packed_left " + std::to_string(a.packed_left) + " / " + std::to_string(b.packed_left);
    if (a.status == -1 && a.in_pos != b.in_pos)
        return "input position " + std::to_string(a.in_pos) + " / " + std::to_string(b.in_pos);
    if (a.status != -1)
        return "";
    if (a.progress_mark != b.progress_mark || a.progress_count != b.progress_count)
        return "meter";
    if (a.rle_last != b.rle_last || a.rle_marker != b.rle_marker)
        return "run-length state";
    if (memcmp(a.chunk, b.chunk, sizeof a.chunk) != 0 || a.chunk_bit != b.chunk_bit
        || a.chunk_limit != b.chunk_limit)
        return "code reader state";
    return "";
}

bool clmul_found;

setup make_setup(rng_t &r)
{
    static const int METHODS[] = {METHOD_STORED, METHOD_LZW_RLE, METHOD_LZW13, METHOD_ALZW};
    setup s;
    s.method = METHODS[r.below(4)];
    if (r.chance(12)) {
        s.file.resize(r.below(3000));
        for (uint8_t &b : s.file)
            b = static_cast<uint8_t>(r.next());
    } else {
        pack_with(s.method, make_plain(r), &s.file);
    }
    s.packed_size = static_cast<int64_t>(s.file.size());
    damage(r, &s.file, &s.packed_size, s.method);
    if (r.chance(5))
        for (unsigned i = r.below(40); i > 0; i--)
            s.lead_in.push_back(static_cast<uint8_t>(r.next()));
    if (r.chance(8))
        for (unsigned i = r.below(100); i > 0; i--)
            s.written.push_back(static_cast<uint8_t>(r.next()));
    s.in_buf = pick_buf(r);
    s.out_buf = pick_buf(r);
    // Damaged LZW can expand without end: the disk fills first.
    s.disk_room = r.chance(6) ? r.below(300000) : 2 << 20;
    s.rle_last = static_cast<uint8_t>(r.next());
    for (uint8_t &b : s.chunk)
        b = static_cast<uint8_t>(r.next());
    s.clmul = clmul_found && r.chance(2);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned long trials = argc > 1 ? strtoul(argv[1], nullptr, 10) : 2000;
    const unsigned long long seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1;
    // The encoders' and the fake files' large blocks are reused, not handed
    // back to the system and faulted in afresh for every member.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    crc16_init();
    clmul_found = crc16_use_clmul;
    unsigned long per_method[11] = {};
    unsigned long cut_short = 0;
    for (unsigned long i = 0; i < trials; i++) {
        // With one trial the seed is the trial's own, as a mismatch prints it.
        const unsigned long long trial_seed = trials == 1 ? seed : seed * 1000003ull + i;
        rng_t r{trial_seed};
        const setup s = make_setup(r);
        const trace a = run(s, true);
        const trace b = run(s, false);
        const bool cut = alzw_cut_short(s, a);
        const std::string d = cut ? differ_cut_short(a, b) : differ(a, b);
        if (!d.empty()) {
            fprintf(stderr,
                    "diff_decoders: method %d differs in %s (trial seed %llu; exit %d; file %zu bytes, "
                    "packed size %lld, buffers %u/%u)\n",
                    s.method, d.c_str(), trial_seed, a.status, s.file.size(), static_cast<long long>(s.packed_size),
                    s.in_buf, s.out_buf);
            return 1;
        }
        per_method[s.method]++;
        cut_short += cut;
    }
    printf("diff_decoders: %lu members alike (stored %lu, method 8 %lu, 9 %lu, 10 %lu, of which "
           "%lu method 10 cut short, compared up to the cut)\n",
           trials, per_method[METHOD_STORED], per_method[METHOD_LZW_RLE], per_method[METHOD_LZW13],
           per_method[METHOD_ALZW], cut_short);
    return 0;
}
