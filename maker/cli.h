// The pieces of sfxmake's command line: each subcommand, and what they share
// (error exits, file reading, the output written whole or not at all, the
// status line on standard error).
//
// sfxmake is a POSIX program, and it reaches the system two ways, each for
// its own reason. Wherever it runs the stub's code or must keep the stub's
// rules, it goes through the platform layer, as the stub does: the archive's
// handle behind arc_in (posix_open_read_path, and posix_read_at for a look
// at it before the walk), a member file's date (plat_set_dos_time), the
// decoders' writes (plat_write), standard output and the exit (plat_con_*,
// plat_exit), so that what it reads and writes is what the stub would.
// Everything that is sfxmake's own and that the stub never does (looking at
// operands with stat, making and opening DIR, each member's temporary file
// in DIR and its rename, reading FILEs, the temporary OUT and its rename,
// standard error, /dev/null as test's sink) is plain POSIX; extract judges
// what stands at a member's name by the layer's rules all the same
// (posix_create_refusal_of). A plat_handle of the POSIX layer is the file
// descriptor itself (platform/posix_host.h), so both may act on one file.
#pragma once

#include <signal.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "maker/outcome.h"
#include "maker/pack.h"

using arg_list = std::vector<std::string>;

// Exit statuses. FAILED: the command ran and found something wrong (a damaged
// member, a member not extracted, a damaged header). TROUBLE: it could not
// run (bad usage, a missing or unreadable file, no stub).
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_TROUBLE = 2;

// "sfxmake: MESSAGE" on standard error, exit with EXIT_TROUBLE.
[[noreturn]] void cli_die(const std::string &message);
// "sfxmake: MESSAGE" on standard error.
void cli_warn(const std::string &message);
// Every problem found in one go: each but the last warned about, the last
// dying (problems is not empty).
[[noreturn]] void cli_die_naming_all(const std::vector<std::string> &problems);
// A usage error: the message and "Try 'sfxmake CMD --help'.", EXIT_TROUBLE.
[[noreturn]] void cli_usage_error(const std::string &command, const std::string &message);

// One option a subcommand knows: "-m" and "--method", say. An option with
// a value takes it from the next word or, in the long form, after '='.
struct option_def {
    const char *short_name; // may be null
    const char *long_name;
    bool has_value;
};
struct parsed_command {
    std::vector<std::pair<std::string, std::string>> options; // long name, value
    arg_list operands;
    bool help = false;
};
// Options may stand anywhere among the operands; "--" ends them. Unknown
// options and missing values are usage errors.
parsed_command parse_command(const std::string &command, const arg_list &args,
                             const std::vector<option_def> &known);

// The value of the option given last under that long name, "" if none.
std::string option_value(const parsed_command &pc, const char *long_name);
bool has_option(const parsed_command &pc, const char *long_name);

// Formatted text to standard output through the console the decoders and
// the stub's own messages use, so that everything on standard output keeps
// its order. The text is UTF-8 (host paths, sfxmake's own words); member
// names, which are in code page 437, go through con_name.
void con_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A member name as the console shows it (its code page 437 characters in
// UTF-8, control bytes as '?'), padded with blanks to width.
void con_name(const char *name, unsigned width);

// Where write_all writes when given no offset: at the descriptor's position.
constexpr int64_t WRITE_AT_POSITION = -1;
// Writes all n bytes, at the descriptor's position or at offset at; false
// and errno otherwise. A write that takes nothing is a full disk (ENOSPC).
bool write_all(int fd, const uint8_t *bytes, size_t n, int64_t at = WRITE_AT_POSITION);
// Reads a whole regular file. false and the reason otherwise.
bool read_file(const std::string &path, byte_vec *out, std::string *why);
// The file opened to read, when it is a regular one, its stat in *st; -1
// with errno and *why set when it cannot be read or is no regular file.
// A FIFO is refused at once, never waited on.
struct stat;
int open_regular(const std::string &path, struct stat *st, std::string *why);
// Whether the file open on fd has the size and modification time it had
// when before was taken: an input read whole is what it was.
bool file_unchanged(int fd, const struct stat &before);
std::string base_name(const std::string &path);
std::string dir_name(const std::string &path);
// The reason for the last failed call, as text.
std::string errno_text();
// A count and its noun: "1 member", "2 members".
std::string plural(uint64_t n, const char *one, const char *many);

// A stub's patch area lies within this many bytes from the start of its
// file (ours are some 16 to 20 KB long): the search for one in a file
// stops there, so that looking at a file of any size reads little of it.
constexpr int64_t PATCH_SEARCH_LEN = int64_t(16) << 20;

// The signals that end a run, each of which must first remove the temporary
// file the run has in being (OUT's, extract's member's). Blocked while that
// file and the flag that tells the handler about it change together, so that
// the handler never sees one without the other; the mask before is returned.
constexpr size_t CLEANUP_SIGNAL_COUNT = 4;
sigset_t cleanup_signals_block();
void cleanup_signals_unblock(const sigset_t &saved);
// Has handler catch each of them but those the run was started to ignore
// (nohup), which stay ignored; their actions before go into old, when given.
void cleanup_signals_catch(void (*handler)(int), struct sigaction (*old)[CLEANUP_SIGNAL_COUNT]);
// Gives each of them back the action of old.
void cleanup_signals_restore(const struct sigaction (&old)[CLEANUP_SIGNAL_COUNT]);

// Reads and checks a stub; dies naming the path and the reason.
void load_stub(const std::string &path, byte_vec *stub, long *patch_at);
// OUT's base name in code page 437, as the stub stores the name it opens
// itself under; dies when it cannot be stored.
std::string self_name_for(const std::string &out);
// Dies when OUT cannot be written whatever -f says: it is a directory, or
// the directory it would be in is missing or no directory.
void check_out_path(const std::string &out);
// OUT while it is written: a temporary file beside it, renamed into place
// only when all of it is written, so that a failure, or a signal that ends
// the run, never leaves a half-written OUT. Every error dies naming OUT
// (and removes the temporary file).
struct output_file {
    std::string out;
    int fd = -1;
    uint64_t size = 0; // bytes put so far
    byte_vec pending;  // put, not yet written
};
void output_begin(output_file *f, const std::string &out);
void output_put(output_file *f, const uint8_t *bytes, size_t n);
inline void output_put(output_file *f, const byte_vec &bytes) { output_put(f, bytes.data(), bytes.size()); }
// Writes over bytes put already (a header whose sizes are known only later).
void output_put_at(output_file *f, uint64_t at, const uint8_t *bytes, size_t n);
// Puts n bytes of the file open on from, from offset at on, or as many as
// it holds: the count put, or UINT64_MAX when from cannot be read (errno).
uint64_t output_copy(output_file *f, int from, uint64_t at, uint64_t n);
void output_flush(output_file *f);
// A scratch file beside OUT, already unlinked: gone however the run ends.
int output_scratch(const output_file &f);
// Bytes put aside until they are known to be wanted: in memory up to a few
// MiB, beyond that in a scratch file beside OUT.
struct spool {
    byte_vec mem;         // the bytes behind those in the file
    int fd = -1;          // the scratch file, made when first needed
    uint64_t in_file = 0; // bytes in it
};
inline uint64_t spool_size(const spool &s) { return s.in_file + s.mem.size(); }
void spool_put(spool *s, const output_file &f, const byte_vec &bytes);
// Empties the spool; its scratch file is kept, to be written over.
inline void spool_reset(spool *s)
{
    s->in_file = 0;
    s->mem.clear();
}
// Puts the spool's bytes into OUT.
void spool_copy(output_file *f, const spool &s);
void spool_close(spool *s);
// Gives OUT its mode and renames it into place.
void output_commit(output_file *f);

// Refuses, naming every one, the FILEs that stat finds too large for a
// member, before any is read; the sizes' sum, for the status line.
void check_input_sizes(const arg_list &files, uint64_t *total);
// Packs each FILE as the member of its name (names[i]), with the method or
// best, into OUT, reading it in blocks as the status line follows. A FILE
// that changed as it was read is warned about and gives EXIT_FAILED (its
// member holds what was read); else EXIT_OK. Dies on what stops the work.
// note goes before the status line's words.
int pack_files(output_file *out, const arg_list &files, const std::vector<std::string> &names, int method,
               uint64_t total, const std::string &note);

// The status line: one line on standard error that updates in place, for
// work of at least STATUS_MIN_BYTES. Silent when standard error is not a
// terminal. It is drawn at the cursor and stepped back over with
// backspaces, so it can share a line with text already on standard output.
constexpr uint64_t STATUS_MIN_BYTES = 1u << 20;
void status_begin(const std::string &label, uint64_t total);
// done of total; shown as a percentage, redrawn at most every few tenths of
// a second.
void status_advance(uint64_t done);
// Replaces the label, keeping the total.
void status_relabel(const std::string &label);
// Erases the line and leaves the cursor where it was before status_begin.
void status_end();
// Erases the line for a message, and draws it again after it.
void status_hide();
void status_show();

// Where the archive in FILE, open on fd, begins, found as list finds it: 0
// for a bare archive, the archive's offset in a self-extracting file of
// ours or of DOS, and 0 for a file of none of these kinds. Dies naming the
// file (path, whatever stands there by now) and the reason when it is of
// one of the kinds but holds no archive where it says.
int64_t archive_offset_of(const std::string &path, int fd);
// Walks the archive that begins at offset in the file open on fd as the
// stub would: a success when the walk reaches the end marker; else where
// and what stops it short of that (a damaged header, a member cut short by
// the end of the file, no end marker). With unserved, also the members the
// stub does not extract, as "NAME (method N)"; with names, the name fields
// (up to their NUL) of the members walked.
outcome archive_walk(const std::string &path, int fd, int64_t offset,
                     std::vector<std::string> *unserved = nullptr, std::vector<std::string> *names = nullptr);
// What a file is, as list finds it: a self-extracting file built on one of
// our stubs or one of the DOS era (either with its archive found), or
// neither (SFX_NOT: a bare archive, any other file, no file at all).
enum sfx_kind { SFX_NOT, SFX_OURS, SFX_DOS };
sfx_kind self_extracting_kind(const std::string &path);

// The subcommands. args are the words after the subcommand's name.
int cmd_create(const arg_list &args);
int cmd_wrap(const arg_list &args);
int cmd_default(const arg_list &args); // the form without a subcommand
int cmd_list(const arg_list &args);
int cmd_test(const arg_list &args);
int cmd_extract(const arg_list &args);

// True when the word asks for help.
inline bool is_help(const std::string &a) { return a == "-h" || a == "--help"; }
