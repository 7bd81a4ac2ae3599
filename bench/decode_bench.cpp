// Extraction speed of every method on a few MB of text, binary and highly
// repetitive data, through the same stream layer and decoders as the stub:
// packed bytes come from a real file through arc_in, output goes through
// out_file to /dev/null. Reports output MB/s.
//
// These are in-process figures for quick comparisons of the decoders alone;
// bench/run.sh measures whole processes against their peers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/stub.h"
#include "maker/encoders.h"
#include "maker/pack.h"
#include "stream/bstream.h"

namespace {

constexpr size_t INPUT_SIZE = 4u << 20;
constexpr uint16_t BENCH_BUF = 65000; // the stub's buffer size with ample memory

struct bench_input {
    const char *name;
    byte_vec data;
    uint16_t crc;
};

std::vector<bench_input> &inputs()
{
    static std::vector<bench_input> all;
    if (all.empty()) {
        for (int i = 0; i < 3; i++)
            all.push_back({bench::input_names[i], bench::make_input(i, INPUT_SIZE), 0});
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

} // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < 3; i++)
        for (int m : {2, 8, 9, 10})
            benchmark::RegisterBenchmark(
                (std::string("extract/") + bench::input_names[i] + "/method" + std::to_string(m)).c_str(),
                [i, m](benchmark::State &s) { bm_extract(s, i, m); })
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
