// Reading self-extracting files without running them: "list", "test" and
// "extract".
//
// The archive is read exactly as the stub reads it: arc_in over the file,
// the stub's header reader for every header, its walk (walk_members) from
// header to header and unpack_member for every member. A damaged header
// therefore ends the run the way it ends the stub's, with the stub's own
// message and status 1; an exit hook adds which file and where.
//
// extract works inside DIR through one descriptor opened at the start, so
// that DIR renamed or replaced by a link during the run sends nothing
// elsewhere. Each member is written to a temporary file there and renamed
// to its name only when complete: an interrupted or failed run leaves no
// part of a member under the member's name, only the temporary file
// removed. Without -f the rename refuses to replace anything, so an entry
// that appeared at the name since it was looked for stays as it is; with
// -f what stands at the name is judged again just before it is replaced.
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/console.h"
#include "common/platform.h"
#include "decode/crc16.h"
#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/patch_area.h"
#include "driver/stub.h"
#include "maker/cli.h"
#include "maker/dos_exe.h"
#include "maker/names.h"
#include "platform/posix_host.h"
#include "stream/bstream.h"

namespace {

const char LIST_HELP[] =
    "usage: sfxmake list [-v] FILE\n"
    "\n"
    "Lists the names of the members of FILE, a self-extracting file or a bare\n"
    "archive, then their number. Nothing is decoded. The first line says what FILE\n"
    "is and where its archive begins. An archive that ends inside a member or\n"
    "without its end marker (a file cut short) is reported as such, exit status 1.\n"
    "\n"
    "  -v, --verbose        one line per member with name, method, packed and\n"
    "                       original size, ratio (packed size as a percentage of\n"
    "                       the original), date and time, and CRC-16; then totals\n"
    "\n"
    "FILE may be one of ours (any target), a DOS self-extracting file (an old .EXE:\n"
    "the archive begins at the length its DOS header declares) or a bare archive.\n";

const char TEST_HELP[] =
    "usage: sfxmake test FILE\n"
    "\n"
    "Decodes every member of FILE, a self-extracting file (ours or DOS) or a bare\n"
    "archive, with the stub's own decoders, writing nothing, and checks each\n"
    "member's CRC-16 and its size against the header's original size. Members of\n"
    "a method the stub does not extract are named. An archive that ends inside a\n"
    "member or without its end marker (a file cut short) is reported as such.\n"
    "Exit status 0 when every member is of a method the stub extracts and matches,\n"
    "and the archive is complete, else 1.\n";

const char EXTRACT_HELP[] =
    "usage: sfxmake extract [-f | -n] [-d DIR] FILE [MEMBER...]\n"
    "\n"
    "Extracts the members of FILE, a self-extracting file (ours or DOS) or a bare\n"
    "archive, into the current directory or DIR without running it; with MEMBERs,\n"
    "only the members of those names (case aside), each of which must be in FILE.\n"
    "Names that are no plain file name are refused, symbolic links are never\n"
    "followed, and an existing file is never overwritten unless -f is given (nor\n"
    "then one that is read-only or has other hard links). Each member is written\n"
    "to a temporary file in DIR and takes its name only when complete; a member\n"
    "whose CRC or size does not match is kept and reported. An archive that ends\n"
    "inside a member or without its end marker (a file cut short) is reported as\n"
    "such.\n"
    "\n"
    "  -d, --directory DIR  extract into DIR, created with its parents if missing\n"
    "  -f, --force          overwrite existing files\n"
    "  -n, --no-overwrite   skip members whose files exist, quietly\n";

const std::vector<option_def> NO_OPTIONS = {};
const std::vector<option_def> LIST_OPTIONS = {
    {"-v", "--verbose", false},
};
const std::vector<option_def> EXTRACT_OPTIONS = {
    {"-d", "--directory", true},
    {"-f", "--force", false},
    {"-n", "--no-overwrite", false},
};

constexpr size_t SCAN_CHUNK = 1 << 16;
// list reads headers only: a buffer of a few headers, not of a member's
// bytes, which it skips.
constexpr uint16_t LIST_BUF_LEN = 4096;
// Random characters in a temporary member file's name.
constexpr size_t TEMP_RANDOM_LEN = 8;
constexpr int TEMP_TRIES = 16;
constexpr unsigned NAME_COLUMN = 14;
constexpr mode_t DIR_MODE = 0777;   // less the umask

// What kind of file holds the archive.
enum archive_kind {
    KIND_NONE, // none of the kinds below
    KIND_BARE, // the archive alone
    KIND_SFX,  // one of our stubs, found through its patch area
    KIND_DOS,  // a DOS executable, the archive behind its declared length
};

// Where the archive of a file begins, and what the file is.
struct archive_file {
    std::string path;
    plat_handle handle;
    archive_kind kind;
    plat_pos length;
    plat_pos offset;    // the first member header
    char self_name[PATCH_NAME_LEN + 1];
};

// What the run is doing, for the exit hook and the signal handler. Plain
// buffers: the hook runs inside exit, the handler at any moment, where
// nothing may depend on objects being alive.
struct run_context {
    char archive[PATH_MAX];
    bool in_header;     // a member header is being read
    plat_pos header_at; // where it reads
    char writing[PATH_MAX]; // the member being written, as shown
    int dir_fd;             // extract's DIR
    char temp[PATH_MAX];    // the temporary file in DIR while temp_live
};

run_context ctx;
volatile sig_atomic_t temp_live;

void copy_path(char (&to)[PATH_MAX], const std::string &from)
{
    snprintf(to, sizeof to, "%s", from.c_str());
}

void on_run_end()
{
    status_end();
    if (ctx.in_header)
        fprintf(stderr, "sfxmake: %s: damaged member header at offset %" PRId64 "\n", ctx.archive,
                static_cast<int64_t>(ctx.header_at));
    if (temp_live) {
        unlinkat(ctx.dir_fd, ctx.temp, 0);
        temp_live = 0;
        fprintf(stderr, "sfxmake: %s: write failed; the partial file was removed\n", ctx.writing);
    }
}

void remove_temp_and_reraise(int sig)
{
    if (temp_live)
        unlinkat(ctx.dir_fd, ctx.temp, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Bytes the decoders have handed to the platform for out_file's handle
// since the member began: the decoded size, whatever the sink (test's
// /dev/null keeps no position). sfxmake is linked with plat_write wrapped.
uint64_t member_written;

} // namespace

extern "C" uint32_t __real_plat_write(plat_handle h, const void *buf, uint32_t n);
extern "C" uint32_t __wrap_plat_write(plat_handle h, const void *buf, uint32_t n)
{
    uint32_t put = __real_plat_write(h, buf, n);
    if (h == out_file.handle)
        member_written += put;
    return put;
}

namespace {

bool read_at(plat_handle h, plat_pos at, uint8_t *buf, size_t n)
{
    return posix_read_at(h, at, buf, n) == n;
}

// The first patch marker in the file, or -1. The stub comes first, so its
// area is the first marker; a member holding another copy lies behind it.
// Only the first PATCH_SEARCH_LEN bytes can hold a stub's.
plat_pos scan_for_marker(plat_handle h, plat_pos length)
{
    std::vector<uint8_t> buf(SCAN_CHUNK + PATCH_MARKER_LEN);
    const plat_pos limit = length < PATCH_SEARCH_LEN ? length : PATCH_SEARCH_LEN;
    for (plat_pos at = 0; at < limit; at += SCAN_CHUNK) {
        plat_pos want = length - at;
        size_t n = want < static_cast<plat_pos>(buf.size()) ? static_cast<size_t>(want) : buf.size();
        if (!read_at(h, at, buf.data(), n))
            return -1;
        long found = find_patch_marker(buf.data(), n);
        if (found >= 0)
            return at + found;
    }
    return -1;
}

// Decides what the opened file is and where its archive begins: a success
// when it holds one; else why not, with kind KIND_NONE when the file does
// not even look like one of the kinds.
outcome find_archive(archive_file &a)
{
    uint8_t first;
    a.kind = KIND_NONE;
    if (a.length == 0 || !read_at(a.handle, 0, &first, 1))
        return failure("it is empty");
    if (first == ARC_MARKER) {
        a.kind = KIND_BARE;
        a.offset = 0;
        return success();
    }
    // A DOS program's archive begins where its header's length ends, and
    // nothing behind that is looked at for a patch area: a member holding a
    // copy of our stub cannot mislead the search. Our own DOS stub is such a
    // program, its patch area among the bytes its header declares and
    // pointing just behind them.
    dos_exe_probe dos = dos_exe_find_archive(a.handle, a.length);
    if (dos.is_dos) {
        a.kind = KIND_DOS;
        a.offset = dos.archive_at;
        if (!dos.usable.ok)
            return dos.usable;
        const plat_pos own = scan_for_marker(a.handle, dos.archive_at);
        uint8_t area[PATCH_AREA_LEN];
        if (own >= 0 && own + static_cast<plat_pos>(PATCH_AREA_LEN) <= dos.archive_at
            && read_at(a.handle, own, area, PATCH_AREA_LEN) && le32(area + PATCH_OFFSET_AT) == dos.archive_at) {
            a.kind = KIND_SFX;
            memcpy(a.self_name, area + PATCH_NAME_AT, PATCH_NAME_LEN);
            a.self_name[PATCH_NAME_LEN] = '\0';
        }
        return success();
    }
    plat_pos at = scan_for_marker(a.handle, a.length);
    uint8_t area[PATCH_AREA_LEN];
    if (at < 0 || !read_at(a.handle, at, area, PATCH_AREA_LEN))
        return failure("no stub's patch area found");
    a.kind = KIND_SFX;
    a.offset = le32(area + PATCH_OFFSET_AT);
    memcpy(a.self_name, area + PATCH_NAME_AT, PATCH_NAME_LEN);
    a.self_name[PATCH_NAME_LEN] = '\0';
    if (a.offset == 0)
        return failure("a stub whose patch area was never filled in");
    if (a.offset < at + static_cast<plat_pos>(PATCH_AREA_LEN))
        return failure("its archive offset " + std::to_string(a.offset) + " lies inside the stub");
    if (a.offset > a.length)
        return failure("its archive offset " + std::to_string(a.offset) + " lies beyond its end at "
                       + std::to_string(a.length) + "; truncated?");
    return success();
}

// The file as open on h, named path in messages; its archive is not looked
// for yet.
archive_file on_handle(const std::string &path, plat_handle h)
{
    archive_file a;
    a.path = path;
    a.handle = h;
    a.kind = KIND_NONE;
    a.length = plat_length(h);
    a.offset = 0;
    a.self_name[0] = '\0';
    return a;
}

// Opens the file, or says why it cannot be read.
outcome open_path(const std::string &path, archive_file *a)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return failure(errno_text());
    if (S_ISDIR(st.st_mode))
        return failure("is a directory");
    if (!S_ISREG(st.st_mode))
        return failure("not a regular file");
    const plat_handle h = posix_open_read_path(path.c_str());
    if (h == PLAT_NO_FILE)
        return failure("cannot read: " + errno_text());
    *a = on_handle(path, h);
    return success();
}

// Opens the file and finds its archive; dies naming the file and the
// reason when it cannot be read, or is neither a self-extracting file nor
// an archive.
archive_file open_archive(const std::string &path)
{
    archive_file a;
    if (const outcome opened = open_path(path, &a); !opened.ok)
        cli_die(path + ": " + opened.why);
    if (const outcome found = find_archive(a); !found.ok)
        cli_die(path + ": not a self-extracting file (" + found.why + ")");
    return a;
}

// A member name for a message: its characters in UTF-8, control bytes as
// '?', as the console shows it.
std::string shown_name(const char *field)
{
    char name[ARC_NAME_LEN];
    return utf8_of_cp437(name, ::shown_name(field, ARC_NAME_LEN, name));
}

// How a walk ended.
struct walk_end {
    header_verdict how = HEADER_END_MARKER; // an end, or (DAMAGE_ENDS_WALK) the damage found
    plat_pos at = 0;          // where that last header was looked for
    uint8_t found = 0;        // the byte that stood there
    bool cut = false;         // a member's packed bytes reach beyond the end of the file
    std::string cut_name;     // that member, as shown
    plat_pos cut_at = 0;      // its first packed byte
    int64_t cut_have = 0;     // its packed bytes the file holds
    uint32_t cut_want = 0;    // and those its header gives
};

// What a damaged header ends: the run, as it ends the stub's (the work of
// list, test and extract), or only a walk that examines the archive before
// any work, which then says where and why it stopped.
enum damage_action { DAMAGE_ENDS_RUN, DAMAGE_ENDS_WALK };

// Binds arc_in to the archive and visits every member through the stub's
// walk.
template <typename Visit>
walk_end walk(archive_file &a, std::vector<uint8_t> &in_buf, damage_action on_damage, Visit &&visit)
{
    copy_path(ctx.archive, a.path);
    arc_in.handle = a.handle;
    bs_init(&arc_in, in_buf.data(), static_cast<uint16_t>(in_buf.size()));
    bs_seek(&arc_in, a.offset, BS_SEEK_SET);
    walk_end e;
    auto next_header = [&](arc_header *h) {
        ctx.header_at = e.at = bs_tell(&arc_in);
        ctx.in_header = true;
        e.how = scan_header(h);
        e.found = h->raw[ARC_MARKER_AT];
        if (on_damage == DAMAGE_ENDS_RUN && header_damaged(e.how))
            header_fatal(e.how);
        ctx.in_header = false;
        return e.how == HEADER_MEMBER;
    };
    walk_members(next_header, [&](const arc_header &h, plat_pos data_at) {
        if (data_at + static_cast<plat_pos>(hdr_packed_size(h)) > a.length) {
            e.cut = true;
            e.cut_name = shown_name(hdr_name(h));
            e.cut_at = data_at;
            e.cut_have = a.length > data_at ? a.length - data_at : 0;
            e.cut_want = hdr_packed_size(h);
        }
        visit(h, data_at);
    });
    return e;
}

// A success when the archive ended at its end marker; else what is wrong
// with how it ended. Later members, had there been any, cannot be reached.
outcome walk_complete(const walk_end &e)
{
    char at[32];
    switch (e.how) {
    case HEADER_NO_MARKER:
        snprintf(at, sizeof at, "0x%02X", e.found);
        return failure("at offset " + std::to_string(e.at)
                       + (e.found == ARC_MARKER ? std::string(": the file ends one byte into a member header")
                                                : ": no member header (the byte there is " + std::string(at)
                                                      + "; every header begins with 0x1A)"));
    case HEADER_CUT_SHORT:
        return failure("at offset " + std::to_string(e.at)
                       + ": a member header is cut short by the end of the file");
    default:
        break;
    }
    if (e.cut)
        return failure("the archive ends inside member " + e.cut_name + " (at offset " + std::to_string(e.cut_at)
                       + ", " + std::to_string(e.cut_have) + " of its " + std::to_string(e.cut_want)
                       + " packed bytes are there)");
    if (e.how == HEADER_END_OF_FILE)
        return failure("the archive ends at offset " + std::to_string(e.at) + " without its end marker");
    return success();
}

// For list, test and extract: says on the report when the archive ended
// early. True when it did.
bool report_early_end(const archive_file &a, const walk_end &e)
{
    const outcome complete = walk_complete(e);
    if (complete.ok)
        return false;
    con_printf("%s: %s; later members, if there were any, are missing\n", a.path.c_str(), complete.why.c_str());
    return true;
}

void say_archive_line(const archive_file &a)
{
    if (a.kind == KIND_BARE) {
        con_printf("%s: archive\n", a.path.c_str());
        return;
    }
    if (a.kind == KIND_DOS) {
        con_printf("%s: DOS self-extracting file, archive at offset %" PRId64
                   " (the length its DOS header declares)\n",
                   a.path.c_str(), static_cast<int64_t>(a.offset));
        return;
    }
    con_printf("%s: self-extracting file, archive at offset %" PRId64 ", opens itself as ",
               a.path.c_str(), static_cast<int64_t>(a.offset));
    say_name_line(a.self_name, PATCH_NAME_LEN);
}

// Packed size as a percentage of the original, one decimal; "-" for an
// empty original.
std::string ratio(uint64_t packed, uint64_t original)
{
    if (original == 0)
        return "-";
    char buf[32];
    uint64_t tenths = (packed * 1000 + original / 2) / original;
    snprintf(buf, sizeof buf, "%" PRIu64 ".%" PRIu64 "%%", tenths / 10, tenths % 10);
    return buf;
}

// The DOS words as they stand, not normalised: a listing shows what the
// archive holds, even a month 0.
std::string dos_stamp(uint16_t d, uint16_t t)
{
    const dos_fields f = dos_unpack(d, t);
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
             f.second);
    return buf;
}

// Where test decodes to: the bytes are counted into the CRC and dropped,
// so nothing reaches a disk.
int open_null_sink()
{
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        cli_die("/dev/null: " + errno_text());
    return fd;
}

// What decoding a member gave.
struct decoded {
    uint16_t crc;
    uint64_t size;
};

// Decodes the member arc_in stands on into out_file, with the status line
// up for a large one.
decoded decode_member(const arc_header &h, const char *verb, std::vector<uint8_t> &out_buf)
{
    bs_init(&out_file, out_buf.data(), static_cast<uint16_t>(out_buf.size()));
    char name[ARC_NAME_LEN + 1];
    memcpy(name, hdr_name(h), ARC_NAME_LEN);
    name[ARC_NAME_LEN] = '\0';
    status_begin(std::string(verb) + " " + name, hdr_packed_size(h));
    member_written = 0;
    uint16_t crc = unpack_member(hdr_method(h), hdr_packed_size(h));
    status_end();
    bs_flush(&out_file);
    return {crc, member_written};
}

// A success when the decoded member matches its header; else what does
// not: the CRC and the original size the header gives (a size that differs
// is as telling as a CRC: a few bytes can decode to gigabytes).
outcome check_decoded(const arc_header &h, const decoded &d)
{
    std::string what;
    char buf[96];
    if (d.crc != hdr_crc(h)) {
        snprintf(buf, sizeof buf, "CRC mismatch, file damaged (stored %04x, decoded %04x)", hdr_crc(h), d.crc);
        what = buf;
    }
    if (d.size != hdr_unpacked_size(h)) {
        snprintf(buf, sizeof buf, "size mismatch%s (stored %" PRIu32 ", decoded %" PRIu64 ")",
                 what.empty() ? ", file damaged" : "", hdr_unpacked_size(h), d.size);
        what += (what.empty() ? "" : ", ") + std::string(buf);
    }
    return what.empty() ? success() : failure(what);
}

// A MEMBER given on the command line names a member: exactly, or but for
// the case of ASCII letters, as DOS names go.
bool same_name(const std::string &given, const std::string &member)
{
    return upper_ascii(given) == upper_ascii(member);
}

std::string one_operand(const char *command, const parsed_command &pc)
{
    if (pc.operands.size() != 1)
        cli_usage_error(command, pc.operands.empty() ? "FILE is needed" : "only one FILE is taken");
    return pc.operands[0];
}

// Whether a member may replace the entry st describes, by the stub's
// rules as the platform layer keeps them, or why not.
outcome replace_rule(const struct stat &st, plat_handle archive)
{
    switch (posix_create_refusal_of(st, archive)) {
    case CREATE_REFUSED_LINK:
        return failure("a symbolic link is in the way (never followed)");
    case CREATE_REFUSED_NOT_REGULAR:
        return failure("something other than a regular file is in the way");
    case CREATE_REFUSED_PROTECTED:
        return failure("that is the file being read");
    case CREATE_REFUSED_READ_ONLY:
        return failure("the file in the way is read-only");
    case CREATE_REFUSED_HARD_LINK:
        return failure("the file in the way has other hard links (" + std::to_string(st.st_nlink) + " names)");
    case CREATE_NOT_REFUSED:
        break;
    }
    return success();
}

// What stands at a member's name in DIR, looked at without following a
// link: the one look extract takes, before the member is decoded and again
// just before -f replaces what is there.
struct name_in_dir {
    bool taken = false;  // an entry of any kind is there
    outcome replaceable; // when taken: whether a member may replace it, or why not
};

name_in_dir look_at_name(int dir_fd, const std::string &name, plat_handle archive)
{
    name_in_dir at;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return at;
    at.taken = true;
    at.replaceable = replace_rule(st, archive);
    return at;
}

// Makes DIR and its missing parents, as mkdir -p does, and opens it: the
// descriptor every member is created, looked at, renamed and removed
// through. Dies when it cannot.
int open_extract_dir(const std::string &dir)
{
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        if (dir[i - 1] == '/')
            continue;
        const std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), DIR_MODE) != 0 && errno != EEXIST)
            cli_die(part + ": cannot create the directory: " + errno_text());
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        cli_die(dir + (errno == ENOTDIR ? std::string(": not a directory") : ": " + errno_text()));
    return fd;
}

// A new temporary file for the member in DIR, never one that was there,
// its name in ctx.temp and temp_live set (with the signals that would need
// it removed held off in between); -1 and errno when none can be made.
int create_temp(int dir_fd, const std::string &name)
{
    static const char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned serial;
    int fd = -1;
    for (int tries = 0; tries < TEMP_TRIES && fd < 0; tries++) {
        uint8_t noise[TEMP_RANDOM_LEN] = {};
        if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
            for (size_t i = 0; i < sizeof noise; i++)
                noise[i] = static_cast<uint8_t>((getpid() >> (i % 4 * 8)) + serial * 7 + i);
        serial++;
        std::string temp = "." + name + ".";
        for (uint8_t b : noise)
            temp += CHARS[b % (sizeof CHARS - 1)];
        sigset_t saved = cleanup_signals_block();
        copy_path(ctx.temp, temp);
        fd = openat(dir_fd, ctx.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    POSIX_CREATE_MODE);
        int create_errno = errno;
        temp_live = fd >= 0;
        cleanup_signals_unblock(saved);
        if (fd < 0 && create_errno != EEXIST) {
            errno = create_errno;
            return -1;
        }
    }
    return fd;
}

// Gives the complete temporary file the member's name, or says why not.
// The temporary file is gone either way.
outcome place_member(int dir_fd, const std::string &name, bool force, plat_handle archive)
{
    outcome placed;
    if (force) {
        const name_in_dir now = look_at_name(dir_fd, name, archive);
        if (now.taken && !now.replaceable.ok)
            placed = now.replaceable;
        else if (renameat(dir_fd, ctx.temp, dir_fd, name.c_str()) != 0)
            placed = failure(errno_text());
    } else {
        bool renamed = renameat2(dir_fd, ctx.temp, dir_fd, name.c_str(), RENAME_NOREPLACE) == 0;
        // A file system without that flag: a hard link is refused where
        // the name is taken just the same. One without hard links either
        // (some network and user-space ones) leaves a look and a rename,
        // which can only ever replace an entry, never write through it.
        if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
            renamed = linkat(dir_fd, ctx.temp, dir_fd, name.c_str(), 0) == 0;
            if (!renamed && errno != EEXIST) {
                if (look_at_name(dir_fd, name, archive).taken)
                    errno = EEXIST;
                else
                    renamed = renameat(dir_fd, ctx.temp, dir_fd, name.c_str()) == 0;
            }
        }
        if (!renamed)
            placed = failure(errno == EEXIST ? "it appeared while the member was extracted; left untouched"
                                             : errno_text());
    }
    sigset_t saved = cleanup_signals_block();
    unlinkat(dir_fd, ctx.temp, 0); // after a link, or a refusal; gone after a rename
    temp_live = 0;
    cleanup_signals_unblock(saved);
    return placed;
}

// What extract is asked to do.
struct extract_request {
    std::string file;
    std::string dir;  // without a trailing slash; "." when not given
    arg_list wanted;  // the MEMBERs; none: every member
    bool force;       // -f: replace what stands at a member's name
    bool keep;        // -n: skip, quietly, a member whose name is taken
};

// The request in extract's words; a usage error dies.
extract_request extract_request_of(const parsed_command &pc)
{
    extract_request r;
    r.force = has_option(pc, "--force");
    r.keep = has_option(pc, "--no-overwrite");
    if (r.force && r.keep)
        cli_usage_error("extract", "-f overwrites and -n keeps existing files: give one of them");
    if (pc.operands.empty())
        cli_usage_error("extract", "FILE is needed");
    r.dir = has_option(pc, "--directory") ? option_value(pc, "--directory") : ".";
    if (r.dir.empty())
        cli_usage_error("extract", "-d needs a directory");
    while (r.dir.size() > 1 && r.dir.back() == '/')
        r.dir.pop_back();
    r.file = pc.operands[0];
    r.wanted.assign(pc.operands.begin() + 1, pc.operands.end());
    return r;
}

bool is_wanted(const arg_list &wanted, const arc_header &h)
{
    if (wanted.empty())
        return true;
    const std::string name = utf8_of_cp437(hdr_name(h), ARC_NAME_LEN);
    for (const std::string &w : wanted)
        if (same_name(w, name))
            return true;
    return false;
}

// Every MEMBER named must be there before anything is written: dies naming
// those that are not.
void check_wanted_present(archive_file &a, std::vector<uint8_t> &in_buf, const arg_list &wanted)
{
    if (wanted.empty())
        return;
    std::vector<std::string> present;
    walk(a, in_buf, DAMAGE_ENDS_WALK, [&](const arc_header &h, plat_pos) {
        present.push_back(utf8_of_cp437(hdr_name(h), ARC_NAME_LEN));
    });
    std::string missing;
    for (const std::string &w : wanted) {
        bool found = false;
        for (const std::string &p : present)
            found = found || same_name(w, p);
        if (!found)
            missing += (missing.empty() ? "'" : ", '") + w + "'";
    }
    if (!missing.empty())
        cli_die(a.path + ": no member named " + missing);
}

// How a member fared, for the summary line.
enum member_fate { MEMBER_EXTRACTED, MEMBER_DAMAGED, MEMBER_REFUSED, MEMBER_KEPT, MEMBER_FATE_COUNT };

member_fate not_extracted(const std::string &why)
{
    con_printf("not extracted: %s\n", why.c_str());
    return MEMBER_REFUSED;
}

// Whether the member may be written under its name (shown, as the user
// gives it), with at what stands there now, or why not.
outcome extract_allowed(const extract_request &r, const arc_header &h, const name_in_dir &at,
                        const std::string &shown)
{
    if (!method_served(hdr_method(h)))
        return failure("method " + std::to_string(hdr_method(h)) + " is not one the stub extracts");
    if (!member_name_safe(h))
        return failure("not a plain file name");
    if (at.taken && !r.force)
        return failure(shown + " exists (-f overwrites)");
    if (at.taken && !at.replaceable.ok)
        return failure(shown + ": " + at.replaceable.why);
    return success();
}

// Extracts the member arc_in stands on into DIR, on a line of its own
// (none for a member -n keeps): decoded into a temporary file, dated, and
// renamed to its name.
member_fate extract_member(const extract_request &r, int dir_fd, const arc_header &h,
                           std::vector<uint8_t> &out_buf)
{
    // The file is named by the member's characters, in UTF-8.
    const std::string name = utf8_of_cp437(hdr_name(h), ARC_NAME_LEN);
    const std::string shown = r.dir == "." ? name : r.dir + "/" + name;
    const bool extractable = member_name_safe(h) && method_served(hdr_method(h));
    const name_in_dir at = extractable ? look_at_name(dir_fd, name, arc_in.handle) : name_in_dir{};
    if (r.keep && at.taken)
        return MEMBER_KEPT;
    con_name(hdr_name(h), NAME_COLUMN);
    if (const outcome allowed = extract_allowed(r, h, at, shown); !allowed.ok)
        return not_extracted(allowed.why);
    const int fd = create_temp(dir_fd, name);
    if (fd < 0) {
        const std::string why = errno_text();
        return not_extracted(shown + ": cannot create a file in " + r.dir + ": " + why);
    }
    copy_path(ctx.writing, shown);
    out_file.handle = fd;
    const decoded d = decode_member(h, "extracting", out_buf);
    plat_set_dos_time(fd, hdr_date(h), hdr_time(h));
    plat_close(fd);
    out_file.handle = PLAT_NO_FILE;
    if (const outcome placed = place_member(dir_fd, name, r.force, arc_in.handle); !placed.ok)
        return not_extracted(shown + ": " + placed.why);
    // Kept, as the stub keeps it: what could be decoded may still be of use.
    const outcome intact = check_decoded(h, d);
    if (intact.ok) {
        con_printf("extracted\n");
        return MEMBER_EXTRACTED;
    }
    con_printf("extracted, but %s\n", intact.why.c_str());
    return MEMBER_DAMAGED;
}

} // namespace

int64_t archive_offset_of(const std::string &path, int fd)
{
    archive_file a = on_handle(path, fd);
    const outcome found = find_archive(a);
    if (a.kind == KIND_NONE)
        return 0;
    if (!found.ok)
        cli_die(path + ": not a self-extracting file (" + found.why + ")");
    return a.offset;
}

outcome archive_walk(const std::string &path, int fd, int64_t offset, std::vector<std::string> *unserved,
                     std::vector<std::string> *names)
{
    archive_file a = on_handle(path, fd);
    a.kind = KIND_BARE;
    a.offset = offset;
    std::vector<uint8_t> in_buf(LIST_BUF_LEN);
    walk_end e = walk(a, in_buf, DAMAGE_ENDS_WALK, [&](const arc_header &h, plat_pos) {
        if (unserved != nullptr && !method_served(hdr_method(h)))
            unserved->push_back(shown_name(hdr_name(h)) + " (method " + std::to_string(hdr_method(h)) + ")");
        if (names != nullptr)
            names->emplace_back(hdr_name(h), strnlen(hdr_name(h), ARC_NAME_LEN));
    });
    arc_in.handle = PLAT_NO_FILE;
    return walk_complete(e);
}

sfx_kind self_extracting_kind(const std::string &path)
{
    archive_file a;
    if (!open_path(path, &a).ok)
        return SFX_NOT;
    const outcome found = find_archive(a);
    sfx_kind kind = !found.ok             ? SFX_NOT
                    : a.kind == KIND_SFX ? SFX_OURS
                    : a.kind == KIND_DOS ? SFX_DOS
                                         : SFX_NOT;
    plat_close(a.handle);
    return kind;
}

int cmd_list(const arg_list &args)
{
    parsed_command pc = parse_command("list", args, LIST_OPTIONS);
    if (pc.help) {
        con_printf("%s", LIST_HELP);
        return EXIT_OK;
    }
    archive_file a = open_archive(one_operand("list", pc));
    atexit(on_run_end);
    std::vector<uint8_t> in_buf(LIST_BUF_LEN);

    say_archive_line(a);
    if (!has_option(pc, "--verbose")) {
        uint64_t members = 0;
        walk_end end = walk(a, in_buf, DAMAGE_ENDS_RUN, [&](const arc_header &h, plat_pos data_at) {
            bool cut = data_at + static_cast<plat_pos>(hdr_packed_size(h)) > a.length;
            con_name(hdr_name(h), cut ? NAME_COLUMN : 0);
            con_printf("%s\n", cut ? "truncated" : "");
            members++;
        });
        bool early = report_early_end(a, end);
        con_printf("%s\n", plural(members, "member", "members").c_str());
        return early ? EXIT_FAILED : EXIT_OK;
    }
    // Columns: name 14, method 11, then packed, original, ratio, stamp, CRC,
    // each behind a blank (two before the stamp and the CRC).
    con_printf("%-14s%-11s %10s %10s %7s  %-19s  %s\n", "Name", "Method", "Packed", "Original",
               "Ratio", "Date       Time", "CRC");
    con_printf("%-14s%-11s %10s %10s %7s  %-19s  %s\n", "------------", "----------",
               "----------", "----------", "-------", "-------------------", "----");
    uint64_t members = 0, packed = 0, original = 0;
    walk_end end = walk(a, in_buf, DAMAGE_ENDS_RUN, [&](const arc_header &h, plat_pos data_at) {
        con_name(hdr_name(h), NAME_COLUMN);
        uint32_t p = hdr_packed_size(h), o = hdr_unpacked_size(h);
        std::string method = std::to_string(hdr_method(h)) + " " + method_list_name(hdr_method(h));
        con_printf("%-11s %10" PRIu32 " %10" PRIu32 " %7s  %s  %04x", method.c_str(), p, o,
                   ratio(p, o).c_str(),
                   dos_stamp(hdr_date(h), hdr_time(h)).c_str(), hdr_crc(h));
        if (data_at + static_cast<plat_pos>(p) > a.length)
            con_printf("  truncated");
        con_printf("\n");
        members++;
        packed += p;
        original += o;
    });
    bool early = report_early_end(a, end);
    con_printf("%-25s %10s %10s %7s\n", "", "----------", "----------", "-------");
    con_printf("%-25s %10" PRIu64 " %10" PRIu64 " %7s\n",
               plural(members, "member", "members").c_str(), packed, original,
               ratio(packed, original).c_str());
    return early ? EXIT_FAILED : EXIT_OK;
}

int cmd_test(const arg_list &args)
{
    parsed_command pc = parse_command("test", args, NO_OPTIONS);
    if (pc.help) {
        con_printf("%s", TEST_HELP);
        return EXIT_OK;
    }
    archive_file a = open_archive(one_operand("test", pc));
    atexit(on_run_end);
    std::vector<uint8_t> in_buf(IO_BUF_MAX), out_buf(IO_BUF_MAX);
    out_file.handle = open_null_sink();

    say_archive_line(a);
    uint64_t ok = 0, damaged = 0, untested = 0;
    walk_end end = walk(a, in_buf, DAMAGE_ENDS_RUN, [&](const arc_header &h, plat_pos) {
        // The name goes first, so that a decoder's own message lands behind
        // it on the member's line, as it does in the stub's output.
        con_name(hdr_name(h), NAME_COLUMN);
        if (!method_served(hdr_method(h))) {
            con_printf("not tested: method %u is not one the stub extracts\n", hdr_method(h));
            untested++;
            return;
        }
        const outcome intact = check_decoded(h, decode_member(h, "testing", out_buf));
        if (intact.ok) {
            con_printf("ok\n");
            ok++;
        } else {
            con_printf("%s\n", intact.why.c_str());
            damaged++;
        }
    });
    bool early = report_early_end(a, end);
    con_printf("%s: %" PRIu64 " ok, %" PRIu64 " damaged, %" PRIu64 " not tested\n",
               plural(ok + damaged + untested, "member", "members").c_str(), ok, damaged, untested);
    // A member the stub cannot extract is one the recipient will not get.
    return damaged == 0 && untested == 0 && !early ? EXIT_OK : EXIT_FAILED;
}

int cmd_extract(const arg_list &args)
{
    parsed_command pc = parse_command("extract", args, EXTRACT_OPTIONS);
    if (pc.help) {
        con_printf("%s", EXTRACT_HELP);
        return EXIT_OK;
    }
    const extract_request r = extract_request_of(pc);
    archive_file a = open_archive(r.file);
    std::vector<uint8_t> in_buf(IO_BUF_MAX), out_buf(IO_BUF_MAX);
    check_wanted_present(a, in_buf, r.wanted);

    const int dir_fd = open_extract_dir(r.dir);
    ctx.dir_fd = dir_fd;
    cleanup_signals_catch(remove_temp_and_reraise, nullptr);
    atexit(on_run_end);

    say_archive_line(a);
    uint64_t fates[MEMBER_FATE_COUNT] = {};
    walk_end end = walk(a, in_buf, DAMAGE_ENDS_RUN, [&](const arc_header &h, plat_pos) {
        if (is_wanted(r.wanted, h))
            fates[extract_member(r, dir_fd, h, out_buf)]++;
    });
    bool early = report_early_end(a, end);
    const uint64_t extracted = fates[MEMBER_EXTRACTED], damaged = fates[MEMBER_DAMAGED],
                   refused = fates[MEMBER_REFUSED], kept = fates[MEMBER_KEPT];
    con_printf("%s: %" PRIu64 " extracted, %" PRIu64 " damaged, %" PRIu64 " not extracted",
               plural(extracted + damaged + refused + kept, "member", "members").c_str(), extracted, damaged,
               refused);
    if (r.keep)
        con_printf(", %" PRIu64 " kept", kept);
    con_printf("\n");
    return damaged == 0 && refused == 0 && !early ? EXIT_OK : EXIT_FAILED;
}
