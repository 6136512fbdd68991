#pragma once
// End-to-end test helper: a private temporary directory per test with its own
// home and data/config locations, a way to run the real `wendlow` binary inside
// it, and small file and database helpers.
//
// Typical use:
//
//   TEST(Stats, EmptyIndex) {
//       wendlow::testing::Sandbox box;
//       auto r = box.run({"--db", box.path("db/index.sqlite"), "stats"});
//       EXPECT_EQ(r.status, 0);
//       EXPECT_EQ(r.out, "No indexed messages.\n");
//   }
//
// Every run gets an environment where HOME, XDG_DATA_HOME and XDG_CONFIG_HOME
// point inside the sandbox and APPDATA/LOCALAPPDATA are unset, so the machine's
// own home is never read or written.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/temp_dir.hpp"

namespace wendlow::testing {

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdin_text;
    // Extra variables: a value sets the variable, nullopt removes it. Applied
    // after the sandbox's own settings, so they may override them.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Working directory of the child; empty means the sandbox root.
    std::string cwd;
};

// The argument and environment arrays that execve takes, pointing into
// copies of the given strings that they own: a program name passed as a
// literal would otherwise be a temporary gone before the exec. The copies sit
// behind a pointer, so moving the arrays leaves the pointers good.
struct ExecArrays {
    std::unique_ptr<std::vector<std::string>> owned;
    std::vector<char*> argv;
    std::vector<char*> env;
};
ExecArrays exec_arrays(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& envp);

// Runs `program` with `args` (no shell), the exact environment `envp`
// ("NAME=value" strings) and options.cwd / options.stdin_text. Throws
// std::runtime_error when the process cannot be started.
RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& envp, const RunOptions& options);

class Sandbox {
public:
    // Creates a fresh directory under the system temp folder with "home",
    // "data" (XDG_DATA_HOME) and "config" (XDG_CONFIG_HOME) inside; the
    // whole directory goes when the sandbox does.
    Sandbox();

    const std::filesystem::path& root() const { return dir_.root(); }
    std::string home() const { return (root() / "home").string(); }
    std::string data_home() const { return (root() / "data").string(); }
    std::string config_home() const { return (root() / "config").string(); }
    // The program's default locations under this sandbox's environment.
    std::string default_db() const { return (root() / "data" / "wendlow" / "index.sqlite").string(); }
    std::string default_config() const { return (root() / "config" / "wendlow" / "sources.json").string(); }

    // `relative` joined to the root, as text.
    std::string path(const std::string& relative) const { return (root() / relative).string(); }

    // Writes `content` to `relative` under the root (parents created) and
    // returns the full path. An absolute `relative` is written where it points.
    std::string write_file(const std::string& relative, const std::string& content) const;
    // Creates a directory (with parents) under the root; returns the full path.
    std::string make_dir(const std::string& relative) const;

    // The child environment: the current one minus the location variables,
    // plus the sandbox's, plus `extra`.
    std::vector<std::string> environment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& extra = {}) const;

    // Runs WENDLOW_BINARY with `args` inside the sandbox.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

private:
    TempDir dir_{"e2e"};
};

// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);
// Writes bytes, creating parent folders.
void write_file(const std::string& path, const std::string& content);

// Runs `sql` on the database at `db_path` opened read-only and returns every
// row as text (NULL as "NULL"). Throws std::runtime_error on any failure.
std::vector<std::vector<std::string>> sql_rows(const std::string& db_path, const std::string& sql);

// Runs one or more statements on the database at `db_path` (opened read-write,
// not created). Throws std::runtime_error on any failure.
void sql_exec(const std::string& db_path, const std::string& sql);

// The lines of `text` without their line breaks (a final newline ends the last line).
std::vector<std::string> lines(const std::string& text);

// POSIX permission bits of a path (mode & 0777).
unsigned permission_bits(const std::string& path);

}  // namespace wendlow::testing
