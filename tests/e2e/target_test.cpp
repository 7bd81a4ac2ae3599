// What makes a stub run on any machine of its target: a static executable
// of the right machine, no system calls newer than Linux 3.2, and a run that
// needs nothing of the system at all (chroot into a directory that holds
// only the self-extracting file).
#include <ctype.h>
#include <elf.h>
#include <stddef.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

std::string stub_file() { return stub_dir() + "/" + STUB; }

// What the program prints, or "" when it cannot be run.
std::string output_of(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string machine_name()
{
    if (!stub_target().empty())
        return stub_target().substr(stub_target().find('-') + 1);
    struct utsname u;
    uname(&u);
    return u.machine;
}

TEST(E2eTarget, StubIsAStaticExecutableOfItsMachine)
{
#ifdef SFX_E2E_SANITIZED
    if (stub_target().empty())
        GTEST_SKIP() << "the sanitizer build's own stub is linked with the system's C library";
#endif
    if (access("/usr/bin/readelf", X_OK) != 0)
        GTEST_SKIP() << "readelf is missing (Debian's binutils)";
    const bytes &image = stub_image(STUB);
    ASSERT_GE(image.size(), sizeof(Elf32_Ehdr));
    ASSERT_EQ(memcmp(image.data(), ELFMAG, SELFMAG), 0);
    // Each machine: its ELF machine number, class and byte order.
    struct machine {
        uint16_t number;
        uint8_t elf_class;
        uint8_t order;
    };
    const std::map<std::string, machine> machines = {
        {"x86_64", {EM_X86_64, ELFCLASS64, ELFDATA2LSB}},   {"aarch64", {EM_AARCH64, ELFCLASS64, ELFDATA2LSB}},
        {"armhf", {EM_ARM, ELFCLASS32, ELFDATA2LSB}},       {"armel", {EM_ARM, ELFCLASS32, ELFDATA2LSB}},
        {"i386", {EM_386, ELFCLASS32, ELFDATA2LSB}},        {"ppc64el", {EM_PPC64, ELFCLASS64, ELFDATA2LSB}},
        {"s390x", {EM_S390, ELFCLASS64, ELFDATA2MSB}},
    };
    ASSERT_EQ(machines.count(machine_name()), 1u) << machine_name();
    const machine &m = machines.at(machine_name());
    EXPECT_EQ(image[EI_CLASS], m.elf_class);
    ASSERT_EQ(image[EI_DATA], m.order);
    // e_type and e_machine stand at the same offsets in both classes.
    auto half = [&](size_t at) {
        return static_cast<uint16_t>(m.order == ELFDATA2LSB ? image[at] | image[at + 1] << 8
                                                            : image[at] << 8 | image[at + 1]);
    };
    EXPECT_EQ(half(offsetof(Elf32_Ehdr, e_type)), ET_EXEC)
        << "a position-independent executable needs a loader's relocation";
    EXPECT_EQ(half(offsetof(Elf32_Ehdr, e_machine)), m.number);
    // The build dropped the section table (cmake/drop_section_headers.cmake),
    // which no loader reads, for every class and byte order.
    const bool wide = m.elf_class == ELFCLASS64;
    EXPECT_EQ(half(wide ? offsetof(Elf64_Ehdr, e_shnum) : offsetof(Elf32_Ehdr, e_shnum)), 0);
    const size_t shoff = wide ? offsetof(Elf64_Ehdr, e_shoff) : offsetof(Elf32_Ehdr, e_shoff);
    for (size_t i = 0; i < (wide ? 8u : 4u); i++)
        EXPECT_EQ(image[shoff + i], 0) << "e_shoff, byte " << i;

    const std::string segments = output_of("readelf -lW '" + stub_file() + "'");
    ASSERT_NE(segments.find("LOAD"), std::string::npos) << segments;
    EXPECT_EQ(segments.find("INTERP"), std::string::npos) << segments;
    EXPECT_EQ(segments.find("program interpreter"), std::string::npos) << segments;
    const std::string dynamic = output_of("readelf -dW '" + stub_file() + "'");
    EXPECT_EQ(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
}

// Every system call a run can make, with the Linux version that brought it,
// by the names of every target, then those of one target's own (the 32-bit
// targets' 64-bit forms, their start-up's and the frame a handler returns
// from). A call that is not here must be looked up and added, or avoided
// where it is newer than 3.2.
const std::map<std::string, std::string> KNOWN_CALLS = {
    {"read", "1.0"}, {"write", "1.0"}, {"open", "1.0"}, {"close", "1.0"}, {"lseek", "1.0"},
    {"ioctl", "1.0"}, {"fcntl", "1.0"}, {"ftruncate", "1.0"}, {"mmap", "1.0"}, {"munmap", "1.0"},
    {"fstat", "1.0"}, {"lstat", "1.0"}, {"stat", "1.0"}, {"readlink", "1.0"}, {"getpid", "1.0"},
    {"kill", "1.0"}, {"dup2", "1.0"}, {"sysinfo", "1.0"}, {"brk", "1.0"}, {"exit", "1.0"},
    {"poll", "2.1.23"}, {"rt_sigaction", "2.1.68"}, {"rt_sigprocmask", "2.1.68"},
    {"rt_sigreturn", "2.1.68"}, {"gettid", "2.4.11"}, {"tkill", "2.4.22"},
    {"exit_group", "2.5.35"}, {"set_tid_address", "2.5.48"}, {"tgkill", "2.5.75"},
    {"openat", "2.6.16"}, {"newfstatat", "2.6.16"}, {"readlinkat", "2.6.16"}, {"ppoll", "2.6.16"},
    {"futimesat", "2.6.16"}, {"utimensat", "2.6.22"}, {"dup3", "2.6.27"},
};
const std::map<std::string, std::string> LARGE_FILE_CALLS = {
    {"_llseek", "1.1.46"}, {"mmap2", "2.3.31"}, {"stat64", "2.3.34"}, {"lstat64", "2.3.34"}, {"fstat64", "2.3.34"},
};
const std::map<std::string, std::map<std::string, std::string>> TARGET_CALLS = {
    {"x86_64", {{"arch_prctl", "2.5.0"}}},
    {"aarch64", {}},
    {"armhf", {{"sigreturn", "1.0"}}},
    {"armel", {{"sigreturn", "1.0"}}},
    {"i386", {}},
    {"ppc64el", {}},
    {"s390x", {{"sigreturn", "1.0"}}},
};
const std::set<std::string> LARGE_FILE_TARGETS = {"armhf", "armel", "i386"};

bool known_call(const std::string &machine, const std::string &call)
{
    if (KNOWN_CALLS.count(call) != 0)
        return true;
    if (LARGE_FILE_TARGETS.count(machine) != 0 && LARGE_FILE_CALLS.count(call) != 0)
        return true;
    auto own = TARGET_CALLS.find(machine);
    return own != TARGET_CALLS.end() && own->second.count(call) != 0;
}

// The runner that traces every call: qemu's user emulation of the stub's
// machine with -strace, which prints one line per call on standard error.
std::vector<std::string> tracing_runner()
{
    std::vector<std::string> r = runner();
    if (r.empty()) {
        const std::string qemu = "/usr/bin/qemu-" + machine_name();
        if (access(qemu.c_str(), X_OK) == 0)
            r.push_back(qemu);
    }
    if (r.empty() || r[0].find("qemu-") == std::string::npos)
        return {};
    r.insert(r.begin() + 1, "-strace");
    return r;
}

// The calls of a trace: the name in each line "PID NAME(ARGS...".
std::set<std::string> calls_in(const std::string &trace)
{
    std::set<std::string> names;
    size_t i = 0;
    while (i < trace.size()) {
        size_t end = trace.find('\n', i);
        if (end == std::string::npos)
            end = trace.size();
        size_t p = i;
        while (p < end && isdigit(static_cast<unsigned char>(trace[p])))
            p++;
        if (p > i && p < end && trace[p] == ' ') {
            size_t name = ++p;
            while (p < end && (islower(static_cast<unsigned char>(trace[p])) || isdigit(static_cast<unsigned char>(trace[p])) || trace[p] == '_'))
                p++;
            if (p > name && p < end && trace[p] == '(')
                names.insert(trace.substr(name, p - name));
        }
        i = end + 1;
    }
    return names;
}

TEST(E2eTarget, EverySystemCallOfARunIsOneOfLinux32)
{
    const std::vector<std::string> tracer = tracing_runner();
    if (tracer.empty())
        GTEST_SKIP() << "no qemu-" << machine_name() << " to trace the calls with (Debian's qemu-user)";
    std::set<std::string> seen;
    // A run through every method, an overwrite question answered, a member
    // dated from the zone file; then one ended by a signal at the question.
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "signal at the question" : "complete run");
        scratch s;
        bytes text;
        for (int i = 0; i < 400; i++)
            for (char c : "the quick brown fox " + std::to_string(i % 17) + "\n")
                text.push_back(static_cast<uint8_t>(c));
        std::vector<scratch::input> in = {{"OLD.TXT", to_bytes("new\n")}, {"TEXT.TXT", text}};
        ASSERT_TRUE(s.make(SELF, in));
        s.put("OLD.TXT", "old\n");
        run_options o;
        o.program = tracer[0];
        o.host_tool = true;
        o.args.assign(tracer.begin() + 1, tracer.end());
        o.args.push_back("./" + SELF);
        o.tz = "Europe/Berlin";
        o.tty = true;
        if (signalled)
            o.signal = send_signal{0, SIGINT};
        else
            o.keys = {to_bytes("y")};
        run_result r = s.run(o);
        if (signalled) {
            EXPECT_EQ(r.term_signal, SIGINT);
        } else {
            EXPECT_TRUE(r.exited && r.status == 1) << r.status << " signal " << r.term_signal;
            EXPECT_EQ(s.get("TEXT.TXT"), text);
        }
        const std::set<std::string> calls = calls_in(r.err);
        EXPECT_GT(calls.size(), 5u) << r.err.substr(0, 2000);
        seen.insert(calls.begin(), calls.end());
    }
    std::string all;
    for (const std::string &c : seen) {
        all += " " + c;
        EXPECT_TRUE(known_call(machine_name(), c)) << c << ": not known to be in Linux 3.2 on " << machine_name();
    }
    RecordProperty("system_calls", all);
}

TEST(E2eTarget, AloneInAnEmptyRootTheStubExtractsEverythingDatedAsUtc)
{
    // Under an emulator, its static build goes into the root beside the
    // program: the emulator the runs use needs the system's libraries.
    std::string emulator;
    if (!runner().empty()) {
        const std::string static_build = runner()[0] + "-static";
        if (runner().size() != 1 || runner()[0].find("qemu-") == std::string::npos
            || access(static_build.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no " << static_build << " (Debian's qemu-user-static) to run the stub in the empty root";
        emulator = static_build;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "chroot needs root";
    const char *chroot_program = "/usr/sbin/chroot";
    if (access(chroot_program, X_OK) != 0)
        GTEST_SKIP() << "no " << chroot_program;
    scratch s;
    bytes big(90000);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    // The static stub sfxmake builds with, whatever the build's own
    // build/sfxstub is.
    const std::vector<scratch::input> in = {
        {"SUMMER.TXT", to_bytes("a summer day\n"), 1689422400}, // 2023-07-15 12:00:00 UTC
        {"WINTER.BIN", big, 1673784000},                        // 2023-01-15 12:00:00 UTC
    };
    ASSERT_TRUE(s.make(SELF, in));
    // With no TZ (and no /etc/localtime), and with a zone that cannot be
    // found there: UTC both times.
    for (const char *tz : {"", "Europe/Berlin"}) {
        SCOPED_TRACE(std::string("TZ=") + tz);
        const std::string root = s.aux(std::string("root-") + (*tz != '\0' ? "berlin" : "none"));
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        write_file(root + "/" + SELF, s.get(SELF), 0755);
        run_options o;
        o.program = chroot_program;
        o.host_tool = true;
        o.args = {root, "/" + SELF};
        if (!emulator.empty()) {
            write_file(root + "/emulator", read_file(emulator), 0755);
            o.args = {root, "/emulator", "/" + SELF};
        }
        o.tz = tz;
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
        // WINTER.BIN is packed: its meter stands between name and verdict.
        const std::string out = r.out_text();
        EXPECT_EQ(out.rfind(banner(SELF) + finished("SUMMER.TXT") + extracting("WINTER.BIN"), 0), 0u) << shown(out);
        EXPECT_EQ(out.size() - out.rfind("finished.\n"), 10u) << shown(out);
        listing f = list_dir(root);
        EXPECT_EQ(f.size(), emulator.empty() ? 3u : 4u);
        for (const scratch::input &i : in) {
            SCOPED_TRACE(i.name);
            EXPECT_EQ(f[i.name].data, i.data);
            EXPECT_EQ(f[i.name].mtime.tv_sec, i.mtime);
        }
    }
}

} // namespace

namespace {

// Run set-user-ID (as another user than the one who starts it), the stub
// reads no zone file that TZ names by path, as the C library's own time
// zone code would not: a program with more rights than its user must not
// open a file of the user's choosing. A zone named under the system's zone
// directories is still read.
TEST(E2eTarget, SetUserIdRunReadsNoZoneFileNamedByPath)
{
#ifdef SFX_E2E_SANITIZED
    GTEST_SKIP() << "the sanitizer's run-time does not start set-user-ID";
#endif
    if (!runner().empty())
        GTEST_SKIP() << "under an emulator the stub does not run set-user-ID";
    if (geteuid() != 0)
        GTEST_SKIP() << "making a program set-user-ID of another user needs root";
    const struct passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0)
        GTEST_SKIP() << "no user nobody";
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0)
        GTEST_SKIP() << "no Europe/Berlin (Debian's tzdata)";
    struct row {
        const char *tz;
        int64_t summer_east;
    } rows[] = {{"/usr/share/zoneinfo/Europe/Berlin", 0}, {"Europe/Berlin", 7200}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string("TZ=") + r.tz);
        scratch s;
        struct statvfs fs;
        ASSERT_EQ(statvfs(s.run_dir().c_str(), &fs), 0);
        if ((fs.f_flag & ST_NOSUID) != 0)
            GTEST_SKIP() << s.run_dir() << " is mounted nosuid";
        member jul = stored("JUL.TXT", "j");
        jul.date = dos_date(1999, 7, 4);
        jul.time = dos_time(12, 0, 0);
        s.install(self_extractor(archive_of({jul}), SELF), SELF);
        ASSERT_EQ(chmod(s.run_dir().c_str(), 0777), 0);
        ASSERT_EQ(chown(s.path(SELF).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(s.path(SELF).c_str(), 04755), 0);
        run_options o;
        o.tz = r.tz;
        run_result res = s.run(o);
        EXPECT_TRUE(res.ended_with_1()) << res.status << " " << res.out_text();
        EXPECT_EQ(s.files()["JUL.TXT"].mtime.tv_sec, dos_epoch_utc(jul.date, jul.time) - r.summer_east);
    }
}

} // namespace
