// The program's entry: computes the default locations once, parses the command
// line in two stages, runs exactly one command and turns anything that escapes
// it into one line on standard error.

#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/parser.hpp"
#include "paths/home_tilde.hpp"
#include "paths/locations.hpp"
#include "present/terminal.hpp"

namespace wendlow::cli {

namespace {

// A failure's text as one line: a stray line break must not split the message.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Output that could not be written (a full disk, a closed file) must not pass
// for success.
int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << PROGRAM_NAME << ": error: could not write to standard output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> tokens;
    for (int i = 1; i < argc; ++i) tokens.emplace_back(argv[i]);
    try {
        RawArgs raw = parse_tokens(program_grammar(), tokens);
        if (raw.version) {
            std::cout << PROGRAM_NAME << " " << VERSION << "\n";
            return finish(0);
        }
        if (raw.help) {
            std::cout << help_text(raw.levels);
            return finish(0);
        }
        const Defaults defaults{paths::default_db_path(), paths::default_config_path(),
                                paths::user_home_dir()};
        CliArgs args = build_args(raw, defaults);
        // A quoted "~/x" (--db='~/x') means what the shell would have made of
        // it, not a folder named "~" in the current one.
        args.db = paths::expand_user(args.db);
        args.config = paths::expand_user(args.config);
        args.home = paths::expand_user(args.home);
        present::set_colour_choice(args.color == "always"  ? present::ColourChoice::Always
                                   : args.color == "never" ? present::ColourChoice::Never
                                                           : present::ColourChoice::Auto);
        const Handler handler = raw.levels.size() > 1 ? raw.levels[1]->handler : nullptr;
        if (handler == nullptr) {
            std::cerr << usage_text(raw.levels) << PROGRAM_NAME << ": error: no handler for command '"
                      << args.command << "'\n";
            return 2;
        }
        return finish(handler(args));
    } catch (const UsageError& e) {
        std::cerr << e.usage << e.prog << ": error: " << one_line(e.what()) << "\n";
        return 2;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << PROGRAM_NAME << ": error: " << one_line(e.what()) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << PROGRAM_NAME << ": error: " << one_line(e.what()) << "\n";
        return 1;
    } catch (...) {
        std::cerr << PROGRAM_NAME << ": error: unexpected failure\n";
        return 1;
    }
}

}  // namespace wendlow::cli
