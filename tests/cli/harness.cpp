#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "sources/builtin_sources.hpp"

extern char** environ;

namespace wendlow::testing {

namespace fs = std::filesystem;

namespace {

// The variables that choose the program's locations, those that move an
// agent's files, and the number of threads a refresh reads with; the sandbox
// owns them all.
const char* const LOCATION_VARIABLES[] = {"HOME",    "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                          "APPDATA", "LOCALAPPDATA",  "WENDLOW_REFRESH_THREADS"};

// Reads errno, so it has to be called directly after the failing call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Resetting to -1 marks the stream as finished for the poll loop and makes a second call harmless;
// otherwise it could close a descriptor number reused since.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ExecArrays exec_arrays(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& envp) {
    ExecArrays arrays;
    arrays.owned = std::make_unique<std::vector<std::string>>();
    std::vector<std::string>& owned = *arrays.owned;
    owned.reserve(1 + args.size() + envp.size());
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    owned.insert(owned.end(), envp.begin(), envp.end());
    for (std::size_t i = 0; i <= args.size(); ++i) arrays.argv.push_back(owned[i].data());
    arrays.argv.push_back(nullptr);
    for (std::size_t i = 1 + args.size(); i < owned.size(); ++i) arrays.env.push_back(owned[i].data());
    arrays.env.push_back(nullptr);
    return arrays;
}

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& envp, const RunOptions& options) {
    // A child that exits without reading its input must not kill the test run.
    ::signal(SIGPIPE, SIG_IGN);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec drops the child's original pipe ends at execve, while the dup2 copies lack the
    // flag and survive. Otherwise the child would hold the write end of its own stdin and never
    // see end of input.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");

    // Built before the fork, so the child allocates nothing between fork and exec.
    ExecArrays exec = exec_arrays(program, args, envp);

    pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // Failures in the child end in _exit, which skips the parent's exit handlers and inherited
        // stdio buffers.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
            const char msg[] = "harness: cannot enter working directory\n";
            (void)!::write(2, msg, sizeof msg - 1);
            ::_exit(127);
        }
        ::execve(program.c_str(), exec.argv.data(), exec.env.data());
        const char msg[] = "harness: cannot execute program\n";
        (void)!::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }

    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's copies of the child's ends are closed by now; an open write end here would keep
    // the reads below from ever reaching end of file.
    int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
    if (options.stdin_text.empty()) close_fd(in_fd);

    RunResult result;
    std::size_t written = 0;
    char buffer[65536];
    // Ends when both outputs are closed, whether or not all input was written. The poll set is
    // rebuilt each pass because streams close at different times.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP and POLLERR arrive unrequested, so a closed pipe also gets past this check
            // and is settled by the read or write below.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                // At most PIPE_BUF per write, so a ready pipe never blocks us
                // while the child is blocked writing its own output.
                std::size_t chunk = std::min<std::size_t>(PIPE_BUF, options.stdin_text.size() - written);
                ssize_t w = ::write(in_fd, options.stdin_text.data() + written, chunk);
                if (w > 0) written += static_cast<std::size_t>(w);
                // With SIGPIPE ignored, a child that stopped reading shows up as a failed write,
                // and the rest of the input is dropped. A short write just resumes from `written`.
                if (w < 0 || written == options.stdin_text.size()) close_fd(in_fd);
                continue;
            }
            // A reference, so close_fd below resets out_fd or err_fd itself and the loop condition
            // sees it.
            int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            ssize_t r = ::read(fd, buffer, sizeof buffer);
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close_fd(fd);
            }
        }
    }
    // Must come before waitpid: a child that closed its outputs but still waits for end of input
    // would otherwise never exit.
    close_fd(in_fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // For example, a child killed by signal 9 reports 137.
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

Sandbox::Sandbox() {
    fs::create_directories(root() / "home");
    fs::create_directories(root() / "data");
    fs::create_directories(root() / "config");
}

std::string Sandbox::write_file(const std::string& relative, const std::string& content) const {
    std::string full = (root() / relative).string();
    // Qualified because the plain name would find this member function instead of the free one.
    testing::write_file(full, content);
    return full;
}

std::string Sandbox::make_dir(const std::string& relative) const {
    fs::path full = root() / relative;
    fs::create_directories(full);
    return full.string();
}

std::vector<std::string> Sandbox::environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& extra) const {
    std::map<std::string, std::optional<std::string>> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : LOCATION_VARIABLES) vars.erase(name);
    for (const sources::BuiltinSource& source : sources::BUILTIN_SOURCES)
        for (std::string_view name : source.location_variables)
            if (!name.empty()) vars.erase(std::string(name));
    vars["HOME"] = home();
    vars["XDG_DATA_HOME"] = data_home();
    vars["XDG_CONFIG_HOME"] = config_home();
    for (const auto& [name, value] : extra) vars[name] = value;

    std::vector<std::string> out;
    for (const auto& [name, value] : vars) {
        if (value) out.push_back(name + "=" + *value);
    }
    return out;
}

RunResult Sandbox::run(const std::vector<std::string>& args, const RunOptions& options) const {
    RunOptions effective = options;
    if (effective.cwd.empty()) effective.cwd = root().string();
    return run_process(WENDLOW_BINARY, args, environment(options.env), effective);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::string& path, const std::string& content) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
    // Flushed explicitly because a write error may surface only then, and the destructor would
    // swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<std::vector<std::string>> sql_rows(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The text is copied first because closing frees it.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + db_path + ": " + message);
    }
    sqlite3_stmt* stmt = nullptr;
    // Compiles only the first statement in `sql`; any text after it is ignored.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot prepare \"" + sql + "\": " + message);
    }
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL || text == nullptr) {
                row.emplace_back("NULL");
            } else {
                // The byte count is taken after the text conversion, so it matches the UTF-8 form
                // and keeps embedded NULs.
                row.emplace_back(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    // Copied before the handles go; throwing waits until both are released.
    std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) throw std::runtime_error("query \"" + sql + "\" failed: " + message);
    return rows;
}

void sql_exec(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + db_path + ": " + message);
    }
    char* error = nullptr;
    // Stops at the first failing statement; earlier ones stay committed unless `sql` opened a
    // transaction itself.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("statement \"" + sql + "\" failed: " + message);
}

// "a\n\nb\n" gives "a", "", "b": start moves 0, 2, 3, 5 and stops at the size. Empty text gives no
// lines, and a '\r' is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

unsigned permission_bits(const std::string& path) {
    struct stat st {};
    // Follows symbolic links, so the bits are those of the target.
    if (::stat(path.c_str(), &st) != 0) fail("stat " + path);
    return static_cast<unsigned>(st.st_mode) & 0777u;
}

}  // namespace wendlow::testing
