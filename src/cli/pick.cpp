// The `pick` command: the interactive search. This is the command-line side
// of it: the terminal check, the options made into a request, and what the
// chosen session leads to (its command printed or run, or its result printed).

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/search_command.hpp"
#include "pick/picker.hpp"
#include "present/redaction.hpp"
#include "present/terminal.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

constexpr const char* NEEDS_TERMINAL = "pick needs a terminal; use `wendlow search`";

// Status of a picker left with Escape or Ctrl-C, as a shell reports Ctrl-C.
constexpr int QUIT_STATUS = 130;

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Runs the command through the user's shell in the session's folder; the
// process becomes the agent, so its status is the command's. Returns only
// when the shell cannot be started.
int run_resume_command(const pick::SessionPreview& facts) {
    if (!facts.folder.empty() && ::chdir(facts.folder.c_str()) != 0) {
        // The command's own "cd" says what is wrong with the folder.
    }
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
    // Shown as a shell shows what it runs, so that it can be run again by hand.
    std::cout << "$ " << present::terminal_safe(facts.resume_command) << "\n";
    std::cout.flush();
    ::execl(shell, shell, "-c", facts.resume_command.c_str(), static_cast<char*>(nullptr));
    std::cerr << "Cannot run " << shell << ": " << std::strerror(errno) << "\n";
    return 1;
}

}  // namespace

int cmd_pick(const CliArgs& args) {
    if (const auto problem = empty_cwd_problem("pick", args.cwd)) {
        std::cerr << *problem << "\n";
        return 2;
    }
    const bool choose_only = args.print || args.json;
    const std::optional<profiles::ProfileMap> profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    // The same answer as `search` gives a name that is no source, before any screen.
    std::vector<std::string> named = args.source_names;
    named.insert(named.end(), args.not_source_names.begin(), args.not_source_names.end());
    for (const std::string& name : named) {
        if (refresh::unknown_selected_sources({name}, *profiles).empty()) continue;
        bool indexed = false;
        try {
            store::ThreadStore store(args.db);
            indexed = store.has_messages(name);
        } catch (const sqlite::DatabaseError& e) {
            std::cerr << "Pick failed: " << e.what() << "\n";
            return 1;
        }
        if (!indexed) {
            std::cerr << present::terminal_safe(unknown_source_message(name, *profiles)) << "\n";
            return 1;
        }
    }
    // With --print the answer goes to standard output, which is then a pipe
    // into the shell; the screen is drawn on standard error.
    std::FILE* screen = choose_only ? stderr : stdout;
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(fileno(screen)) == 0) {
        std::cerr << NEEDS_TERMINAL << "\n";
        return 2;
    }

    pick::PickRequest request;
    request.db = args.db;
    request.home = args.home;
    request.profiles = *profiles;
    request.query = joined(args.query);
    SearchRequest filters;
    set_request_filters(filters, args);
    request.source = filters.source;
    filters.source.clear();
    try {
        request.given = message_filter(filters, now_epoch_seconds());
    } catch (const SearchStopped& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    request.cwd_prefix = args.cwd ? normalize_cwd_filter(*args.cwd) : std::string();
    request.ranking = search::ranking_named(args.rank).value_or(search::Ranking::Staged);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    request.here_prefix = error ? std::string() : normalize_cwd_filter(here.string());
    request.here = args.here && !request.here_prefix.empty();
    request.choose_only = choose_only;
    request.json = args.json;
    request.screen = screen;
    const char* no_color = std::getenv("NO_COLOR");
    const present::ColourChoice choice = present::colour_choice();
    request.colour = choice == present::ColourChoice::Always      ? pick::Colour::Yes
                     : choice == present::ColourChoice::Never     ? pick::Colour::No
                     : (no_color != nullptr && *no_color != '\0') ? pick::Colour::No
                                                                  : pick::Colour::Yes;

    pick::PickOutcome outcome;
    try {
        outcome = pick::run_picker(request);
    } catch (const pick::NoTerminal& e) {
        // The reason is one phrase ("TERM=dumb cannot"), so the line holds one pair of brackets.
        std::cerr << "pick needs a terminal that can move the cursor (" << e.what()
                  << "); use `wendlow search`\n";
        return 2;
    } catch (const sqlite::DatabaseError& e) {
        std::cerr << "Pick failed: " << e.what() << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "Pick failed: " << e.what() << "\n";
        return 1;
    }

    switch (outcome.end) {
        case pick::PickEnd::Quit:
            return QUIT_STATUS;
        case pick::PickEnd::Signal:
            return 128 + outcome.signal;
        case pick::PickEnd::Resume:
            return run_resume_command(outcome.facts);
        case pick::PickEnd::Print:
            break;
    }
    if (args.json) {
        const auto age = index_age_seconds(outcome.freshness, std::chrono::system_clock::now());
        std::cout << present::result_json_line(outcome.chosen, outcome.freshness.oldest_checked_at, age)
                  << "\n";
    } else {
        // As `resume` prints it.
        std::cout << present::terminal_safe(outcome.facts.resume_command) << "\n";
    }
    std::cout.flush();
    return 0;
}

}  // namespace wendlow::cli
