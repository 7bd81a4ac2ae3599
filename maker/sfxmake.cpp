// sfxmake: packs files into an archive and builds a self-extracting file
// from the stub and that archive.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/patch_area.h"
#include "maker/pack.h"

namespace {

constexpr const char *STUB_FILE_NAME = "sfxstub";

[[noreturn]] void die(const std::string &msg)
{
    fprintf(stderr, "sfxmake: %s\n", msg.c_str());
    exit(2);
}

void usage(FILE *to)
{
    fputs("usage: sfxmake [-m METHOD] [--stub PATH] OUT FILE...\n"
          "       sfxmake -a ARCHIVE [--stub PATH] OUT\n"
          "METHOD: 1, 2, 8, 9, 10 or best (the default)\n",
          to);
}

bool read_file(const std::string &path, byte_vec *out, std::string *why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        close(fd);
        return false;
    }
    out->clear();
    uint8_t chunk[65536];
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            *why = strerror(errno);
            close(fd);
            return false;
        }
        if (r == 0)
            break;
        out->insert(out->end(), chunk, chunk + r);
    }
    close(fd);
    return true;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string default_stub_path()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return STUB_FILE_NAME;
    self[n] = '\0';
    return dir_name(self) + "/" + STUB_FILE_NAME;
}

// Writes the whole file beside its final place and renames it there, so that
// a failure never leaves a half-written OUT.
void write_output(const std::string &out, const byte_vec &stub, const byte_vec &archive)
{
    std::string tmp = dir_name(out) + "/." + base_name(out) + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        die(out + ": cannot create: " + strerror(errno));
    bool ok = true;
    for (const byte_vec *part : {&stub, &archive}) {
        size_t done = 0;
        while (ok && done < part->size()) {
            ssize_t w = write(fd, part->data() + done, part->size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += static_cast<size_t>(w);
        }
    }
    std::string why = ok ? "" : strerror(errno);
    if (ok && fchmod(fd, 0755) != 0) {
        ok = false;
        why = strerror(errno);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        why = strerror(errno);
    }
    if (ok && rename(name.data(), out.c_str()) != 0) {
        ok = false;
        why = strerror(errno);
    }
    if (!ok) {
        unlink(name.data());
        die(out + ": cannot write: " + why);
    }
}

int parse_method(const std::string &s)
{
    if (s == "best")
        return MAKER_METHOD_BEST;
    for (int m : {1, 2, 8, 9, 10})
        if (s == std::to_string(m))
            return m;
    die("unknown method '" + s + "' (use 1, 2, 8, 9, 10 or best)");
}

} // namespace

int main(int argc, char **argv)
{
    int method = MAKER_METHOD_BEST;
    std::string stub_path, wrap_archive;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "-m" || a == "--stub" || a == "-a") && i + 1 >= argc)
            die(a + " needs a value");
        if (a == "-m")
            method = parse_method(argv[++i]);
        else if (a == "--stub")
            stub_path = argv[++i];
        else if (a == "-a")
            wrap_archive = argv[++i];
        else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-')
            die("unknown option " + a);
        else
            args.push_back(a);
    }
    if (args.empty() || (wrap_archive.empty() && args.size() < 2)
        || (!wrap_archive.empty() && args.size() != 1)) {
        usage(stderr);
        return 2;
    }

    const std::string out = args[0];
    const std::string self_name = base_name(out);
    if (self_name.size() > PATCH_NAME_MAX)
        die(out + ": the name '" + self_name + "' is longer than 12 bytes; the stub could not open itself");
    if (!plain_file_name(self_name.c_str(), static_cast<unsigned>(self_name.size())))
        die(out + ": '" + self_name + "' is not a plain file name");

    if (stub_path.empty())
        stub_path = default_stub_path();
    byte_vec stub;
    std::string why;
    if (!read_file(stub_path, &stub, &why))
        die(stub_path + ": stub not found or unreadable: " + why);
    long at = find_patch_area(stub);
    if (at < 0)
        die(stub_path + ": not a stub (no single patch area)");
    if (stub.size() > UINT32_MAX)
        die(stub_path + ": stub too large");

    byte_vec archive;
    if (!wrap_archive.empty()) {
        if (!read_file(wrap_archive, &archive, &why))
            die(wrap_archive + ": " + why);
    } else {
        for (size_t i = 1; i < args.size(); i++) {
            const std::string &path = args[i];
            std::string name = base_name(path);
            if (name.size() > ARC_NAME_MAX)
                die(path + ": the member name '" + name + "' is longer than 12 bytes");
            if (!plain_file_name(name.c_str(), static_cast<unsigned>(name.size())))
                die(path + ": '" + name + "' is not a plain file name the stub would accept");
            byte_vec data;
            if (!read_file(path, &data, &why))
                die(path + ": " + why);
            if (data.size() > UINT32_MAX)
                die(path + ": larger than 4 GiB");
            struct stat st;
            stat(path.c_str(), &st);
            uint16_t d, t;
            dos_datetime(st.st_mtime, &d, &t);
            append_member(&archive, make_member(name, data, method, d, t));
        }
        append_end(&archive);
    }
    patch_stub(&stub, at, static_cast<uint32_t>(stub.size()), self_name);
    write_output(out, stub, archive);
    return 0;
}
