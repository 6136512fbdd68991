// The program's grammar: one table of commands, each with its handler, help
// text, options and positional arguments. Usage, help and dispatch all come
// from here.

#include "cli/commands.hpp"
#include "cli/parser.hpp"
#include "cli/search_command.hpp"
#include "dates/time_window.hpp"
#include "paths/locations.hpp"
#include "search/session_search.hpp"

// Each entry of the grammar table names only what it sets; the fields left out
// are empty by design, so the warning about them would only be noise here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace wendlow::cli {

namespace {

// Setters: how a raw value lands in its field.
Setter text(std::string CliArgs::*field) {
    // The lambda captures the member pointer by value, so the setter holds nothing that ends with
    // this call and can stay in the grammar table for as long as the table lives. Plain assignment
    // replaces whatever the field held, including a default set by build_args beforehand.
    return [field](CliArgs& a, const std::string& v) { a.*field = v; };
}
Setter optional_text(std::optional<std::string> CliArgs::*field) {
    // Assigning engages the optional even when the text is empty, so a reader of the field can
    // tell an option given with an empty value from one left out.
    return [field](CliArgs& a, const std::string& v) { a.*field = v; };
}
Setter text_list(std::vector<std::string> CliArgs::*field) {
    // The parentheses are required: a member call binds tighter than ".*", so the field has to be
    // selected before push_back is called on it. Values are appended in the order build_args
    // applies them, which is command-line order.
    return [field](CliArgs& a, const std::string& v) { (a.*field).push_back(v); };
}
Setter optional_text_list(std::optional<std::vector<std::string>> CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) {
        // The list is created at the first occurrence, because dereferencing an empty optional is
        // undefined. An empty optional therefore means the option was not given, and an engaged
        // one holds at least one value.
        if (!(a.*field)) (a.*field).emplace();
        (a.*field)->push_back(v);
    };
}
Setter path(std::string CliArgs::*field) {
    // Normalizing happens while the arguments are applied, so the field holds the normalized path
    // and the text as typed is not kept.
    return [field](CliArgs& a, const std::string& v) { a.*field = paths::normalize_user_path(v); };
}
Setter path_list(std::vector<std::string> CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) { (a.*field).push_back(paths::normalize_user_path(v)); };
}
Setter integer(std::int64_t CliArgs::*field) {
    // No range is applied here, unlike in result_limit below. Text that does not convert makes
    // parse_integer throw before the assignment, which leaves the field as it was.
    return [field](CliArgs& a, const std::string& v) { a.*field = parse_integer(v); };
}
// The number of sessions a search returns, bounded: a larger one is a
// command-line error.
Setter result_limit(std::int64_t CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) {
        const std::int64_t value = parse_integer(v);
        // The bound is inclusive: MAX_SEARCH_LIMIT itself passes and the next integer is refused.
        // The message quotes the raw text and leaves out the option's name, which the parser puts
        // in front.
        if (value > search::MAX_SEARCH_LIMIT)
            throw InvalidArgumentValue("invalid value: '" + v + "' (at most " +
                                       std::to_string(search::MAX_SEARCH_LIMIT) + ")");
        a.*field = value;
    };
}
Setter optional_integer(std::optional<std::int64_t> CliArgs::*field) {
    // A given 0 is stored as an engaged optional, so it stays distinct from an option that was
    // left out. Code reading the field must test for presence, not for a non-zero value.
    return [field](CliArgs& a, const std::string& v) { a.*field = parse_integer(v); };
}
Setter number(double CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) { a.*field = parse_number(v); };
}
// A count of days back from now: a negative one would select no file at all
// and still stamp the sources as checked.
Setter optional_days(std::optional<double> CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) {
        const double days = parse_number(v);
        // A word such as "-1" counts as a value and not as an option, so "--days -1" arrives here
        // and gets this message. Zero passes, and so do fractions: "0.5" is half a day.
        if (days < 0) throw InvalidArgumentValue("must be zero or more: '" + v + "'");
        a.*field = days;
    };
}
// Agent names, comma-separated or one per occurrence.
Setter name_list(std::vector<std::string> CliArgs::*field) {
    return [field](CliArgs& a, const std::string& v) {
        // The names are appended to those of earlier occurrences: "--source a,b --source c" leaves
        // a, b, c in the field. Names that repeat across occurrences are not merged here.
        const std::optional<std::vector<std::string>> names = source_names(v);
        if (!names) throw InvalidArgumentValue("expected source names separated by commas: '" + v + "'");
        (a.*field).insert((a.*field).end(), names->begin(), names->end());
    };
}
// A --since or --until value, checked here so that a bad one is a usage error.
Setter window_edge(std::optional<std::string> CliArgs::*field, dates::WindowEdge edge) {
    return [field, edge](CliArgs& a, const std::string& v) {
        // The parsed result serves as a check and is then dropped. The edge is captured with the
        // field because the same text is parsed as either a Since or an Until edge, and each
        // option must be checked as the one it is.
        if (!dates::parse_window_edge(v, edge, 0))
            throw InvalidArgumentValue(
                "expected a date (2024-05-31), a time (2024-05-31T14:00) or an age "
                "(90m, 36h, 7d, 2w, 3mo): '" +
                v + "'");
        // The field keeps the raw text, so code that needs the point in time has to parse it
        // again, with the same edge.
        a.*field = v;
    };
}
Setter profile_text(std::string profiles::SourceProfile::*field) {
    // The "." binds tighter than ".*", so this selects a.profile first and then the member inside
    // it. The profile options fill that one nested record field by field.
    return [field](CliArgs& a, const std::string& v) { a.profile.*field = v; };
}
Setter profile_text_list(std::vector<std::string> profiles::SourceProfile::*field) {
    return [field](CliArgs& a, const std::string& v) { (a.profile.*field).push_back(v); };
}
Setter flag(bool CliArgs::*field) {
    // The text is ignored, since a flag carries none. The setter can only turn the field on, so a
    // repeated flag changes nothing, and a field whose default is true could not be switched off
    // this way.
    return [field](CliArgs& a, const std::string&) { a.*field = true; };
}

// The help pointer is turned into a std::string, so it must not be null; pass "" for an entry
// without text.
OptionSpec flag_option(const char* name, bool CliArgs::*field, const char* help) {
    return {.name = name, .kind = ValueKind::Flag, .help = help, .set = flag(field)};
}
// No help is set here, so for these options the text on the help page is whatever
// option_description returns for them.
OptionSpec profile_option(const char* name, std::string profiles::SourceProfile::*field) {
    return {.name = name, .kind = ValueKind::Text, .set = profile_text(field)};
}
// Hidden makes usage_text and help_text skip the option, while its entry and setter stay in the
// table. Commands that have the option but do not advertise it pass Hidden.
OptionSpec home_option(Visibility visibility = Visibility::Shown) {
    return {.name = "--home", .kind = ValueKind::Path, .set = path(&CliArgs::home), .visibility = visibility};
}
OptionSpec json_option(const char* help = "Emit JSON") { return flag_option("--json", &CliArgs::json, help); }

// The options shared by refresh, index and start.
void add_refresh_args(CommandSpec& command) {
    // The reference matters: a copy would collect the options and lose them on return. The order
    // of the calls below is the order in which usage and help list the options.
    auto& o = command.options;
    // Each occurrence is stored as one unsplit name, so "--source a,b" gives the single text "a,b"
    // here. The --source of search, pick and recent goes through name_list instead, which splits
    // at commas and fills another field.
    o.push_back({.name = "--source",
                 .kind = ValueKind::Text,
                 .help = "Source to refresh",
                 .set = optional_text_list(&CliArgs::sources),
                 .repeat = Repeat::Many});
    o.push_back(flag_option("--all", &CliArgs::all, "Refresh default sources plus custom profiles"));
    o.push_back({.name = "--include",
                 .kind = ValueKind::Path,
                 .help = "Extra JSONL file or directory",
                 .set = path_list(&CliArgs::include),
                 .repeat = Repeat::Many});
    o.push_back(home_option());
    // A wide entry on the help page: "--limit-files LIMIT_FILES" is 25 characters, 27 with its
    // indent, which is past the help column at 24. Its help text therefore starts on the next
    // line.
    o.push_back({.name = "--limit-files",
                 .kind = ValueKind::Integer,
                 .help = "Limit files per source while testing",
                 .set = optional_integer(&CliArgs::limit_files)});
    o.push_back(flag_option("--reset", &CliArgs::reset, "Reset the whole database before refreshing"));
    o.push_back(flag_option("--force", &CliArgs::force, "Refresh matching files even if unchanged"));
    o.push_back({.name = "--days",
                 .kind = ValueKind::Number,
                 .help = "Only scan files modified in the last N days",
                 .set = optional_days(&CliArgs::days)});
    o.push_back(flag_option("--prune", &CliArgs::prune, "Remove indexed files that no longer exist"));
}

CommandSpec refresh_command(const char* name, const char* help, Handler handler) {
    CommandSpec command{.name = name, .help = help, .handler = handler};
    add_refresh_args(command);
    return command;
}

CommandSpec sources_command() {
    // Neither add nor remove gets a handler; cmd_sources is set on the parent level alone. Code
    // that picks a handler must therefore not call that of the last level without checking it for
    // null.
    CommandSpec add{.name = "add", .help = "Add or update a custom source profile"};
    add.positionals.push_back({.name = "name", .set = profile_text(&profiles::SourceProfile::name)});
    // The paths may be globs and are stored as typed, without the normalizing that path_list does.
    // As --path is required, usage shows it without brackets. The --format here writes into the
    // profile, while the one of export writes CliArgs::format.
    add.options = {
        {.name = "--path",
         .kind = ValueKind::Text,
         .help = "File, directory, or glob to scan",
         .set = profile_text_list(&profiles::SourceProfile::paths),
         .repeat = Repeat::Many,
         .required = true},
        {.name = "--format",
         .kind = ValueKind::Text,
         .set = profile_text(&profiles::SourceProfile::format),
         .choices = {"jsonl"}},
        profile_option("--session-key", &profiles::SourceProfile::session_key),
        profile_option("--message-key", &profiles::SourceProfile::message_key),
        profile_option("--role-key", &profiles::SourceProfile::role_key),
        profile_option("--text-key", &profiles::SourceProfile::text_key),
        profile_option("--timestamp-key", &profiles::SourceProfile::timestamp_key),
        profile_option("--cwd-key", &profiles::SourceProfile::cwd_key),
        profile_option("--title-key", &profiles::SourceProfile::title_key),
        profile_option("--resume-template", &profiles::SourceProfile::resume_template),
    };
    CommandSpec remove{.name = "remove", .help = "Remove a custom source profile"};
    // The name lands in the same profile field that add uses, so for both sub-commands it is read
    // from there.
    remove.positionals.push_back({.name = "name", .set = profile_text(&profiles::SourceProfile::name)});
    remove.options = {flag_option("--purge", &CliArgs::purge, "Also remove its messages from the index")};

    CommandSpec sources{.name = "sources", .help = "Show detected local sources", .handler = cmd_sources};
    sources.options = {home_option(), json_option()};
    // The list copies both commands, so they have to be complete at this point; a later change to
    // the locals would not reach the tree. With subcommand_required left false, plain "wendlow
    // sources" fits the grammar and usage puts the sub-commands in brackets.
    sources.subcommands = {add, remove};
    return sources;
}

// search, pick, eval and bench rank sessions either way. The choices are
// checked here rather than listed, so that the option's short form keeps the
// help pages' columns where they were.
OptionSpec rank_option() {
    // With no choices listed, metavar falls back to the name: "--rank RANK" takes 11 characters,
    // where "--rank {staged,relevance}" would take 25 and overrun the help column.
    return {.name = "--rank",
            .kind = ValueKind::Text,
            .help = "staged (keywords, the default) or relevance (questions)",
            .set = [](CliArgs& a, const std::string& v) {
                // The comparison is exact, so "Staged" is refused. A new ranking has to be added
                // to this condition, to the message below and to the help text above, as nothing
                // derives one from another.
                if (v != "staged" && v != "relevance")
                    throw InvalidArgumentValue("invalid choice: '" + v + "' (choose from 'staged', 'relevance')");
                a.rank = v;
            }};
}

// search and pick narrow their sessions the same way.
std::vector<OptionSpec> session_filter_options() {
    // The list is returned by value, so search, pick and recent each get a copy of their own and
    // append to it without affecting the others.
    return {
        {.name = "--source",
         .kind = ValueKind::Text,
         .help = "Only these sources, comma-separated (default all)",
         .set = name_list(&CliArgs::source_names),
         .repeat = Repeat::Many},
        {.name = "--not-source",
         .kind = ValueKind::Text,
         .help = "Leave these sources out, comma-separated",
         .set = name_list(&CliArgs::not_source_names),
         .repeat = Repeat::Many},
        {.name = "--cwd",
         .kind = ValueKind::Text,
         .help = "Restrict to sessions from this cwd directory",
         .set = optional_text(&CliArgs::cwd)},
        {.name = "--since",
         .kind = ValueKind::Text,
         .help = "Matches since a date, time or age like 7d (default all)",
         .set = window_edge(&CliArgs::since, dates::WindowEdge::Since)},
        {.name = "--until",
         .kind = ValueKind::Text,
         .help = "Matches up to a date, time or age (default now)",
         .set = window_edge(&CliArgs::until, dates::WindowEdge::Until)},
        {.name = "--role",
         .kind = ValueKind::Text,
         .help = "Only matches by the user or the assistant (default both)",
         .set = text(&CliArgs::role),
         .choices = {"user", "assistant"}},
    };
}

CommandSpec search_command() {
    CommandSpec search{.name = "search", .help = "Search indexed sessions", .handler = cmd_search};
    // Each word becomes an element of its own: "search foo bar" stores foo and bar, while a quoted
    // "foo bar" stays one element. At least one word is needed, which usage shows as "query [query
    // ...]".
    search.positionals.push_back(
        {.name = "query", .set = text_list(&CliArgs::query), .repeat = Repeat::Many});
    search.options = session_filter_options();
    // Inserting at the end keeps the shared filters first in usage and help, followed by the
    // options particular to this command.
    search.options.insert(search.options.end(), {
        {.name = "--limit",
         .kind = ValueKind::Integer,
         .help = "Number of sessions to show (default 10)",
         .set = result_limit(&CliArgs::limit)},
        rank_option(),
        json_option("Emit JSON lines"),
        flag_option("--no-bootstrap", &CliArgs::no_bootstrap,
                    "Do not auto-index when the search index is empty"),
        home_option(Visibility::Hidden),
        flag_option("--fresh", &CliArgs::fresh, "Refresh the relevant sources before searching"),
    });
    return search;
}

CommandSpec pick_command() {
    CommandSpec pick{.name = "pick", .help = "Find a session as you type and resume it", .handler = cmd_pick};
    // Unlike in search the words may be left out, so the handler has to cope with an empty query.
    // Usage shows this as "[query [query ...]]".
    pick.positionals.push_back(
        {.name = "query", .set = text_list(&CliArgs::query), .repeat = Repeat::Many, .required = false});
    pick.options = session_filter_options();
    pick.options.insert(pick.options.end(), {
        flag_option("--here", &CliArgs::here, "Restrict to sessions from the current directory and below"),
        flag_option("--print", &CliArgs::print, "Print the chosen resume command instead of running it"),
        rank_option(),
        json_option("Print the chosen result as a JSON line"),
        home_option(Visibility::Hidden),
    });
    return pick;
}

// brief and resume name a session the same way.
CommandSpec session_command(const char* name, const char* help, Handler handler) {
    CommandSpec command{.name = name, .help = help, .handler = handler};
    command.positionals.push_back({.name = "result_id",
                                   .help = "Result id, usually source:session_id",
                                   .set = text(&CliArgs::result_id)});
    // This --source fills the single optional `source`. It is separate from the list `sources` of
    // the refresh commands and from `source_names` of the session filters, although all three
    // options share one name.
    command.options.push_back({.name = "--source",
                               .kind = ValueKind::Text,
                               .help = "Source when passing a bare session id",
                               .set = optional_text(&CliArgs::source)});
    return command;
}

// eval and bench read the same query file.
CommandSpec eval_file_command(const char* name, const char* help, Handler handler) {
    CommandSpec command{.name = name, .help = help, .handler = handler};
    command.positionals.push_back({.name = "eval_file", .set = path(&CliArgs::eval_file)});
    command.options.push_back(
        {.name = "--limit", .kind = ValueKind::Integer, .set = result_limit(&CliArgs::limit)});
    command.options.push_back(rank_option());
    // Defaults are applied before any option, so eval and bench start from 5 and "--limit 3" still
    // replaces it. Set after the options, it would overwrite what the user asked for.
    command.defaults = [](CliArgs& a) { a.limit = 5; };
    return command;
}

// show and export read one session's messages the same way.
std::vector<OptionSpec> session_reading_options() {
    return {
        {.name = "--source",
         .kind = ValueKind::Text,
         .help = "Source when passing a bare session id",
         .set = optional_text(&CliArgs::source)},
        flag_option("--no-tools", &CliArgs::no_tools, "Leave out tool calls and tool results"),
    };
}

CommandSpec show_command() {
    CommandSpec show{.name = "show", .help = "Print one whole session from the index", .handler = cmd_show};
    show.positionals.push_back({.name = "result_id",
                                .help = "Result id or a unique beginning of a session id",
                                .set = text(&CliArgs::result_id)});
    show.options = session_reading_options();
    // The counts are optional, so leaving one out differs from giving 0. An OptionSpec cannot
    // state that one option needs or excludes another, so the table does not enforce that --around
    // comes with --match.
    show.options.insert(show.options.end(), {
        {.name = "--match",
         .kind = ValueKind::Text,
         .help = "Highlight these words and start at the first message holding one",
         .set = optional_text(&CliArgs::match)},
        {.name = "--around",
         .kind = ValueKind::Integer,
         .help = "With --match: only N messages either side of each hit",
         .set = optional_integer(&CliArgs::around)},
        {.name = "--head",
         .kind = ValueKind::Integer,
         .help = "Only the first N messages",
         .set = optional_integer(&CliArgs::head)},
        {.name = "--tail",
         .kind = ValueKind::Integer,
         .help = "Only the last N messages",
         .set = optional_integer(&CliArgs::tail)},
        json_option("Emit one JSON line per message"),
    });
    return show;
}

Setter output_path() {
    // Both --output and -o use this setter. They are two separate entries writing one field, so an
    // assignment by one replaces what the other stored earlier.
    return [](CliArgs& a, const std::string& v) { a.output = paths::normalize_user_path(v); };
}

CommandSpec export_command() {
    CommandSpec command{
        .name = "export", .help = "Write sessions as Markdown, HTML or JSON", .handler = cmd_export};
    // Several sessions can be named, so the ids go into the list `result_ids`, whereas show, brief
    // and resume fill the single `result_id`.
    command.positionals.push_back({.name = "result_ids",
                                   .help = "Result ids or unique beginnings of session ids",
                                   .set = text_list(&CliArgs::result_ids),
                                   .repeat = Repeat::Many});
    command.options = session_reading_options();
    command.options.insert(command.options.end(), {
        {.name = "--format",
         .kind = ValueKind::Text,
         .help = "Document format (default markdown)",
         .set = text(&CliArgs::format),
         .choices = {"markdown", "html", "json"}},
        {.name = "--output",
         .kind = ValueKind::Path,
         .help = "File to write (one session) or folder (one file per session)",
         .set = output_path()},
        {.name = "-o", .kind = ValueKind::Path, .help = "Same as --output", .set = output_path()},
    });
    // With this default the field holds a valid format even when --format is absent. The help text
    // above names the same default in words, so the two have to be changed together.
    command.defaults = [](CliArgs& a) { a.format = "markdown"; };
    return command;
}

CommandSpec recent_command() {
    CommandSpec recent{
        .name = "recent", .help = "List the most recent sessions, newest first", .handler = cmd_recent};
    recent.options = session_filter_options();
    // The limit uses the plain integer setter, so MAX_SEARCH_LIMIT, which bounds search, eval and
    // bench, is not applied to recent.
    recent.options.insert(recent.options.end(), {
        flag_option("--here", &CliArgs::here, "Restrict to sessions from the current directory and below"),
        {.name = "--limit",
         .kind = ValueKind::Integer,
         .help = "Number of sessions to show (default 10)",
         .set = integer(&CliArgs::limit)},
        json_option("Emit JSON lines"),
    });
    return recent;
}

CommandSpec build_program() {
    // The program level has no handler of its own, which is why a command is required; usage
    // prints the list of commands without brackets.
    CommandSpec program{.name = PROGRAM_NAME, .subcommand_required = true};
    // Usage and help describe the last level of the path, so these options appear on the page of
    // the program and not on those of its commands. The help and version requests are missing here
    // because parse_tokens recognizes them and the help code lists them itself.
    program.options = {
        {.name = "--db", .kind = ValueKind::Path, .help = "SQLite index path", .set = path(&CliArgs::db)},
        {.name = "--config",
         .kind = ValueKind::Path,
         .help = "Custom source profile config",
         .set = path(&CliArgs::config)},
        {.name = "--color",
         .kind = ValueKind::Text,
         .help = "Colour the text output: always (also into a pipe, for less -R), never, or auto (on a "
                 "terminal; the default)",
         .set = text(&CliArgs::color),
         .choices = {"always", "never", "auto"}},
    };

    CommandSpec doctor{
        .name = "doctor", .help = "Check source stores and adapter readability", .handler = cmd_doctor};
    doctor.options = {home_option(), json_option()};

    CommandSpec brief = session_command("brief", "Print a compact session brief", cmd_brief);
    // The option is added to brief alone and not in session_command, so resume, built by the same
    // function, has no --json.
    brief.options.push_back(json_option());
    CommandSpec resume =
        session_command("resume", "Print the verified resume command for a result", cmd_resume);

    CommandSpec eval = eval_file_command("eval", "Evaluate query-to-session retrieval quality", cmd_eval);
    // The options of eval and bench beyond the shared ones are appended here, after --limit and
    // --rank, and so are listed after them.
    eval.options.push_back(
        {.name = "--min-recall", .kind = ValueKind::Number, .set = number(&CliArgs::min_recall)});
    eval.options.push_back(flag_option("--timings", &CliArgs::timings, "Include query timing summary"));
    eval.options.push_back(json_option());

    CommandSpec bench = eval_file_command("bench", "Benchmark query latency from an eval file", cmd_bench);
    bench.options.push_back(
        {.name = "--max-p95-ms", .kind = ValueKind::Number, .set = number(&CliArgs::max_p95_ms)});
    bench.options.push_back(json_option());

    CommandSpec stats{.name = "stats", .help = "Show index counts", .handler = cmd_stats};
    stats.options = {json_option()};
    CommandSpec skill{.name = "skill", .help = "Export the bundled agent skill folder and print its path", .handler = cmd_skill};
    skill.options = {json_option()};

    // The order here is the order of the commands in usage and on the help page. The locals are
    // copied into the list, so each must have all its options by now. "refresh" and "index" are
    // separate entries with the same options and handler; "start" has the same options but its own
    // handler.
    program.subcommands = {
        sources_command(),
        refresh_command("refresh", "Refresh the local searchable session cache", cmd_refresh),
        refresh_command("start", "Set up or repair the local search index", cmd_start),
        refresh_command("index", "Alias for refresh", cmd_refresh),
        search_command(),
        pick_command(),
        doctor,
        brief,
        resume,
        show_command(),
        export_command(),
        recent_command(),
        eval,
        bench,
        stats,
        skill,
    };
    return program;
}

}  // namespace

const CommandSpec& program_grammar() {
    // Built on the first call and kept until the program ends. LevelPath and Occurrence hold raw
    // pointers into this tree, so it must neither move nor change after parsing has begun;
    // returning a fresh copy per call would leave them dangling. The language guarantees that the
    // static is initialized once, even with concurrent first calls.
    static const CommandSpec program = build_program();
    return program;
}

}  // namespace wendlow::cli
