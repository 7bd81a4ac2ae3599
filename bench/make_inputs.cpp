// Writes the whole-process benchmark's inputs into a directory: for each of
// text, binary and repetitive, the raw bytes (NAME) and the method-9 stream
// of the same bytes behind a .Z header (NAME.Z), so that another decoder
// can be timed on the very stream the stub decodes.
//
// Usage: make_inputs DIR [SIZE]   (SIZE in bytes, 16 MiB by default)
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bench/bench_inputs.h"
#include "driver/archive.h"

static bool write_file(const std::string &path, const byte_vec &head, const byte_vec &body)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size()
        && fwrite(body.data(), 1, body.size(), f) == body.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: make_inputs DIR [SIZE]\n");
        return 2;
    }
    const size_t size = argc == 3 ? strtoul(argv[2], nullptr, 10) : size_t{16} << 20;
    for (int i = 0; i < 3; i++) {
        const std::string base = std::string(argv[1]) + "/" + bench::input_names[i];
        const byte_vec data = bench::make_input(i, size);
        byte_vec p9;
        pack_with(METHOD_LZW13, data, &p9);
        // The .Z header: magic 1F 9D, then block mode (0x80) with 13 bits.
        if (!write_file(base, {}, data) || !write_file(base + ".Z", {0x1F, 0x9D, 0x8D}, p9)) {
            fprintf(stderr, "make_inputs: cannot write %s\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
