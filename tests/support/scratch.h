// A fresh scratch directory for a test that runs programs. It has two
// parts: run/ is the child's current directory (the only place the stub may
// touch), aux/ lies beside it for everything kept outside (captured output,
// files that links point at, inputs for sfxmake, sanitizer logs).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/archive_build.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace harness {

class scratch {
public:
    scratch();
    ~scratch();
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;

    const std::string &root() const { return root_; }
    std::string run_dir() const { return root_ + "/run"; }
    std::string path(const std::string &name) const { return run_dir() + "/" + name; }
    std::string aux(const std::string &name) const { return root_ + "/aux/" + name; }

    // A file in run/.
    void put(const std::string &name, const bytes &data, mode_t mode = 0644) const;
    void put(const std::string &name, std::string_view text, mode_t mode = 0644) const;
    bytes get(const std::string &name) const;
    bool has(const std::string &name) const;
    void set_mtime(const std::string &name, int64_t epoch) const;

    // Writes the self-extracting file into run/ (mode 0755) and makes it
    // what run() starts by default.
    void install(const bytes &sfx, const std::string &name = "SELF.EXE");
    bool install_sparse(int64_t size, const std::vector<piece> &pieces,
                        const std::string &name = "SELF.EXE");
    // Builds the self-extracting file with the real sfxmake from the given
    // inputs (each written to aux/in/ with the given mtime) and installs it.
    // Returns false (the test has failed) when sfxmake did not succeed.
    struct input {
        std::string name;
        bytes data;
        int64_t mtime = DEFAULT_EPOCH_UTC;
    };
    bool make(const std::string &out_name, const std::vector<input> &inputs,
              const std::vector<std::string> &maker_args = {});
    const std::string &installed() const { return installed_; }

    // run/ as the run left it; the installed file is left out unless asked.
    listing files(bool with_installed = false) const;

    // Runs in run/ (the installed file unless the options name a program),
    // keeping its captures in aux/.
    run_result run(const run_options &opt = {}) const;

private:
    std::string root_;
    std::string installed_;
    mutable unsigned runs_ = 0;
};

} // namespace harness
