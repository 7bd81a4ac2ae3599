// Building self-extracting files: "create" packs files, "wrap" puts an
// existing archive behind the stub, and the form without a subcommand does
// either, as sfxmake always has.
#include <stdio.h>
#include <sys/stat.h>

#include "driver/archive.h"
#include "driver/extract.h"
#include "maker/cli.h"
#include "maker/names.h"
#include "maker/stub_targets.h"
#include "platform/win32_names.h"
#include "platform/platform.h"

namespace {

const char CREATE_HELP[] =
    "usage: sfxmake create [-m METHOD] [--target TARGET | --stub PATH] OUT FILE...\n"
    "\n"
    "Packs each FILE as a member of an archive and writes OUT, a self-extracting\n"
    "file: the stub followed by that archive.\n"
    "\n"
    "  -m, --method METHOD  1, 2 (stored), 8, 9, 10 (packed) or best, the default:\n"
    "                       each member is packed with every method and the\n"
    "                       smallest result is kept\n"
    "      --target TARGET  build for TARGET (default: this machine's); see\n"
    "                       'sfxmake targets'\n"
    "      --stub PATH      the stub to use, whatever the target\n"
    "\n"
    "Members are named by the files' base names (at most 12 bytes) and dated with\n"
    "their modification times. OUT's base name (at most 12 bytes) is the name the\n"
    "stub opens itself under: run OUT under that name from its own directory.\n";

const char WRAP_HELP[] =
    "usage: sfxmake wrap [--target TARGET | --stub PATH] ARCHIVE OUT\n"
    "\n"
    "Writes OUT, a self-extracting file: the stub followed by ARCHIVE, byte for\n"
    "byte. ARCHIVE may also be a self-extracting file, ours or DOS (an old .EXE):\n"
    "then its archive is taken out of it, from where 'sfxmake list' finds it to\n"
    "the end of the file, so that an old file becomes one for today's machines.\n"
    "Members of methods the stub does not extract are kept as they are.\n"
    "\n"
    "      --target TARGET  build for TARGET (default: this machine's); see\n"
    "                       'sfxmake targets'\n"
    "      --stub PATH      the stub to use, whatever the target\n";

const char DEFAULT_HELP[] =
    "usage: sfxmake [-m METHOD] [--target TARGET | --stub PATH] OUT FILE...\n"
    "       sfxmake -a ARCHIVE [--target TARGET | --stub PATH] OUT\n"
    "\n"
    "The first form is 'sfxmake create', the second 'sfxmake wrap'.\n"
    "See 'sfxmake --help' for every command.\n";

const std::vector<option_def> CREATE_OPTIONS = {
    {"-m", "--method", true},
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
};
const std::vector<option_def> WRAP_OPTIONS = {
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
};
const std::vector<option_def> DEFAULT_OPTIONS = {
    {"-m", "--method", true},
    {nullptr, "--stub", true},
    {nullptr, "--target", true},
    {"-a", "--archive", true},
};

int parse_method(const std::string &command, const std::string &s)
{
    if (s == "best")
        return MAKER_METHOD_BEST;
    for (int m : {1, 2, 8, 9, 10})
        if (s == std::to_string(m))
            return m;
    cli_usage_error(command, "unknown method '" + s + "' (use 1, 2, 8, 9, 10 or best)");
}

// --stub, else the stub of --target, else this machine's.
std::string stub_of(const parsed_command &pc)
{
    return choose_stub(option_value(pc, "--stub"), option_value(pc, "--target"));
}

// What the status line shows while members are packed.
struct pack_progress {
    std::string name;
    size_t index, count;  // this member, of count
    uint64_t done_before; // input bytes of the members packed already
    uint64_t size;        // this member's
};

void on_pack_method(int method, unsigned attempt, unsigned attempts, void *ctx)
{
    const pack_progress &p = *static_cast<const pack_progress *>(ctx);
    status_relabel("packing " + p.name + " (" + std::to_string(p.index + 1) + "/"
                   + std::to_string(p.count) + ") method " + std::to_string(method));
    status_advance(p.done_before + p.size * (attempt - 1) / attempts);
}

// Names Windows would take for a device or change (see platform/win32_names.h):
// the Windows stub refuses them, so a file for Windows is not built with one.
const char WINDOWS_TARGET[] = "windows-x86_64";
const char WINDOWS_NAME_RULE[] =
    "a device name, a name ending in a dot or a space, or one with < > \" | ? *";

void check_windows_name(const std::string &path, const std::string &cp437, const std::string &host,
                        const char *what)
{
    if (!win32_name_allowed(cp437.c_str(), static_cast<unsigned>(cp437.size())))
        cli_die(path + ": '" + host + "' cannot be " + what + " on Windows: " + WINDOWS_NAME_RULE);
}

int build(const std::string &out, const arg_list &files, int method, const parsed_command &pc)
{
    const std::string self_name = self_name_for(out);
    const bool for_windows = option_value(pc, "--stub").empty() && option_value(pc, "--target") == WINDOWS_TARGET;
    if (for_windows)
        check_windows_name(out, self_name, base_name(out), "the name the stub opens itself under");
    byte_vec stub;
    long patch_at;
    load_stub(stub_of(pc), &stub, &patch_at);

    // Every name is judged before anything is packed, and the sizes give
    // the status line its total. Names are stored in code page 437.
    uint64_t total = 0;
    std::vector<std::string> names;
    for (const std::string &path : files) {
        const std::string host = base_name(path);
        std::string name, why;
        if (!utf8_to_cp437(host, &name, &why))
            cli_die(path + ": '" + host + "' cannot be a member name: " + why);
        if (name.size() > ARC_NAME_MAX)
            cli_die(path + ": name too long: member names are at most 12 bytes (code page 437), '"
                    + host + "' has " + std::to_string(name.size()));
        if (!plain_file_name(name.c_str(), static_cast<unsigned>(name.size())))
            cli_die(path + ": '" + host + "' is not a plain file name the stub would accept");
        if (for_windows)
            check_windows_name(path, name, host, "a member name");
        names.push_back(name);
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }

    byte_vec archive;
    status_begin("packing", total);
    pack_progress progress = {"", 0, files.size(), 0, 0};
    for (size_t i = 0; i < files.size(); i++) {
        const std::string &path = files[i];
        byte_vec data;
        std::string why;
        if (!read_file(path, &data, &why))
            cli_die(path + ": cannot read: " + why);
        if (data.size() > UINT32_MAX)
            cli_die(path + ": too large: a member holds at most 4 GiB - 1 bytes");
        struct stat st;
        int64_t mtime = stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
        uint16_t d, t;
        dos_datetime(mtime, &d, &t);
        progress.name = base_name(path);
        progress.index = i;
        progress.size = data.size();
        append_member(&archive, make_member_observed(names[i], data, method, d, t,
                                                     on_pack_method, &progress));
        progress.done_before += data.size();
        status_advance(progress.done_before);
    }
    append_end(&archive);

    status_relabel("writing " + base_name(out));
    patch_stub(&stub, patch_at, static_cast<uint32_t>(stub.size()), self_name);
    write_output(out, stub, archive);
    status_end();
    return EXIT_OK;
}

int wrap(const std::string &archive_path, const std::string &out, const parsed_command &pc)
{
    const std::string self_name = self_name_for(out);
    byte_vec stub;
    long patch_at;
    load_stub(stub_of(pc), &stub, &patch_at);
    byte_vec archive;
    std::string why;
    if (!read_file(archive_path, &archive, &why))
        cli_die(archive_path + ": cannot read: " + why);
    // From a self-extracting file, ours or of DOS, only its archive is
    // taken, byte for byte to the end of the file.
    int64_t offset = archive_offset_of(archive_path);
    if (offset > static_cast<int64_t>(archive.size()))
        cli_die(archive_path + ": changed while it was read");
    archive.erase(archive.begin(), archive.begin() + offset);
    patch_stub(&stub, patch_at, static_cast<uint32_t>(stub.size()), self_name);
    write_output(out, stub, archive);
    return EXIT_OK;
}

// OUT FILE..., packed by the method asked for, or by the best one.
int build_command(const std::string &command, const parsed_command &pc)
{
    int method = has_option(pc, "--method") ? parse_method(command, option_value(pc, "--method"))
                                            : MAKER_METHOD_BEST;
    if (pc.operands.size() < 2)
        cli_usage_error(command, pc.operands.empty() ? "OUT and at least one FILE are needed"
                                                     : "at least one FILE is needed");
    arg_list files(pc.operands.begin() + 1, pc.operands.end());
    return build(pc.operands[0], files, method, pc);
}

} // namespace

int cmd_create(const arg_list &args)
{
    parsed_command pc = parse_command("create", args, CREATE_OPTIONS);
    if (pc.help) {
        con_printf("%s", CREATE_HELP);
        return EXIT_OK;
    }
    return build_command("create", pc);
}

int cmd_wrap(const arg_list &args)
{
    parsed_command pc = parse_command("wrap", args, WRAP_OPTIONS);
    if (pc.help) {
        con_printf("%s", WRAP_HELP);
        return EXIT_OK;
    }
    if (pc.operands.size() != 2)
        cli_usage_error("wrap", "ARCHIVE and OUT are needed, and nothing else");
    return wrap(pc.operands[0], pc.operands[1], pc);
}

int cmd_default(const arg_list &args)
{
    parsed_command pc = parse_command("", args, DEFAULT_OPTIONS);
    if (pc.help) {
        con_printf("%s", DEFAULT_HELP);
        return EXIT_OK;
    }
    if (has_option(pc, "--archive")) {
        if (has_option(pc, "--method"))
            cli_usage_error("", "-a wraps an archive as it is; -m does not go with it");
        if (pc.operands.size() != 1)
            cli_usage_error("", "-a ARCHIVE takes exactly one OUT");
        return wrap(option_value(pc, "--archive"), pc.operands[0], pc);
    }
    return build_command("", pc);
}
