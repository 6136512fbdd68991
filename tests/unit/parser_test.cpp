// The command-line grammar: both parsing stages, without running a command.

#include "cli/parser.hpp"

#include <gtest/gtest.h>

namespace {

using namespace wendlow::cli;

// Fixed values stand in for the real locations, so no test depends on the machine's home or
// environment. The three paths differ, so a field filled from the wrong default shows up in a
// comparison.
const Defaults DEFAULTS{"/data/wendlow/index.sqlite", "/config/wendlow/sources.json", "/home/user"};

// Runs both stages as one: parse_tokens matches the tokens against the grammar, then build_args
// turns the raw result into typed arguments and fills what was not given from DEFAULTS. The tokens
// start after the program name. A UsageError from either stage passes through to the caller.
CliArgs parse(const std::vector<std::string>& tokens) {
    return build_args(parse_tokens(program_grammar(), tokens), DEFAULTS);
}

// The error message of a command line that must be refused ("" if accepted).
std::string error_of(const std::vector<std::string>& tokens) {
    // Only UsageError counts as a refusal. An exception of another type escapes from here and
    // fails the test that called.
    try {
        parse(tokens);
    } catch (const UsageError& e) {
        // The prog part tells which level refused the line: "wendlow", "wendlow sources" or
        // "wendlow sources add". It is compared along with the message, so an error raised at the
        // wrong level fails too.
        return e.prog + ": " + e.what();
    }
    return "";
}

TEST(Parser, DefaultsPerCommand) {
    CliArgs search = parse({"search", "x"});
    EXPECT_EQ(search.command, "search");
    EXPECT_EQ(search.db, DEFAULTS.db);
    EXPECT_EQ(search.config, DEFAULTS.config);
    EXPECT_EQ(search.home, DEFAULTS.home);
    // One limit field serves several commands, but its default depends on the command: 10 for
    // search, 5 for eval and bench.
    EXPECT_EQ(search.limit, 10);
    EXPECT_FALSE(search.source.has_value());
    EXPECT_EQ(parse({"eval", "q.json"}).limit, 5);
    EXPECT_EQ(parse({"bench", "q.json"}).limit, 5);
    EXPECT_DOUBLE_EQ(parse({"eval", "q.json"}).min_recall, 0.9);
    EXPECT_DOUBLE_EQ(parse({"bench", "q.json"}).max_p95_ms, 250.0);

    CliArgs refresh = parse({"refresh"});
    // For refresh an option that was not given stays an empty optional, so it can be told apart
    // from a given value; include has no such state and is just an empty list.
    EXPECT_FALSE(refresh.sources.has_value());
    EXPECT_FALSE(refresh.limit_files.has_value());
    EXPECT_FALSE(refresh.days.has_value());
    EXPECT_TRUE(refresh.include.empty());
    EXPECT_FALSE(refresh.prune);
    for (const char* command : {"refresh", "index", "start"}) EXPECT_TRUE(parse({command, "--prune"}).prune);
    EXPECT_FALSE(parse({"sources", "remove", "notes"}).purge);
    EXPECT_TRUE(parse({"sources", "remove", "notes", "--purge"}).purge);

    CliArgs add = parse({"sources", "add", "notes", "--path", "a"});
    EXPECT_EQ(add.sources_command, "add");
    EXPECT_EQ(add.profile.format, "jsonl");
    EXPECT_EQ(add.profile.session_key, "sessionId");
    EXPECT_EQ(add.profile.resume_template, "");
    // Bare "sources" is accepted and leaves the subcommand empty, while bare "wendlow" is refused
    // for want of a command.
    EXPECT_EQ(parse({"sources"}).sources_command, "");
}

TEST(Parser, UnambiguousPrefixesWithinTheCommand) {
    // The same prefix means --limit-files under refresh and --limit under search, because only the
    // options of the command being parsed are candidates. A new option can therefore make a prefix
    // ambiguous in its own command without touching the others.
    EXPECT_EQ(parse({"refresh", "--lim", "3"}).limit_files, 3);
    EXPECT_EQ(parse({"search", "--lim", "3", "x"}).limit, 3);
    EXPECT_TRUE(parse({"search", "--no-b", "x"}).no_bootstrap);
    // "--no" fits two options and is refused with both named; one more letter, as in "--no-b"
    // above, leaves a single match.
    EXPECT_EQ(error_of({"search", "--no", "x"}),
              "wendlow search: ambiguous option: --no could match --not-source, --no-bootstrap");
    // Before the command, options belong to the top level, so "--d" finds --db. After "stats" the
    // same text is unrecognized, as the last check of this test shows.
    EXPECT_EQ(parse({"--d", "x.db", "stats"}).db, "x.db");
    EXPECT_EQ(parse({"sources", "add", "n", "--pa", "a", "--resume=r"}).profile.resume_template, "r");
    EXPECT_EQ(parse({"eval", "q", "--m", "0.5"}).min_recall, 0.5);
    // --help takes part in the matching like any other option.
    EXPECT_EQ(error_of({"sources", "--h"}),
              "wendlow sources: ambiguous option: --h could match --help, --home");
    EXPECT_EQ(error_of({"refresh", "--s", "x"}), "");
    // A prefix of another command's option is no option here.
    EXPECT_EQ(error_of({"refresh", "--lim=3", "--no"}), "wendlow refresh: unrecognized arguments: --no");
    EXPECT_EQ(error_of({"stats", "--d", "x"}), "wendlow stats: unrecognized arguments: --d");
}

TEST(Parser, ValuesAfterEqualsAndNegativeNumbers) {
    EXPECT_EQ(parse({"search", "--limit=5", "x"}).limit, 5);
    // The bound itself is accepted; one more is a usage error (see the errors' table).
    EXPECT_EQ(parse({"search", "--limit", "1000", "x"}).limit, 1000);
    EXPECT_EQ(parse({"bench", "f.json", "--limit", "1000"}).limit, 1000);
    // Nothing after the equals sign is still a value: cwd is set to the empty string, not reported
    // as missing. Only the first equals sign splits, so "a=b" below arrives whole.
    EXPECT_EQ(parse({"search", "--cwd=", "x"}).cwd, "");
    EXPECT_EQ(parse({"search", "--cwd=a=b", "x"}).cwd, "a=b");
    // A token that starts with a dash is taken as a value when it has the shape of a negative
    // number. This option sets no lower bound, unlike --days below.
    EXPECT_EQ(parse({"refresh", "--limit-files", "-1"}).limit_files, -1);
    EXPECT_EQ(parse({"eval", "f.json", "--min-recall", "-1.5"}).min_recall, -1.5);
    // A count of days is taken as a value, and refused when negative.
    EXPECT_THROW(parse({"index", "--days", "-1.5"}), UsageError);
    EXPECT_EQ(parse({"index", "--days", "1e-1"}).days, 0.1);
    // With no option waiting for a value, "-5" becomes a query word.
    EXPECT_EQ(parse({"search", "-5", "x"}).query, (std::vector<std::string>{"-5", "x"}));
    // After "--" the remaining tokens are plain words, even those spelled like options. The "--"
    // itself is dropped, and it does not break the run of query words: x before it and -y after it
    // land in one query.
    EXPECT_EQ(parse({"search", "x", "--", "-y", "--limit"}).query,
              (std::vector<std::string>{"x", "-y", "--limit"}));
    EXPECT_EQ(parse({"search", "--", "--json"}).query, (std::vector<std::string>{"--json"}));
    EXPECT_FALSE(parse({"search", "--", "--json"}).json);
    EXPECT_EQ(parse({"search", "-"}).query, (std::vector<std::string>{"-"}));
}

TEST(Parser, NegativeNumberShapes) {
    // At least one digit must stand on either side of the point, so "-.5" and "-5." pass and "-."
    // does not. An exponent needs digits of its own, which rules out "-1e".
    for (const char* yes : {"-1", "-0", "-1.5", "-.5", "-5.", "-1e3", "-2E+4", "-3e-2"}) {
        EXPECT_TRUE(looks_like_negative_number(yes)) << yes;
    }
    // The words "-inf" and "-nan" are not number shapes here, and neither is a text without the
    // leading dash.
    for (const char* no :
         {"-", "--", "-.", "-e3", "-1e", "-x", "-1x", "--1", "1", "-inf", "-nan", "-1.2.3"}) {
        EXPECT_FALSE(looks_like_negative_number(no)) << no;
    }
}

TEST(Parser, RepeatableOptionsKeepOrderOthersKeepTheLast) {
    CliArgs refresh = parse({"refresh", "--source", "codex", "--include", "./a//b", "--source", "claude",
                             "--include", "c", "--days", "1", "--days", "2"});
    EXPECT_EQ(refresh.sources, (std::vector<std::string>{"codex", "claude"}));
    // Each include path is normalized as it is collected, so "./a//b" becomes "a/b"; the order
    // stays as typed.
    EXPECT_EQ(refresh.include, (std::vector<std::string>{"a/b", "c"}));
    EXPECT_EQ(refresh.days, 2.0);

    // Sources add up, repeated or separated by commas.
    CliArgs search =
        parse({"search", "--source", "a", "x", "--source", "b, c", "--limit", "1", "--limit", "7"});
    // "b, c" is split at the comma and the space around the name is dropped, giving a, b, c in the
    // order typed. For --limit the later 7 replaces the 1.
    EXPECT_EQ(search.source_names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(search.limit, 7);

    CliArgs add =
        parse({"sources", "--json", "add", "notes", "--path", "a", "--path", "./b", "--path", "~/c/*.jsonl"});
    // Here --json stands before "add" and belongs to the sources level, yet it reaches the same
    // CliArgs. After "add" it is refused, as a row of the errors' table shows.
    EXPECT_TRUE(add.json);
    EXPECT_EQ(add.profile.name, "notes");
    // Profile paths are stored as typed: neither normalized nor expanded.
    EXPECT_EQ(add.profile.paths, (std::vector<std::string>{"a", "./b", "~/c/*.jsonl"}));
}

TEST(Parser, PathOptionsAreNormalized) {
    CliArgs args =
        parse({"--db", "./data//index.sqlite", "--config", "cfg/./s.json", "doctor", "--home", "/h//x/"});
    // Normalizing drops a leading "./", inner "./" steps, doubled slashes and a trailing slash. It
    // applies to options of the top level and of the command alike, and to the eval file given as
    // a plain argument.
    EXPECT_EQ(args.db, "data/index.sqlite");
    EXPECT_EQ(args.config, "cfg/s.json");
    EXPECT_EQ(args.home, "/h/x");
    EXPECT_EQ(parse({"eval", ".//q.json"}).eval_file, "q.json");
    // Texts that merely look like paths stay as typed.
    EXPECT_EQ(parse({"search", "--cwd", "./x//y", "q"}).cwd, "./x//y");
}

TEST(Parser, QueryWordsStandTogether) {
    EXPECT_EQ(parse({"search", "foo", "bar", "--limit", "5"}).query,
              (std::vector<std::string>{"foo", "bar"}));
    EXPECT_EQ(parse({"search", "--limit", "5", "foo", "bar"}).query,
              (std::vector<std::string>{"foo", "bar"}));
    // The query is one unbroken run of words, before or after the options. Once --limit has ended
    // the run at "foo", the later "bar" has no argument to go to and is reported as unrecognized.
    EXPECT_EQ(error_of({"search", "foo", "--limit", "5", "bar"}),
              "wendlow search: unrecognized arguments: bar");
    EXPECT_EQ(parse({"search", "--home", "/x", "q"}).home, "/x");
}

TEST(Parser, PickTakesAnOptionalQuery) {
    const CliArgs bare = parse({"pick"});
    EXPECT_EQ(bare.command, "pick");
    // Unlike search, pick accepts no words at all and leaves the query empty.
    EXPECT_TRUE(bare.query.empty());
    EXPECT_FALSE(bare.here || bare.print || bare.json);
    const CliArgs full = parse({"pick", "flaky", "test", "--here", "--print", "--json", "--source", "codex"});
    EXPECT_EQ(full.query, (std::vector<std::string>{"flaky", "test"}));
    EXPECT_TRUE(full.here && full.print && full.json);
    EXPECT_EQ(full.source_names, (std::vector<std::string>{"codex"}));
    // The rule of one unbroken run holds for pick too: --here ends the query, so "b" is left over.
    EXPECT_EQ(error_of({"pick", "a", "--here", "b"}), "wendlow pick: unrecognized arguments: b");
}

TEST(Parser, RefusedCommandLines) {
    struct Case {
        std::vector<std::string> tokens;
        std::string error;
    };
    // Each row gives the tokens and the exact error, prog included. The lists of choices are
    // spelled out in grammar order, so adding, renaming or moving a command means changing its row
    // here. Note the difference between a missing value and an empty one: "--limit --json"
    // expected an argument, whereas "--limit=" has one that is no integer.
    const std::vector<Case> cases = {
        {{}, "wendlow: the following arguments are required: command"},
        {{"--db", "x"}, "wendlow: the following arguments are required: command"},
        {{"frobnicate"},
         "wendlow: argument command: invalid choice: 'frobnicate' (choose from 'sources', 'refresh', "
         "'start', 'index', 'search', 'pick', 'doctor', 'brief', 'resume', 'show', 'export', 'recent', 'eval', 'bench', 'stats', "
         "'skill')"},
        {{"--bogus", "stats"}, "wendlow: unrecognized arguments: --bogus"},
        {{"-x", "stats"}, "wendlow: unrecognized arguments: -x"},
        {{"--db"}, "wendlow: argument --db: expected one argument"},
        {{"stats", "--db", "x"}, "wendlow stats: unrecognized arguments: --db"},
        {{"stats", "extra"}, "wendlow stats: unrecognized arguments: extra"},
        {{"search"}, "wendlow search: the following arguments are required: query"},
        {{"search", "--json"}, "wendlow search: the following arguments are required: query"},
        {{"search", "x", "--limit"}, "wendlow search: argument --limit: expected one argument"},
        {{"search", "--limit", "--json", "x"}, "wendlow search: argument --limit: expected one argument"},
        {{"search", "--limit", "five", "x"}, "wendlow search: argument --limit: invalid int value: 'five'"},
        {{"search", "--limit", "1.5", "x"}, "wendlow search: argument --limit: invalid int value: '1.5'"},
        {{"search", "--limit=", "x"}, "wendlow search: argument --limit: invalid int value: ''"},
        {{"search", "--limit", "1001", "x"},
         "wendlow search: argument --limit: invalid value: '1001' (at most 1000)"},
        {{"eval", "f", "--limit", "5000"},
         "wendlow eval: argument --limit: invalid value: '5000' (at most 1000)"},
        {{"bench", "f", "--limit=1001"},
         "wendlow bench: argument --limit: invalid value: '1001' (at most 1000)"},
        {{"search", "--json=yes", "x"}, "wendlow search: argument --json: ignored explicit argument 'yes'"},
        {{"refresh", "--limit-files", "99999999999999999999"},
         "wendlow refresh: argument --limit-files: invalid int value: '99999999999999999999'"},
        {{"refresh", "--days", "soon"}, "wendlow refresh: argument --days: invalid float value: 'soon'"},
        {{"refresh", "--days", "nan"}, "wendlow refresh: argument --days: invalid float value: 'nan'"},
        {{"refresh", "--days", "inf"}, "wendlow refresh: argument --days: invalid float value: 'inf'"},
        {{"eval", "q", "--min-recall", "0x1"},
         "wendlow eval: argument --min-recall: invalid float value: '0x1'"},
        {{"bench", "q", "--max-p95-ms", ""}, "wendlow bench: argument --max-p95-ms: invalid float value: ''"},
        {{"eval"}, "wendlow eval: the following arguments are required: eval_file"},
        {{"brief"}, "wendlow brief: the following arguments are required: result_id"},
        {{"resume", "a", "b"}, "wendlow resume: unrecognized arguments: b"},
        {{"resume", "a", "--json"}, "wendlow resume: unrecognized arguments: --json"},
        {{"sources", "list"},
         "wendlow sources: argument sources_command: invalid choice: 'list' (choose from 'add', "
         "'remove')"},
        {{"sources", "add", "notes"}, "wendlow sources add: the following arguments are required: --path"},
        {{"sources", "add", "--path", "a"},
         "wendlow sources add: the following arguments are required: name"},
        {{"sources", "add", "n", "--path", "a", "--format", "yaml"},
         "wendlow sources add: argument --format: invalid choice: 'yaml' (choose from 'jsonl')"},
        {{"sources", "add", "n", "--path", "a", "--json"},
         "wendlow sources add: unrecognized arguments: --json"},
        {{"sources", "remove"}, "wendlow sources remove: the following arguments are required: name"},
        {{"skill", "--version"}, "wendlow skill: unrecognized arguments: --version"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Every token gets a space before it, so the failure message shows the command line as
        // typed, and just "wendlow" for the row without tokens.
        for (const auto& t : c.tokens) joined += " " + t;
        EXPECT_EQ(error_of(c.tokens), c.error) << "wendlow" << joined;
    }
}

TEST(Parser, IntegerAndNumberText) {
    // Space around the number is ignored, space inside it is not. One sign is allowed, and the
    // whole text must be used up: "7a" is refused, not read as 7.
    EXPECT_EQ(parse_integer(" 42 "), 42);
    EXPECT_EQ(parse_integer("+7"), 7);
    EXPECT_EQ(parse_integer("-7"), -7);
    for (const char* bad : {"", " ", "4 2", "+-1", "1_000", "0x10", "7a"}) {
        EXPECT_THROW(parse_integer(bad), InvalidArgumentValue) << bad;
    }
    EXPECT_EQ(parse_number("1.5"), 1.5);
    EXPECT_EQ(parse_number(" .5"), 0.5);
    EXPECT_EQ(parse_number("+2"), 2.0);
    EXPECT_EQ(parse_number("1e2"), 100.0);
    // "1e999" has the right shape but is too large for a double, so it is refused instead of
    // becoming infinity. The other texts fail on their form, such as a comma or hexadecimal
    // digits.
    for (const char* bad : {"", "1,5", "--1", "1e999", "Infinity", "0x1p3"}) {
        EXPECT_THROW(parse_number(bad), InvalidArgumentValue) << bad;
    }
}

TEST(Parser, HelpAndVersionRequests) {
    // --version ends the parse at once; otherwise "bogus" would be refused as an invalid command.
    // Only the first stage runs in this test, since these requests show in its raw result.
    auto raw = parse_tokens(program_grammar(), {"--version", "bogus"});
    EXPECT_TRUE(raw.version);
    raw = parse_tokens(program_grammar(), {"sources", "--json", "add", "-h"});
    EXPECT_TRUE(raw.help);
    // The levels record the path of commands entered before -h, which is what lets the help
    // describe "sources add" and not the top level.
    EXPECT_EQ(prog_name(raw.levels), "wendlow sources add");
    // Help stops the parse, so a missing argument after it does not matter...
    EXPECT_TRUE(parse_tokens(program_grammar(), {"search", "--he"}).help);
    // ...but an error before it does.
    EXPECT_THROW(parse_tokens(program_grammar(), {"search", "--bogus", "-h"}), UsageError);
}

TEST(Parser, HelpListsTheTableAndHidesSearchHome) {
    auto levels = parse_tokens(program_grammar(), {"search", "-h"}).levels;
    std::string help = help_text(levels);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(help.rfind("usage: wendlow search [-h]", 0), 0u) << help;
    // search accepts --home, as QueryWordsStandTogether shows, but its help must not mention it.
    EXPECT_EQ(help.find("--home"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --no-bootstrap        Do not auto-index when the search index is empty\n"),
              std::string::npos)
        << help;

    std::string top = help_text(parse_tokens(program_grammar(), {"-h"}).levels);
    std::size_t last = 0;
    for (const auto& command : program_grammar().subcommands) {
        // The line break, the indent and the space after the name pin the match to the command's
        // own row, so a mention elsewhere or a longer name with the same start does not count.
        std::size_t at = top.find("\n    " + command.name + " ");
        // This must stop the test: npos is the largest value, so the order check below would pass
        // for a command that is not listed.
        ASSERT_NE(at, std::string::npos) << command.name << "\n" << top;
        // Each row must come after the previous one, so the help lists the commands in the order
        // of the grammar.
        EXPECT_GT(at, last) << command.name;
        last = at;
        EXPECT_NE(top.find(command.help, at), std::string::npos) << command.name;
    }
    EXPECT_NE(top.find("--db DB"), std::string::npos);
    EXPECT_NE(top.find("--version"), std::string::npos);

    std::string usage = usage_text(parse_tokens(program_grammar(), {"sources", "add", "-h"}).levels);
    // Walks the usage text line by line; end is the position of the line break, so end - start is
    // the width without it. A line of exactly 80 characters still passes.
    for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
        end = usage.find('\n', start);
        EXPECT_LE(end - start, 80u) << usage;
    }
}

}  // namespace
