// Writes the whole-process benchmark's inputs into a directory: for each of
// text, binary and repetitive, the raw bytes (NAME) and the method-9 stream
// of the same bytes behind a .Z header (NAME.Z), so that another decoder
// can be timed on the very stream the stub decodes.
//
// With --member it instead turns another program's 13-bit .Z file into a
// bare archive of one method-9 member named as RAW (the stream behind the 3-byte .Z
// header as it stands, the CRC and size of the raw file), so that the stub
// can be timed on a stream that no code of ours produced.
//
// Usage: make_inputs DIR [SIZE]   (SIZE in bytes, 16 MiB by default)
//        make_inputs --member RAW Z ARCHIVE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

static bool read_file(const char *path, byte_vec *v)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        v->insert(v->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The .Z header of a 13-bit stream in block mode: magic 1F 9D, then 0x80 | 13.
static const uint8_t z_header[] = {0x1F, 0x9D, 0x8D};

static int make_member_from_z(const char *raw_path, const char *z_path, const char *out_path)
{
    byte_vec raw, z;
    if (!read_file(raw_path, &raw) || !read_file(z_path, &z)) {
        fprintf(stderr, "make_inputs: cannot read %s or %s\n", raw_path, z_path);
        return 1;
    }
    if (z.size() < sizeof z_header || memcmp(z.data(), z_header, sizeof z_header) != 0) {
        fprintf(stderr, "make_inputs: %s is no 13-bit block-mode .Z file\n", z_path);
        return 1;
    }
    member_record m;
    // Named as the raw file, which is where the stub writes it.
    const char *base = strrchr(raw_path, '/');
    m.name = base ? base + 1 : raw_path;
    m.method = METHOD_LZW13;
    m.packed.assign(z.begin() + sizeof z_header, z.end());
    m.crc = crc16_of(raw);
    m.unpacked_size = static_cast<uint32_t>(raw.size());
    m.dos_date = (46 << 9) | (12 << 5) | 25; // 2026-12-25
    m.dos_time = 12 << 11;
    byte_vec archive;
    append_member(&archive, m);
    append_end(&archive);
    if (!write_file(out_path, {}, archive)) {
        fprintf(stderr, "make_inputs: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--member") == 0)
        return make_member_from_z(argv[2], argv[3], argv[4]);
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: make_inputs DIR [SIZE]\n       make_inputs --member RAW Z ARCHIVE\n");
        return 2;
    }
    const size_t size = argc == 3 ? strtoul(argv[2], nullptr, 10) : size_t{16} << 20;
    for (int i = 0; i < 3; i++) {
        const std::string base = std::string(argv[1]) + "/" + bench::input_names[i];
        const byte_vec data = bench::make_input(i, size);
        byte_vec p9;
        pack_with(METHOD_LZW13, data, &p9);
        if (!write_file(base, {}, data)
            || !write_file(base + ".Z", byte_vec(z_header, z_header + sizeof z_header), p9)) {
            fprintf(stderr, "make_inputs: cannot write %s\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
