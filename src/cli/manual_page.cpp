// wendlow(1): a roff page built from the grammar table, with the prose that
// the table does not hold (what the tool is, its files, environment, exit
// statuses and examples) written here.

#include <map>

#include "cli/shell_docs.hpp"

namespace wendlow::cli {

namespace {

// Roff treats a backslash as an escape, a leading dot or quote as a request,
// and a plain "-" as a hyphen that may not be searchable or copyable.
std::string roff(const std::string& text) {
    // Escapes exactly once; running the result through again would turn the added backslashes into
    // visible ones.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // \& prints nothing and has no width, yet it keeps the first character from being read as a
    // request: ".jsonl" becomes "\&.jsonl".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Descriptions for the options that --help lists without a text.
const std::map<std::string, std::string>& extra_help() {
    // Keys join the innermost command's name and the option name, so the options of `sources add`
    // stand under "add"; a bare name such as "--home" serves as the fallback. The defaults quoted
    // are plain words, so a changed default has to be changed here as well.
    static const std::map<std::string, std::string> texts = {
        {"--home", "Home directory whose agent stores are read (default: the user's home directory)"},
        {"search --limit", "Number of sessions to show (default 10)"},
        {"eval --limit", "Number of results per query (default 5)"},
        {"bench --limit", "Number of results per query (default 5)"},
        {"eval --min-recall", "Recall that the evaluation must reach to pass (default 0.9)"},
        {"bench --max-p95-ms",
         "95th percentile latency in milliseconds that must not be exceeded (default 250.0)"},
        {"add --format", "Format of the files (only jsonl)"},
        {"add --session-key", "Dotted key of the session id (default sessionId)"},
        {"add --message-key", "Dotted key of the message id (default uuid)"},
        {"add --role-key", "Dotted key of the role (default message.role)"},
        {"add --text-key", "Dotted key of the text (default message.content)"},
        {"add --timestamp-key", "Dotted key of the time (default timestamp)"},
        {"add --cwd-key", "Dotted key of the working directory (default cwd)"},
        {"add --title-key", "Dotted key of the title (default title)"},
        {"add --resume-template",
         "Command that resumes a session, with {session_id}, {cwd} and {source} placeholders"},
    };
    return texts;
}

// Descriptions of the positional arguments, by "command name".
const std::map<std::string, std::string>& positional_help() {
    // The same name can need a different text per command ("search query", "pick query"), so there
    // is no bare-name entry here, and positional_description looks for none.
    static const std::map<std::string, std::string> texts = {
        {"search query", "Words to search for; a word that begins with \"-\" goes after --"},
        {"pick query", "Words to start the search with (default: none, the most recent sessions)"},
        {"eval eval_file", "JSON file of cases: targets, queries and negative queries"},
        {"bench eval_file", "JSON file of cases whose queries are timed"},
        {"add name", "Name of the profile: a letter, then letters, digits, _ and -"},
        {"remove name", "Name of the profile to remove"},
    };
    return texts;
}

// An optional, repeatable option with a value comes out as "[--name VALUE]...": the brackets close
// before the dots, since each repeat needs the option name again.
std::string synopsis_part(const OptionSpec& option) {
    std::string part = "\\fB" + roff(option.name) + "\\fR";
    if (option.kind != ValueKind::Flag) part += " \\fI" + roff(metavar(option)) + "\\fR";
    if (!option.required) part = "[" + part + "]";
    if (option.repeat == Repeat::Many) part += "...";
    return part;
}

// Here the dots go on before the brackets, giving "[word...]": repeated words follow one another,
// so the whole run is what may be left out.
std::string positional_part(const PositionalSpec& positional) {
    std::string part = "\\fI" + roff(positional.name) + "\\fR";
    if (positional.repeat == Repeat::Many) part += "...";
    if (!positional.required) part = "[" + part + "]";
    return part;
}

// `level` is the bare command name used to look up missing texts, or "" for the program's own
// options. `out` must end in a line break on entry, because .TP counts as a request only at the
// start of a line.
void describe_options(std::string& out, const std::string& level, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& option : options) {
        if (option.visibility == Visibility::Hidden) continue;
        out += ".TP\n\\fB" + roff(option.name) + "\\fR";
        if (option.kind != ValueKind::Flag) out += " \\fI" + roff(metavar(option)) + "\\fR";
        out += "\n";
        std::string help = option_description(level, option);
        // The full stop comes before the added sentences, so a repeatable option's "... (default
        // 10)" turns into "... (default 10). May be repeated."
        if (!help.empty() && help.back() != '.') help += '.';
        if (option.required) help += " Required.";
        if (option.repeat == Repeat::Many) help += " May be repeated.";
        out += roff(help) + "\n";
    }
}

// Writes one subsection, then recurses into the subcommands. `prefix` is the command line up to
// this command and ends in a space: "wendlow " gives "wendlow sources", which passes on "wendlow
// sources " for "wendlow sources add".
void describe_command(std::string& out, const std::string& prefix, const CommandSpec& command) {
    const std::string level = command.name;
    out += ".SS \"" + roff(prefix + command.name) + "\"\n";
    out += ".B " + roff(prefix + command.name) + "\n";
    // Each part gets an input line of its own; roff fills them into one running synopsis until the
    // .PP below.
    for (const OptionSpec& option : command.options) {
        if (option.visibility == Visibility::Hidden) continue;
        out += synopsis_part(option) + "\n";
    }
    for (const PositionalSpec& positional : command.positionals) out += positional_part(positional) + "\n";
    if (!command.subcommands.empty()) {
        std::string names;
        for (const CommandSpec& sub : command.subcommands) names += (names.empty() ? "" : "|") + sub.name;
        out += "[\\fB" + roff(names) + "\\fR ...]\n";
    }
    // The full stop is added without a check, unlike in describe_options, so a command's help must
    // not end in one; the same holds for the positional texts below.
    out += ".PP\n" + roff(command.help) + ".\n";
    for (const PositionalSpec& positional : command.positionals) {
        const std::string help = positional_description(level, positional);
        if (!help.empty()) out += ".TP\n\\fI" + roff(positional.name) + "\\fR\n" + roff(help) + ".\n";
    }
    describe_options(out, level, command.options);
    // No-fill mode keeps the epilog's line breaks and columns. The epilog must end in a line break
    // itself, or .fi would land behind text, where it is no request, and the following text would
    // stay unfilled.
    if (const std::string epilog = command_epilog(level); !epilog.empty())
        out += ".PP\n.nf\n" + roff(epilog) + ".fi\n";
    for (const CommandSpec& sub : command.subcommands)
        describe_command(out, prefix + command.name + " ", sub);
}

}  // namespace

// The grammar's own help wins, then the entry for this command, then the one for the bare name.
// With level "" the first key is " --home", which matches nothing, and the second, "--home", finds
// the text.
std::string option_description(const std::string& level, const OptionSpec& option) {
    if (!option.help.empty()) return option.help;
    const auto& texts = extra_help();
    if (const auto it = texts.find(level + " " + option.name); it != texts.end()) return it->second;
    if (const auto it = texts.find(option.name); it != texts.end()) return it->second;
    return "";
}

std::string positional_description(const std::string& level, const PositionalSpec& positional) {
    if (!positional.help.empty()) return positional.help;
    const auto& texts = positional_help();
    if (const auto it = texts.find(level + " " + positional.name); it != texts.end()) return it->second;
    return "";
}

// Returns plain text, not roff: describe_command escapes it, so the hyphen in "Ctrl-A" must stay
// bare here. Other commands yield "", which drops the whole block.
std::string command_epilog(const std::string& level) {
    if (level != "pick") return "";
    return "keys:\n"
           "  typing, Left, Right, Ctrl-A, Ctrl-E, Ctrl-U, Ctrl-W, Backspace\n"
           "                        edit the query\n"
           "  Up, Down, Ctrl-P, Ctrl-N, PgUp, PgDn, Home, End\n"
           "                        move in the list\n"
           "  Enter                 run the session's resume command (shown first)\n"
           "  Ctrl-Y, Alt-Enter     print that command instead of running it\n"
           "  Tab                   show or hide the preview\n"
           "  Ctrl-S, Ctrl-R        next, previous source filter\n"
           "  Ctrl-D                only this folder and below, on or off\n"
           "  Ctrl-Z                suspend\n"
           "  Esc, Ctrl-C, Ctrl-G   quit (status 130)\n";
}

// Builds the page from top to bottom in one string. The literals are already roff, with \- written
// out, and go in as they are; only texts from the grammar pass through roff(). Escaping a literal
// would print its font changes as text.
std::string manual_page(const CommandSpec& program) {
    std::string out;
    out += ".\\\" Generated from the program's grammar table when it is built.\n";
    // The third argument is the date, left empty, so the same grammar and VERSION give the same
    // string whichever day it is built.
    out += ".TH WENDLOW 1 \"\" \"wendlow " + std::string(VERSION) + "\" \"User Commands\"\n";
    out += ".SH NAME\nwendlow \\- search the local transcripts of AI coding agents\n";
    out += ".SH SYNOPSIS\n.B wendlow\n";
    for (const OptionSpec& option : program.options) out += synopsis_part(option) + "\n";
    // --version and --help are typed out because the parser resolves them apart from the option
    // table. Each .br starts a new line, so the three forms do not run together.
    out +=
        "\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n.B wendlow \\-\\-version\n.br\n"
        ".B wendlow\n[\\fICOMMAND\\fR] \\fB\\-\\-help\\fR\n";
    // The list of agents is written by hand; nothing here ties it to the sources the program
    // reads.
    out +=
        ".SH DESCRIPTION\n"
        "\\fBwendlow\\fR makes the conversation transcripts (sessions) of AI coding agents on this machine "
        "searchable: Codex, Claude Code, Cursor, pi, omp, Amp, Factory droid, OpenCode, GitHub Copilot CLI, "
        "Gemini CLI, Qwen Code, Kimi CLI, Crush, Goose, Kilo, Cline, Roo Code, Continue, Aider, Zed, "
        "OpenClaw, Mistral Vibe, Cursor's agent, Copilot Chat in VS Code, Hermes agent, OpenHands, Windsurf, "
        "Antigravity, and any "
        "JSONL "
        "files described by a custom source profile. It reads the agents' stores without ever writing "
        "to them and keeps one private SQLite index with a full\\-text index of every user and assistant "
        "message. A search returns sessions, each with its best snippets and, where the agent allows it, "
        "the shell command that resumes it.\n"
        ".PP\n"
        "Run \\fBwendlow start\\fR once to build the index, then \\fBwendlow search\\fR \\fIwords\\fR. "
        "Refreshing is incremental: files whose size and modification time are unchanged are not read "
        "again.\n"
        ".PP\n"
        "Text output is meant for people and JSON output (\\fB\\-\\-json\\fR) for programs and agents. "
        "On a terminal, search results are coloured and long refreshes show a progress line on "
        "standard error; through a pipe or into a file the output is plain.\n";
    // Once the parser has entered a command it never returns to the program level, so an option
    // given later is looked up among that command's options alone.
    out += ".SH GLOBAL OPTIONS\nThese stand before the command word.\n";
    describe_options(out, "", program.options);
    out += ".TP\n\\fB\\-\\-version\\fR\nPrint the program name and version, then exit.\n";
    out +=
        ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the usage and help of the program or, after a "
        "command word, of that command.\n";
    // Mirrors resolve_option and take_option in the parser: a prefix that fits two long options is
    // an error, and the value is split off at the first equals sign.
    out +=
        ".SH COMMANDS\n"
        "A long option may be shortened to any unambiguous prefix, and may take its value after an "
        "equals sign (\\fB\\-\\-limit=5\\fR). After \\fB\\-\\-\\fR every argument is positional.\n";
    for (const CommandSpec& command : program.subcommands) describe_command(out, "wendlow ", command);
    out +=
        ".SH ENVIRONMENT\n"
        ".TP\n.B HOME\nThe home directory below which the agents' stores are found (default of "
        "\\fB\\-\\-home\\fR).\n"
        ".TP\n.B XDG_DATA_HOME\nParent of the data directory \\fIwendlow/\\fR that holds the index "
        "and the exported skill (default \\fI~/.local/share\\fR).\n"
        ".TP\n.B XDG_CONFIG_HOME\nParent of the configuration directory \\fIwendlow/\\fR that holds "
        "\\fIsources.json\\fR (default \\fI~/.config\\fR).\n"
        ".TP\n.B NO_COLOR\nWhen set to a non\\-empty value, text output is never coloured.\n"
        ".TP\n.B TERM\nWhen \\fBdumb\\fR, neither colour nor the progress line is used.\n";
    out +=
        ".SH FILES\n"
        ".TP\n.I $XDG_DATA_HOME/wendlow/index.sqlite\nThe index (private to the user).\n"
        ".TP\n.I $XDG_CONFIG_HOME/wendlow/sources.json\nCustom source profiles, written by "
        "\\fBwendlow sources add\\fR.\n";
    out +=
        ".SH EXIT STATUS\n"
        ".TP\n.B 0\nSuccess; also \\fBdoctor\\fR whatever its verdict, and \\fBsearch \\-\\-json\\fR "
        "without results.\n"
        ".TP\n.B 1\nA failed command or a negative outcome: \\fBstart\\fR not ready, a text search without "
        "results, an evaluation or benchmark that did not pass, a session not found.\n"
        ".TP\n.B 2\nA command line that does not fit the grammar.\n";
    // \(aq prints a straight apostrophe; a plain one may be typeset as a curly quote, which a
    // shell does not take as quoting when the line is pasted. The quotes keep the shell from
    // expanding the pattern itself.
    out +=
        ".SH EXAMPLES\n"
        ".nf\n"
        "wendlow start\n"
        "wendlow search \"error message\"\n"
        "wendlow search \\-\\-json \\-\\-source claude migration\n"
        "wendlow resume claude:SESSION_ID\n"
        "wendlow refresh \\-\\-source codex\n"
        "wendlow sources add notes \\-\\-path \\(aq~/notes/**/*.jsonl\\(aq\n"
        ".fi\n";
    out +=
        ".SH KEEPING THE INDEX FRESH\n"
        "\\fBwendlow refresh \\-\\-source\\fR \\fINAME\\fR reads only what changed and can run from an "
        "agent's session\\-end hook or from cron or a systemd timer; the README, installed as "
        "\\fIshare/doc/wendlow/README.md\\fR below the installation prefix (such as \\fI/usr/local\\fR or "
        "\\fI~/.local\\fR), shows ready\\-made snippets. "
        "\\fBwendlow search \\-\\-fresh\\fR refreshes before searching.\n";
    out += ".SH SEE ALSO\n\\fBsqlite3\\fR(1)\n";
    return out;
}

}  // namespace wendlow::cli
