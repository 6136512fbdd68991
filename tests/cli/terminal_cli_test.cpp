// The program at a real terminal (a pseudo-terminal): the refresh progress
// line and coloured search results appear there, and the same commands
// through a pipe print exactly the plain text. Also the installed layout and
// the bash completion script at work.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../support/escape_codes.hpp"
#include "harness.hpp"
#include "pty_run.hpp"
#include "refresh_fixtures.hpp"
#include "sources/catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// The carriage return puts the cursor in the first column and the escape code clears from there to
// the end of the row. With no text between the two, the row is left blank.
const std::string ERASE = "\r\x1b[K";
// Bold red, the code that opens a highlighted match; "\x1b[0m" closes it.
const std::string MATCH = "\x1b[1;31m";

// The text with every progress draw ("\r" ... "\x1b[K") taken out.
std::string without_progress(const std::string& text) {
    // Copies the text before a draw, jumps past the draw and goes on, so
    // "Indexing...\n\rreading\x1b[Kdone\n" becomes "Indexing...\ndone\n". This relies on the
    // capture holding bare newlines: the "\r" of a "\r\n" would be taken for the start of a draw,
    // and the text up to the next erase code would be lost.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find('\r', pos);
        if (start == std::string::npos) break;
        const std::size_t end = text.find("\x1b[K", start);
        // A carriage return with no erase code after it is no finished draw. pos still stands
        // before it, so the final append keeps it and a comparison with piped text fails on it.
        if (end == std::string::npos) break;
        out.append(text, pos, start - pos);
        // The erase code is three bytes long: escape, "[" and "K".
        pos = end + 3;
    }
    out.append(text, pos);
    return out;
}

// Two Codex files with 2 + 1 messages and one Claude file with 1. The "0/2 files" and "Refreshed 4
// message(s)" expected by the tests come from these numbers, so a session or message added in
// SetUp changes them.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        write_codex_session(box, "2024/01/01/a.jsonl", "s-one", {"the login page crashes", "login fixed"});
        write_codex_session(box, "2024/01/02/b.jsonl", "s-two", {"deploy script"});
        write_claude_session(box, "p/c.jsonl", "c-one", {"login again"});
    }

    // At a terminal, with colour allowed unless `env` says otherwise.
    PtyResult at_terminal(const std::vector<std::string>& args,
                          std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
        // The defaults go in front, so a caller's value for the same name comes later in the list.
        // The TERM=dumb and NO_COLOR cases need that later value to win.
        env.insert(env.begin(), {{"TERM", "xterm-256color"}, {"NO_COLOR", std::nullopt}});
        return run_in_pty(WENDLOW_BINARY, args, box.environment(env), box.root().string());
    }

    // GoogleTest builds a new fixture object for each test, so a database name used in one test is
    // a different file in the next.
    Sandbox box;
};

TEST_F(Terminal, RefreshShowsProgressOnATerminalAndNothingThroughAPipe) {
    // This run comes first because it must find a database that does not exist yet.
    const PtyResult tty = at_terminal({"--db", box.path("tty.sqlite"), "refresh", "--home", box.home()});
    // The same database is used so that the report names the same path. Its files are already
    // indexed by now, and --force has them read again; otherwise the count would not be the 4 that
    // the terminal run printed.
    const RunResult piped =
        box.run({"--db", box.path("tty.sqlite"), "refresh", "--home", box.home(), "--force"});
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(piped.status, 0);
    // The very first draw, with its counts still at zero. The total is taken from SOURCE_NAMES, so
    // a new source does not break the test as long as codex stays first. The text stops at "0:0"
    // to accept a clock from 0:00 to 0:09.
    EXPECT_NE(tty.output.find("\rreading [1/" + std::to_string(wendlow::sources::SOURCE_NAMES.size()) +
                              "] codex: 0/2 files, 0.0 MB, 0 messages, 0:0"),
              std::string::npos)
        << tty.output;
    // The line is erased before the report is printed.
    EXPECT_NE(tty.output.find(ERASE + "Refreshed 4 message(s) into "), std::string::npos) << tty.output;
    // Apart from the progress line, the terminal got exactly the piped text.
    EXPECT_EQ(without_progress(tty.output), piped.out + piped.err);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    // A terminal receives both streams as one. With nothing on stderr, the order in which the
    // comparison above joins the two cannot matter.
    EXPECT_EQ(piped.err, "");

    // Again a new database, so that there is real reading to report and the silence is due to TERM
    // alone.
    const PtyResult dumb =
        at_terminal({"--db", box.path("dumb.sqlite"), "refresh", "--home", box.home()}, {{"TERM", "dumb"}});
    EXPECT_EQ(dumb.status, 0);
    EXPECT_EQ(dumb.output.find('\x1b'), std::string::npos) << dumb.output;
    EXPECT_EQ(dumb.output.find('\r'), std::string::npos) << dumb.output;
}

TEST_F(Terminal, StartAndFirstSearchShowProgressBetweenTheirOwnLines) {
    // Two separate databases, so that both runs are first runs. Their outputs then differ in the
    // path they name, which is evened out below.
    const PtyResult start = at_terminal({"--db", box.path("s.sqlite"), "start", "--home", box.home()});
    EXPECT_EQ(start.status, 0);
    const RunResult piped = box.run({"--db", box.path("p.sqlite"), "start", "--home", box.home()});
    const std::string first_source =
        "reading [1/" + std::to_string(wendlow::sources::SOURCE_NAMES.size()) + "] codex: ";
    // The "\n\r" pins the first draw directly after the program's own line, with nothing printed
    // between them.
    EXPECT_NE(start.output.find("Indexing...\n\r" + first_source), std::string::npos) << start.output;
    std::string expected = piped.out;
    const std::string p_db = box.path("p.sqlite"), s_db = box.path("s.sqlite");
    // The output names the database twice and each call changes the first mention still left,
    // hence the same line two times. Were a mention missing, find would give npos and replace
    // would throw std::out_of_range, which fails the test.
    expected.replace(expected.find(p_db), p_db.size(), s_db);
    expected.replace(expected.find(p_db), p_db.size(), s_db);
    EXPECT_EQ(without_progress(start.output), expected);

    // A third database that does not exist yet, which is what makes search index before it
    // answers.
    const PtyResult search =
        at_terminal({"--db", box.path("q.sqlite"), "search", "--home", box.home(), "deploy"});
    EXPECT_EQ(search.status, 0);
    EXPECT_NE(search.output.find("Index is empty. Running first-time indexing...\n\r" + first_source),
              std::string::npos)
        << search.output;
    EXPECT_NE(search.output.find(ERASE + "Refreshed 4 message(s) into "), std::string::npos) << search.output;
}

// Every line drawn: the text between a carriage return and the erase code.
std::vector<std::string> progress_draws(const std::string& text) {
    // A bare erase yields an empty string, because its two codes touch; callers have to expect
    // that.
    std::vector<std::string> draws;
    for (std::size_t start = text.find('\r'); start != std::string::npos;
         start = text.find('\r', start + 1)) {
        const std::size_t end = text.find("\x1b[K", start);
        if (end == std::string::npos) break;
        // For "\rabc\x1b[K" start is 0 and end is 4, so 3 characters are taken from position 1:
        // "abc".
        draws.push_back(text.substr(start + 1, end - start - 1));
    }
    return draws;
}

TEST_F(Terminal, ProgressNamesItsPhasesAndDropsWholeFieldsWhenNarrow) {
    // The last argument is the terminal's width, 40 columns here.
    const PtyResult tty =
        run_in_pty(WENDLOW_BINARY, {"--db", box.path("n.sqlite"), "refresh", "--home", box.home()},
                   box.environment({{"TERM", "xterm"}}), box.root().string(), 40);
    EXPECT_EQ(tty.status, 0);
    bool rebuilding = false, committing = false;
    for (const std::string& draw : progress_draws(tty.output)) {
        // Bytes equal columns here as long as the line is ASCII. One column stays free, since a
        // line that fills the row can wrap, and a carriage return would then go back to the wrong
        // row.
        EXPECT_LT(draw.size(), 40u) << draw;
        // Fields go whole: the clock is never cut to "0:0".
        if (!draw.empty()) {
            // The clock must end the line. It follows ", " after another field, or ": " when it is
            // the one field left, as in "committing: 0:00".
            EXPECT_TRUE(std::regex_search(draw, std::regex("[:,] [0-9]+:[0-9][0-9]$"))) << draw;
        }
        // The flags gather over the whole loop, so a phase may be drawn once or many times and the
        // order is not checked.
        rebuilding = rebuilding || draw.starts_with("rebuilding the index: ");
        committing = committing || draw.starts_with("committing: ");
    }
    EXPECT_TRUE(rebuilding) << tty.output;
    EXPECT_TRUE(committing) << tty.output;
    // With a one-digit source total this line is 36 characters long. Adding back "0.0 MB, " would
    // make it 44, so the size and message fields of the wide form are gone.
    EXPECT_NE(tty.output.find("\rreading [1/" + std::to_string(wendlow::sources::SOURCE_NAMES.size()) +
                              "] codex: 0/2 files, 0:0"),
              std::string::npos)
        << tty.output;

    // --reset names its own phase before the run.
    const PtyResult reset =
        run_in_pty(WENDLOW_BINARY, {"--db", box.path("n.sqlite"), "refresh", "--home", box.home(), "--reset"},
                   box.environment({{"TERM", "xterm"}}), box.root().string(), 100);
    // This database was filled by the run above, so there is something to reset. At 100 columns
    // the message count has room to appear.
    EXPECT_NE(reset.output.find("\rresetting the index: 0 messages, 0:0"), std::string::npos) << reset.output;
}

TEST(TerminalInterrupt, CtrlCErasesTheLineAndLeavesTheIndexAsItWas) {
    Sandbox box;
    const std::string db = box.path("i.sqlite");
    write_codex_session(box, "2024/01/01/a.jsonl", "s-one", {"kept message"});
    // Commits one message, the state that the interrupted run must leave behind.
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    // A file large enough that the run is still reading it when Ctrl-C comes.
    std::string big;
    // The raw string ends right after "bulk line ", and the number and closing quote are added to
    // it. At about 68 bytes a line this comes to some 10 MB.
    for (int i = 0; i < 150000; ++i)
        big += R"({"sessionId": "big", "role": "user", "content": "bulk line )" + std::to_string(i) + "\"}\n";
    const std::string include = box.write_file("extra/big.jsonl", big);

    // The closing "\rreading [" is the output to wait for before Ctrl-C is sent, so the interrupt
    // arrives once reading has been drawn and not during startup.
    const PtyResult tty =
        run_in_pty(WENDLOW_BINARY, {"--db", db, "refresh", "--home", box.home(), "--include", include},
                   box.environment({{"TERM", "xterm"}}), box.root().string(), 100, "\rreading [");
    // 128 plus 2, the number of SIGINT: the status a shell reports for an interrupted program.
    EXPECT_EQ(tty.status, 130) << tty.output;
    // Checking the end of the output also proves that no later draw follows the message.
    EXPECT_TRUE(tty.output.ends_with(
        "\r\x1b[KInterrupted: nothing of this refresh was saved; the index is as it was.\n"))
        << tty.output;
    EXPECT_EQ(tty.output.find("Refreshed"), std::string::npos);
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages").at(0).at(0), "1");
    // Files given with --include are recorded under the source "custom". A record left here
    // without its messages could make the next refresh pass over the file as unchanged.
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM indexed_files WHERE source = 'custom'").at(0).at(0), "0");
    EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check").at(0).at(0), "ok");
    // The index still works as before.
    EXPECT_EQ(box.run({"--db", db, "search", "kept"}).status, 0);
}

TEST_F(Terminal, SearchIsColouredOnATerminalAndPlainThroughAPipe) {
    const std::string db = box.path("db.sqlite");
    // Fills the index beforehand, so that the searches below print results without any indexing
    // lines.
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    const std::vector<std::string> args = {"--db", db, "search", "login"};

    const RunResult piped = box.run(args);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    EXPECT_NE(piped.out.find("[login]"), std::string::npos);

    const PtyResult tty = at_terminal(args);
    EXPECT_EQ(tty.status, 0);
    // The brackets of the plain form stay and the colour goes inside them. That is why removing
    // the escape codes gives back the piped text exactly.
    EXPECT_NE(tty.output.find("[" + MATCH + "login\x1b[0m]"), std::string::npos) << tty.output;
    EXPECT_NE(tty.output.find("\x1b[1m[1] "), std::string::npos) << tty.output;
    EXPECT_EQ(without_escapes(tty.output), piped.out);

    EXPECT_EQ(at_terminal(args, {{"NO_COLOR", "1"}}).output, piped.out);
    EXPECT_EQ(at_terminal(args, {{"TERM", "dumb"}}).output, piped.out);
    // An empty NO_COLOR does not count as set.
    EXPECT_NE(at_terminal(args, {{"NO_COLOR", ""}}).output.find(MATCH), std::string::npos);

    // JSON lines are for programs: never coloured. (The index's age in
    // seconds may have moved on between the two runs.)
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    // Replaces key and number together, so ages of 3 and 4 seconds both become AGE.
    const std::regex age("\"index_age_seconds\": [0-9]+");
    const RunResult json = box.run(json_args);
    EXPECT_EQ(std::regex_replace(at_terminal(json_args).output, age, "AGE"),
              std::regex_replace(json.out, age, "AGE"));

    // "No results." keeps its words; only the footer is dimmed.
    const PtyResult none = at_terminal({"--db", db, "search", "zebra"});
    // A search without a match ends with status 1, whereas one with results ends with 0.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(without_escapes(none.output), box.run({"--db", db, "search", "zebra"}).out);
}

TEST(Install, PutsBinaryManualPageAndCompletionsInTheirFolders) {
    Sandbox box;
    const std::string prefix = box.path("prefix");
    // Started through env so that cmake is looked up on the PATH of the sandbox's environment.
    const RunResult install = run_process(
        "/usr/bin/env", {"cmake", "--install", WENDLOW_BUILD_DIR, "--prefix", prefix}, box.environment(), {});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file :
         {"bin/wendlow", "share/man/man1/wendlow.1", "share/bash-completion/completions/wendlow",
          "share/zsh/site-functions/_wendlow", "share/fish/vendor_completions.d/wendlow.fish"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
    // Runs the installed copy, which shows that it starts from its new place and not just that the
    // file is there.
    const RunResult version = run_process(prefix + "/bin/wendlow", {"--version"}, box.environment(), {});
    EXPECT_EQ(version.out, std::string("wendlow ") + WENDLOW_VERSION + "\n");
}

TEST(Completion, BashCompletesCommandsOptionsAndSourceNames) {
    Sandbox box;
    const std::string bin_dir = fs::path(WENDLOW_BINARY).parent_path().string();
    // The pattern need not match a file: completion offers the name of the source.
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", "/nowhere/*.jsonl"}).status, 0);
    // Completes the words of `line` (the last word being completed) and prints the candidates.
    const auto complete = [&](const std::string& line) {
        // Sets up what bash would set itself. For "wendlow se" COMP_WORDS has two entries and
        // COMP_CWORD is 1. The line is pasted in as shell source, so a '' in it becomes an empty
        // last word. With no candidates printf still prints one newline, so the result is "\n" and
        // not empty.
        const std::string script = "source '" + std::string(WENDLOW_BUILD_DIR) +
                                   "/docs/wendlow.bash'\n"
                                   "COMP_WORDS=(" +
                                   line +
                                   ")\n"
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                   "_wendlow\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        // The built binary's folder comes first on PATH, so wendlow called by name is the one
        // under test.
        const RunResult r = run_process("/bin/bash", {"-c", script},
                                        box.environment({{"PATH", bin_dir + ":/usr/bin:/bin"}}), {});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_EQ(complete("wendlow se"), "search\n");
    // The value of --db stands before the command and must not be mistaken for it.
    EXPECT_EQ(complete("wendlow --db x.sqlite st"), "start\nstats\n");
    EXPECT_EQ(complete("wendlow search --no"), "--not-source\n--no-bootstrap\n");
    std::string every_source;
    for (const std::string_view name : wendlow::sources::SOURCE_NAMES)
        every_source += std::string(name) + "\n";
    // The order counts too: built-in names as listed in SOURCE_NAMES, then those the user added.
    EXPECT_EQ(complete("wendlow refresh --source ''"), every_source + "notes\n");
    EXPECT_EQ(complete("wendlow start --source no"), "notes\n");
    EXPECT_EQ(complete("wendlow sources ''"), "add\nremove\n");
    EXPECT_EQ(complete("wendlow sources add --fo"), "--format\n");
    EXPECT_EQ(complete("wendlow sources add x --format ''"), "jsonl\n");
    // Built-in sources are not offered here, since the expected list holds just the added one.
    EXPECT_EQ(complete("wendlow sources remove ''"), "notes\n");
    EXPECT_EQ(complete("wendlow --v"), "--version\n");
}

}  // namespace
