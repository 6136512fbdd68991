// The stdio transport of the server and its command line.

#include "mcp/server.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "paths/home_tilde.hpp"
#include "paths/locations.hpp"

namespace wendlow::mcp {

namespace {

constexpr const char* PROGRAM = "wendlow-mcp";

constexpr const char* USAGE = "usage: wendlow-mcp [-h] [--version] [--db DB] [--config CONFIG]\n";

// Printed straight after USAGE; the leading line break leaves a blank line between the two.
constexpr const char* HELP =
    "\n"
    "Serve wendlow's session search to agents over the Model Context Protocol:\n"
    "JSON-RPC messages, one per line, on standard input and standard output.\n"
    "Tools: search, brief, resume, sources, doctor, refresh.\n"
    "\n"
    "options:\n"
    "  -h, --help       show this help message and exit\n"
    "  --version        show program's version number and exit\n"
    "  --db DB          SQLite index path\n"
    "  --config CONFIG  Custom source profile config\n";

// A single write may take only part of the text, so this goes on from the bytes already taken
// until none are left. A write interrupted by a signal is tried again; a result of 0 counts as
// failure, which keeps the loop from spinning. Empty text succeeds without a write.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

struct CommandLine {
    ServerOptions options;
    bool help = false;
    bool version = false;
};

struct UsageProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --db and --config as `wendlow` reads them: a value after the option or
// after "=", prefixes that are unambiguous, paths in their normalized form.
CommandLine parse_command_line(int argc, char** argv) {
    CommandLine line;
    // The defaults go in first, so an option replaces only its own path.
    line.options.db = paths::default_db_path();
    line.options.config = paths::default_config_path();
    line.options.home = paths::user_home_dir();
    static const char* const OPTIONS[] = {"--help", "--version", "--db", "--config"};
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "-h") word = "--help";
        std::string value;
        bool has_value = false;
        // Split at the first "=", so a value may hold more of them: --db=a=b gives the value a=b.
        if (const auto equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            has_value = true;
        }
        std::string matched;
        // Any beginning longer than the two dashes counts: --d gives --db and --conf gives
        // --config, while a bare -- matches nothing and is refused. The four options differ in
        // their first letter, so the ambiguity error needs a new option that shares one. An option
        // whose whole name begins another would then be ambiguous even when spelled out.
        for (const char* option : OPTIONS) {
            if (word.size() > 2 && std::string_view(option).starts_with(word)) {
                if (!matched.empty()) throw UsageProblem("ambiguous option: " + word);
                matched = option;
            }
        }
        if (matched.empty()) throw UsageProblem("unrecognized arguments: " + std::string(argv[i]));
        if (matched == "--help" || matched == "--version") {
            if (has_value)
                throw UsageProblem("argument " + matched + ": ignored explicit argument '" + value + "'");
            (matched == "--help" ? line.help : line.version) = true;
            continue;
        }
        if (!has_value) {
            if (i + 1 >= argc) throw UsageProblem("argument " + matched + ": expected one argument");
            value = argv[++i];
        }
        (matched == "--db" ? line.options.db : line.options.config) =
            paths::expand_user(paths::normalize_user_path(value));
    }
    return line;
}

}  // namespace

int serve(int in_fd, int out_fd, const std::vector<ToolSpec>& tools, std::size_t max_line_bytes) {
    Session session;
    LineReader reader;
    reader.fd = in_fd;
    reader.max_line_bytes = max_line_bytes;
    // One Session serves all lines, so what an earlier message set is there for later ones. The
    // next line is read only after the answer is written, which keeps answers in the order of the
    // requests.
    while (const std::optional<InputLine> line = read_line(reader)) {
        std::optional<std::string> response =
            line->too_long ? too_long_response(max_line_bytes) : handle_line(session, line->text, tools);
        if (!response) continue;
        response->push_back('\n');
        if (!write_all(out_fd, *response)) {
            std::cerr << PROGRAM << ": error: could not write to standard output\n";
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    CommandLine line;
    try {
        line = parse_command_line(argc, argv);
    } catch (const UsageProblem& e) {
        std::cerr << USAGE << PROGRAM << ": error: " << e.what() << "\n";
        return 2;
    }
    // Both exits come before standard output is redirected, so their text reaches the real one.
    // --help wins when both are given.
    if (line.help) {
        std::cout << USAGE << HELP << std::flush;
        return 0;
    }
    if (line.version) {
        std::cout << PROGRAM << " " << WENDLOW_VERSION << "\n" << std::flush;
        return 0;
    }

    // Standard output carries protocol lines only: the server writes them to
    // a private copy of it, and whatever else would reach it (a report, a
    // stray print of a shared function) is sent to standard error instead.
    const int protocol_fd = ::dup(STDOUT_FILENO);
    // The copy is made before dup2 replaces standard output; the other way round, the protocol
    // lines would go to standard error.
    if (protocol_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << PROGRAM << ": error: could not set up standard output\n";
        return 1;
    }
    // A client that goes away must end the server through a failed write,
    // not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // The tools are built inside the try, so an exception from that step also ends in a
        // message and status 1.
        return serve(STDIN_FILENO, protocol_fd, wendlow_tools(line.options));
    } catch (const std::exception& e) {
        std::cerr << PROGRAM << ": error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace wendlow::mcp
