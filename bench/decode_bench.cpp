// Extraction speed of every method on a few MB of text, binary and highly
// repetitive data, through the same stream layer and decoders as the stub:
// packed bytes come from a real file through arc_in, output goes through
// out_file to /dev/null. Reports output MB/s.
//
// With SFX_BENCH_OUT set to a directory, also writes there each input, its
// method-9 stream wrapped as a .Z file (so that another decoder can be timed
// on the very same stream) and a line of sizes per input, for bench/run.sh.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/stub.h"
#include "maker/encoders.h"
#include "maker/pack.h"
#include "stream/bstream.h"

namespace {

constexpr size_t INPUT_SIZE = 4u << 20;
constexpr uint16_t BENCH_BUF = 65000; // the stub's buffer size with ample memory

uint32_t rng_state = 12345;
uint32_t rng()
{
    rng_state = rng_state * 1103515245u + 12345u;
    return rng_state >> 8;
}

byte_vec make_text()
{
    static const char *words[] = {
        "the", "of", "and", "a", "to", "in", "is", "was", "that", "for", "keeper", "light",
        "winter", "harbour", "boat", "letter", "water", "north", "wind", "lamp", "oil",
        "evening", "morning", "island", "shadow", "across", "bell", "quiet", "storm",
        "between", "counted", "distance", "remember", "without", "another", "towards"};
    byte_vec v;
    unsigned col = 0;
    while (v.size() < INPUT_SIZE) {
        const char *w = words[rng() % (sizeof words / sizeof words[0])];
        for (const char *p = w; *p; p++)
            v.push_back(static_cast<uint8_t>(*p));
        col += 1 + static_cast<unsigned>(strlen(w));
        unsigned r = rng() % 16;
        if (r == 0)
            v.push_back(',');
        if (r == 1)
            v.push_back('.');
        if (col > 70) {
            v.push_back('\n');
            col = 0;
        } else {
            v.push_back(' ');
        }
    }
    v.resize(INPUT_SIZE);
    return v;
}

// Real machine code and data where the system has it; else a stand-in.
byte_vec make_binary()
{
    byte_vec v;
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                             "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/cmake"}) {
        FILE *f = fopen(path, "rb");
        if (!f)
            continue;
        uint8_t buf[65536];
        size_t n;
        while (v.size() < INPUT_SIZE && (n = fread(buf, 1, sizeof buf, f)) > 0)
            v.insert(v.end(), buf, buf + n);
        fclose(f);
    }
    while (v.size() < INPUT_SIZE) {
        uint32_t r = rng();
        v.push_back(static_cast<uint8_t>(r % 7 == 0 ? 0 : r));
    }
    v.resize(INPUT_SIZE);
    return v;
}

byte_vec make_repetitive()
{
    byte_vec v;
    const std::string line = "2026-12-22 12:00:00 INFO request served in 12 ms\n";
    while (v.size() < INPUT_SIZE) {
        if (rng() % 8 == 0)
            v.insert(v.end(), 200 + rng() % 2000, static_cast<uint8_t>(rng() % 4 == 0 ? 0x90 : 0));
        else
            v.insert(v.end(), line.begin(), line.end());
    }
    v.resize(INPUT_SIZE);
    return v;
}

struct bench_input {
    const char *name;
    byte_vec data;
    uint16_t crc;
};

std::vector<bench_input> &inputs()
{
    static std::vector<bench_input> all;
    if (all.empty()) {
        all.push_back({"text", make_text(), 0});
        all.push_back({"binary", make_binary(), 0});
        all.push_back({"repetitive", make_repetitive(), 0});
        for (bench_input &in : all)
            in.crc = crc16_of(in.data);
    }
    return all;
}

void write_file(const std::string &path, const byte_vec &head, const byte_vec &body)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(head.data(), 1, head.size(), f);
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
}

void bm_extract(benchmark::State &state, int input_index, int method)
{
    bench_input &in = inputs()[static_cast<size_t>(input_index)];
    byte_vec packed;
    if (!pack_with(method, in.data, &packed) || (packed.empty() && !in.data.empty())) {
        state.SkipWithError("no encoder for this method");
        return;
    }
    char tmpl[] = "/tmp/sfxbench.XXXXXX";
    int fd = mkstemp(tmpl);
    write_file(tmpl, {}, packed);
    unlink(tmpl);
    static uint8_t inbuf[BENCH_BUF], outbuf[BENCH_BUF];
    arc_in.handle = fd;
    bs_init(&arc_in, inbuf, BENCH_BUF);
    out_file.handle = open("/dev/null", O_WRONLY);
    io_buf_size = BENCH_BUF;

    uint16_t crc = 0;
    for (auto _ : state) {
        bs_seek(&arc_in, 0, BS_SEEK_SET);
        bs_init(&out_file, outbuf, BENCH_BUF);
        crc = unpack_member(static_cast<uint8_t>(method), static_cast<uint32_t>(packed.size()));
        bs_flush(&out_file);
    }
    close(out_file.handle);
    close(fd);
    if (crc != in.crc)
        state.SkipWithError("CRC mismatch");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.data.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(in.data.size());
}

void write_outputs(const char *dir)
{
    std::string sizes;
    for (bench_input &in : inputs()) {
        std::string base = std::string(dir) + "/" + in.name;
        write_file(base + ".raw", {}, in.data);
        byte_vec p9;
        pack_with(METHOD_LZW13, in.data, &p9);
        // The .Z header: magic 1F 9D, then block mode (0x80) with 13 bits.
        write_file(base + ".Z", {0x1F, 0x9D, 0x8D}, p9);
        sizes += in.name;
        sizes += " raw=" + std::to_string(in.data.size());
        for (int m : {2, 8, 9, 10}) {
            byte_vec p;
            pack_with(m, in.data, &p);
            sizes += " m" + std::to_string(m) + "=" + std::to_string(p.size());
        }
        sizes += "\n";
    }
    write_file(std::string(dir) + "/sizes.txt", {}, byte_vec(sizes.begin(), sizes.end()));
}

} // namespace

int main(int argc, char **argv)
{
    static const char *input_names[] = {"text", "binary", "repetitive"};
    for (int i = 0; i < 3; i++)
        for (int m : {2, 8, 9, 10})
            benchmark::RegisterBenchmark(
                (std::string("extract/") + input_names[i] + "/method" + std::to_string(m)).c_str(),
                [i, m](benchmark::State &s) { bm_extract(s, i, m); })
                ->Unit(benchmark::kMillisecond);
    if (const char *dir = getenv("SFX_BENCH_OUT"))
        write_outputs(dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
