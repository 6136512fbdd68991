#pragma once
// `wendlow pick`: the interactive search. A query line, the sessions that
// match it (searched again at every key), a preview of the highlighted one and
// a status line; Enter ends with the session chosen.

#include <cstdio>
#include <string>

#include "models/session_result.hpp"
#include "pick/screen.hpp"
#include "pick/session_preview.hpp"
#include "profiles/source_profile.hpp"
#include "search/message_filter.hpp"
#include "search/ranking.hpp"
#include "store/thread_store.hpp"

namespace wendlow::pick {

struct PickRequest {
    std::string db;
    std::string home;  // where the background refresh looks for the agents' stores
    profiles::ProfileMap profiles;
    std::string query;            // the words given on the command line
    std::string source;           // --source naming one source, or ""
    search::MessageFilter given;  // the other filters of the command line
    std::string cwd_prefix;       // --cwd made absolute, or ""
    // --rank
    search::Ranking ranking = search::Ranking::Staged;
    std::string here_prefix;  // the current folder made absolute: what --here and Ctrl-D use
    bool here = false;
    // Enter chooses without running: --print and --json.
    bool choose_only = false;
    // --json: what is chosen is printed whole, so a session without a resume
    // command can be chosen too.
    bool json = false;
    std::FILE* keys = stdin;
    std::FILE* screen = stdout;
    Colour colour = Colour::Yes;
};

enum class PickEnd {
    Quit,    // Escape or Ctrl-C
    Resume,  // Enter: run the session's command
    Print,   // Ctrl-Y or Alt-Enter, or Enter when choosing only
    Signal,  // a signal asked the picker to end
};

struct PickOutcome {
    PickEnd end = PickEnd::Quit;
    models::SessionResult chosen;  // presentable, as `search` gives it
    SessionPreview facts;          // the command and its folder
    store::SourceFreshness freshness;
    int signal = 0;
};

// Runs the picker until the user chooses or quits. The terminal is back as
// it was, every thread joined and the index closed when it returns or throws.
// Throws NoTerminal before drawing anything when the terminal cannot be
// driven, and sqlite::DatabaseError when the index cannot be opened.
PickOutcome run_picker(const PickRequest& request);

}  // namespace wendlow::pick
