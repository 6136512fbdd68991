// `wendlow pick` driven as a person drives it: in a real terminal (tmux), on a
// fixture home, with fake `codex` and `claude` executables on PATH that record
// their arguments and the folder they ran in.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "pick/text_cells.hpp"
#include "tmux_pane.hpp"

using wendlow::testing::lines;
using wendlow::testing::read_file;
using wendlow::testing::Sandbox;
using wendlow::testing::TmuxPane;
using wendlow::testing::wait_for_file;

namespace fs = std::filesystem;

namespace {

// Runs `wendlow pick` in a tmux pane, sends it keys, and reads the screen and the files left
// behind. SetUp indexes four small sessions and puts fake agents on PATH; a test then starts
// pick_line in the pane, waits for the screen it needs, presses keys and calls
// expect_terminal_restored. That call waits for after.txt, the last file the shell line writes, so
// status.txt and record.txt are complete once it has passed. Expected rows are mostly taken from
// `search --json` on the same index. The shell binding files are checked at the end without a
// pane.
const std::string NEEDS_TERMINAL = "pick needs a terminal; use `wendlow search`\n";

// Gives three JSONL lines: the session's id and folder, the user's message, and the reply. The
// texts are pasted in unescaped, so they must hold no quotes or backslashes, and day needs two
// digits.
std::string codex_session(const std::string& id, const std::string& cwd, const std::string& day,
                          const std::string& user, const std::string& reply) {
    // Stops before the last digit of the seconds, which each line adds: day "01" and "1.000Z" give
    // 2025-03-01T10:00:01.000Z.
    const std::string t = "2025-03-" + day + "T10:00:0";
    return "{\"timestamp\":\"" + t + "0.000Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id +
           "\",\"cwd\":\"" + cwd + "\"}}\n" + "{\"timestamp\":\"" + t +
           "1.000Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"id\":"
           "\"u1\","
           "\"content\":[{\"type\":\"input_text\",\"text\":\"" +
           user + "\"}]}}\n" + "{\"timestamp\":\"" + t +
           "2.000Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"assistant\","
           "\"id\":"
           "\"a1\",\"content\":[{\"type\":\"output_text\",\"text\":\"" +
           reply + "\"}]}}\n";
}

// Here each line repeats the folder and the session id. The fixed reply mentions the scheduler, so
// a search for that word can match any session made here.
std::string claude_session(const std::string& id, const std::string& cwd, const std::string& day,
                           const std::string& user) {
    return "{\"type\":\"user\",\"cwd\":\"" + cwd + "\",\"sessionId\":\"" + id +
           "\",\"uuid\":\"u-1\",\"timestamp\":\"2025-03-" + day +
           "T09:00:01.000Z\",\"message\":{\"role\":\"user\",\"content\":\"" + user + "\"}}\n" +
           "{\"type\":\"assistant\",\"cwd\":\"" + cwd + "\",\"sessionId\":\"" + id +
           "\",\"uuid\":\"u-2\",\"timestamp\":\"2025-03-" + day +
           "T09:00:02.000Z\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":"
           "\"Done "
           "with the scheduler.\"}]}}\n";
}

// Writes the folder it runs in, then one line per argument. The quoted "$@" keeps an argument with
// spaces on one line, and the braces send both parts to the same file.
const char* const FAKE_AGENT =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$AGENT_RECORD\"\n";

// The tests count on these sessions: two Codex ones match "widget", two Claude ones match
// "scheduler", and an empty query lists all four. A session added to SetUp changes those counts.
class PickCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp returns from it, and GoogleTest then does not run the test body.
        if (!wendlow::testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        // The tests call text_cells on screen rows in their own process, so the character type is
        // set up here as well as in the picker.
        wendlow::pick::ensure_utf8_ctype();
        db = box.path("db/index.sqlite");
        home = box.home();
        // The space in the folder name means that a command changing to it works only if the path
        // is quoted.
        one = box.make_dir("work/widget one");
        two = box.make_dir("work/widget-two");
        box.make_dir("work/wide");
        box.make_dir("work/plain");
        box.write_file("home/.codex/sessions/2025/03/01/rollout-2025-03-01T10-00-00-one.jsonl",
                       codex_session("codex-one", one, "01", "Rename the widget module to gadget",
                                     "Renamed the widget module."));
        box.write_file("home/.codex/sessions/2025/03/02/rollout-2025-03-02T10-00-00-two.jsonl",
                       codex_session("codex-two", two, "02", "Move the widget tests", "Moved them."));
        // One title holds double-width characters, an emoji and a made-up password, for the test
        // of alignment and masking.
        box.write_file("home/.claude/projects/-work-wide/c1a0de00-0000-4000-8000-000000000001.jsonl",
                       claude_session("c1a0de00-0000-4000-8000-000000000001", box.path("work/wide"), "03",
                                      "日本語のタイトル 🎉 scheduler password: hunter2hunter2"));
        box.write_file("home/.claude/projects/-work-plain/c1a0de00-0000-4000-8000-000000000002.jsonl",
                       claude_session("c1a0de00-0000-4000-8000-000000000002", box.path("work/plain"), "04",
                                      "Plain scheduler title"));
        for (const char* agent : {"codex", "claude"}) {
            const std::string path = box.write_file(std::string("bin/") + agent, FAKE_AGENT);
            // Includes the execute permission, without which the shell could not run the fake
            // agents.
            fs::permissions(path, fs::perms::owner_all);
        }
        // Comes last, once all session files are written. If it fails, the test body does not run.
        ASSERT_EQ(box.run({"--db", db, "refresh", "--home", home}).status, 0);
    }

    // The environment is written out in full rather than inherited. The sandbox's bin folder leads
    // PATH, so the fake agents are found before any installed ones.
    std::vector<std::string> pane_env() const {
        std::vector<std::string> env = {
            "PATH=" + box.path("bin") + ":/usr/bin:/bin",
            "HOME=" + home,
            "XDG_DATA_HOME=" + box.data_home(),
            "XDG_CONFIG_HOME=" + box.config_home(),
            "SHELL=/bin/sh",
            "TERM=screen",
            "LANG=C.UTF-8",
            "PS1=$ ",
            "AGENT_RECORD=" + box.path("record.txt"),
        };
        // Sanitizer settings are passed on because nothing else is inherited; those that are unset
        // are left out.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        return env;
    }

    // The picker started from the pane's shell; a subshell then records the
    // status and the terminal's modes after it (one job, so that Ctrl-Z and
    // `fg` stop and continue the whole of it).
    std::string pick_line(const std::string& options) const {
        // The order matters: `$?` must be saved before another command replaces it, and after.txt
        // is written last because the tests wait for it. A redirection in options applies to the
        // picker alone, not to the status or the terminal modes.
        return "(stty -g > before.txt; '" + std::string(WENDLOW_BINARY) + "' --db '" + db +
               "' pick --home '" + home + "' " + options + "; echo $? > status.txt; stty -g > after.txt)";
    }

    // The results `search --json` gives for the query, as parsed lines.
    std::vector<wendlow::json::Json> search(const std::string& query) const {
        // Gives the tests the order to expect, so they need not state which of two matching
        // sessions ranks first.
        const auto r = box.run({"--db", db, "search", "--home", home, "--json", query});
        std::vector<wendlow::json::Json> results;
        for (const std::string& line : lines(r.out)) results.push_back(wendlow::json::parse_json(line));
        return results;
    }

    // Call it once after.txt exists. The text keeps the newline that echo writes, so success reads
    // "0\n".
    std::string status() const { return read_file(box.path("status.txt")); }

    // The ASSERT leaves only this helper, not the calling test. A test that starts the picker
    // again must remove after.txt first, or the wait would end at once on the old file.
    void expect_terminal_restored() const {
        ASSERT_TRUE(wait_for_file(box.path("after.txt")));
        EXPECT_EQ(read_file(box.path("before.txt")), read_file(box.path("after.txt")));
    }

    Sandbox box;
    std::string db;
    std::string home;
    std::string one;
    std::string two;
};

// Row 0 is the query and row 1 the first result. A count of 1 looks for "1 session · " and 2 for
// "2 sessions · ". As long as "searching" is on the screen, the list may still belong to an
// earlier query.
bool settled_on(const std::string& screen, const std::string& first_row_text, std::size_t count) {
    const auto rows = lines(screen);
    if (rows.size() < 2 || rows[1].find(first_row_text) == std::string::npos) return false;
    const std::string wanted = std::to_string(count) + (count == 1 ? " session · " : " sessions · ");
    return screen.find(wanted) != std::string::npos && screen.find("searching") == std::string::npos;
}

std::string text_of(const wendlow::json::Json& result, const char* key) { return result.find(key)->text; }

TEST_F(PickCli, EnterRunsTheResumeCommandOfTheSelectedSessionInItsFolder) {
    const auto expected = search("widget");
    ASSERT_EQ(expected.size(), 2u);
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line(""));
    // The first list must be up before any typing, so that the keys reach the picker and not the
    // shell.
    ASSERT_TRUE(pane.wait_for_text("sessions · ")) << pane.screen();
    pane.type("widget");
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        return settled_on(s, text_of(expected[0], "title"), 2);
    })) << pane.screen();
    pane.keys({"Down"});
    // The preview shows the id of the selected session, so this proves that Down has taken effect
    // before Enter is sent.
    ASSERT_TRUE(pane.wait_for_text(text_of(expected[1], "result_id"))) << pane.screen();
    pane.keys({"Enter"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "0\n");
    const auto record = lines(read_file(box.path("record.txt")));
    const std::string folder = text_of(expected[1], "cwd");
    // Three lines: the folder, "resume" and the session id. One more would mean an argument was
    // split or added.
    ASSERT_EQ(record.size(), 3u);
    // The expected folder has its symbolic links resolved before it is compared with what the
    // agent's `pwd` printed.
    EXPECT_EQ(record[0], fs::canonical(folder).string());
    EXPECT_EQ(record[1], "resume");
    EXPECT_EQ(record[2], text_of(expected[1], "session_id"));
    // The command run is shown first, as a shell shows it.
    EXPECT_TRUE(
        pane.wait_for_text("$ " + expected[1].find("actions")->find("resume_command")->text.substr(0, 40)))
        << pane.screen();
}

// TERM=vt100 has no alternate screen: the last status line stayed on the
// screen after Esc. The picker's rows are cleared before it ends.
TEST_F(PickCli, NoStatusLineIsLeftOnATerminalWithoutAnAlternateScreen) {
    std::vector<std::string> env = pane_env();
    for (std::string& variable : env)
        if (variable.rfind("TERM=", 0) == 0) variable = "TERM=vt100";
    TmuxPane pane(env, box.root().string(), 100, 30);
    pane.run(pick_line("widget"));
    ASSERT_TRUE(pane.wait_for_text("sessions · ")) << pane.screen();
    pane.keys({"Escape"});
    expect_terminal_restored();
    // 130 is 128 + 2, the status shells give for an interrupt; the picker uses it for Escape as
    // well as Ctrl-C.
    EXPECT_EQ(status(), "130\n");
    EXPECT_EQ(pane.screen().find("sessions · "), std::string::npos) << pane.screen();
}

// Home and End of TERM=xterm-256color inside tmux ("\e[1~", "\e[4~") typed
// "1~" and "4~" into the query; they move in the list and type nothing.
TEST_F(PickCli, HomeAndEndOfXtermInsideTmuxMoveAndTypeNothing) {
    std::vector<std::string> env = pane_env();
    for (std::string& variable : env)
        if (variable.rfind("TERM=", 0) == 0) variable = "TERM=xterm-256color";
    const auto expected = search("widget");
    ASSERT_EQ(expected.size(), 2u);
    TmuxPane pane(env, box.root().string(), 100, 30);
    pane.run(pick_line("widget"));
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        return settled_on(s, text_of(expected[0], "title"), 2);
    })) << pane.screen();
    // With two results End lands on the second and Home on the first. Waiting for each id shows
    // that the key was taken as a movement.
    pane.keys({"End"});
    ASSERT_TRUE(pane.wait_for_text(text_of(expected[1], "result_id"))) << pane.screen();
    pane.keys({"Home"});
    ASSERT_TRUE(pane.wait_for_text(text_of(expected[0], "result_id"))) << pane.screen();
    // The query line, where a key sequence taken as text would leave a "~".
    const std::string first_row = lines(pane.screen()).at(0);
    EXPECT_EQ(first_row.find("~"), std::string::npos) << first_row;
    EXPECT_NE(first_row.find("widget"), std::string::npos) << first_row;
    pane.keys({"C-c"});
    expect_terminal_restored();
}

TEST_F(PickCli, TypingFasterThanSearchingEndsOnTheLastQuerysResults) {
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line(""));
    ASSERT_TRUE(pane.wait_for_text("sessions · ")) << pane.screen();
    // Every key arrives before the search of the one before can end.
    pane.type("widget gadget");
    // Clears the query, so the text typed next starts from an empty line.
    pane.keys({"C-u"});
    pane.type("schedulr");
    // The misspelt word is meant to match; the ASSERT below keeps expected[0] valid.
    const auto expected = search("schedulr");  // the typo stage, as `search` has it
    ASSERT_FALSE(expected.empty());
    // The preview shows the first result's id.
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        // " session" without an ending fits both "1 session" and "2 sessions".
        return s.find(text_of(expected[0], "result_id")) != std::string::npos &&
               s.find(std::to_string(expected.size()) + " session") != std::string::npos &&
               s.find("searching") == std::string::npos;
    })) << pane.screen();
    EXPECT_EQ(lines(pane.screen())[0], "> schedulr");
    pane.keys({"Escape"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "130\n");
}

TEST_F(PickCli, SurvivesResizingAndSuspendingAndQuitsWithCtrlC) {
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line(""));
    ASSERT_TRUE(pane.wait_for_text("4 sessions · ")) << pane.screen();
    pane.resize(40, 10);
    // Holds when the picker has redrawn for 40 by 10: no more than ten rows, the query line still
    // on top, the count still shown, and the preview with its dashed line gone.
    const auto fits_small = [](const std::string& s) {
        const auto rows = lines(s);
        if (rows.size() > 10 || rows.empty() || rows[0].rfind(">", 0) != 0) return false;
        for (const std::string& row : rows) {
            // Measured in terminal cells, not bytes, because the wide title takes several bytes
            // per character and two cells for many of them.
            if (wendlow::pick::text_cells(row) > 40) return false;
        }
        return s.find("4 sessions") != std::string::npos && s.find("-----") == std::string::npos;
    };
    ASSERT_TRUE(pane.wait_for(fits_small)) << pane.screen();
    pane.resize(100, 30);
    ASSERT_TRUE(pane.wait_for_text("----------")) << pane.screen();  // the preview is back

    pane.keys({"C-z"});
    // This is the shell's own message, so the picker has handed the terminal back by now.
    ASSERT_TRUE(pane.wait_for_text("Stopped")) << pane.screen();
    pane.run("fg");
    // The screen must start with the query line again; a count left further down from before the
    // stop is not enough.
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
        return s.rfind(">", 0) == 0 && s.find("4 sessions · ") != std::string::npos;
    })) << pane.screen();
    // Shows that keys still reach the picker after `fg`: the list narrows from four sessions to
    // one.
    pane.type("plain");
    ASSERT_TRUE(pane.wait_for_text("1 session · ")) << pane.screen();
    pane.keys({"C-c"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "130\n");
    // Leaving with Ctrl-C must not start an agent.
    EXPECT_FALSE(fs::exists(box.path("record.txt")));
}

TEST_F(PickCli, PrintWritesTheCommandAndJsonTheResultAsSearchGivesIt) {
    const auto expected = search("widget");
    ASSERT_FALSE(expected.empty());
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);

    // Standard output goes to a file here, yet the list must still show in the pane, so the picker
    // cannot draw on standard output.
    pane.run(pick_line("--print widget > out.txt"));
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        return settled_on(s, text_of(expected[0], "title"), 2);
    })) << pane.screen();
    pane.keys({"Enter"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "0\n");
    const std::string command = expected[0].find("actions")->find("resume_command")->text;
    // Equal as a whole: the file holds the command and a newline, and nothing of the drawn screen.
    EXPECT_EQ(read_file(box.path("out.txt")), command + "\n");

    // The first run left this file, and the next wait must not be satisfied by it.
    fs::remove(box.path("after.txt"));
    pane.run(pick_line("--json widget > out.json"));
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        return settled_on(s, text_of(expected[0], "title"), 2);
    })) << pane.screen();
    pane.keys({"Enter"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "0\n");
    const auto printed = lines(read_file(box.path("out.json")));
    ASSERT_EQ(printed.size(), 1u);
    // Both are copies that can be changed, so that the age can be blanked on each side and
    // expected stays as it was.
    wendlow::json::Json got = wendlow::json::parse_json(printed[0]);
    wendlow::json::Json want = expected[0];
    // The age of the stamp moves with the clock; everything else is equal.
    *got.find("index_age_seconds") = wendlow::json::Json();
    *want.find("index_age_seconds") = wendlow::json::Json();
    EXPECT_EQ(wendlow::json::to_json_line(got), wendlow::json::to_json_line(want));

    // Ctrl-Y in the plain picker prints the command on the terminal instead.
    fs::remove(box.path("after.txt"));
    // Cleared first, so that a command found on the screen afterwards comes from this run.
    pane.run("clear; " + pick_line("widget"));
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        return settled_on(s, text_of(expected[0], "title"), 2);
    })) << pane.screen();
    pane.keys({"C-y"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "0\n");
    EXPECT_NE(pane.screen().find(command), std::string::npos) << pane.screen();
    // Covers all three runs above: none of them started an agent.
    EXPECT_FALSE(fs::exists(box.path("record.txt")));
}

TEST_F(PickCli, WideTitlesStayAlignedAndCredentialsMasked) {
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line("scheduler"));
    ASSERT_TRUE(pane.wait_for_text("2 sessions · ")) << pane.screen();
    const auto rows = lines(pane.screen());
    ASSERT_GE(rows.size(), 3u);
    const std::string screen = pane.screen();
    // Only the first part of the password is looked for, and on the whole screen, so a shortened
    // copy in the list or the preview would be caught too.
    EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
    // The two rows are joined because either session may be ranked first.
    EXPECT_NE((rows[1] + rows[2]).find("日本語のタイトル 🎉 scheduler password=‹redacted›"), std::string::npos)
        << screen;
    // The folder column starts at the same cell on both rows, and no row is
    // wider than the terminal.
    std::vector<std::size_t> folder_cells;
    for (int i = 1; i <= 2; ++i) {
        const std::string& row = rows[static_cast<std::size_t>(i)];
        EXPECT_LE(wendlow::pick::text_cells(row), 100u) << row;
        // The last double space is the gap before the folder, even if the padding is longer. If 60
        // cells come before it, the folder starts after 62, so equal counts mean aligned columns.
        const std::size_t gap = row.rfind("  ");
        ASSERT_NE(gap, std::string::npos) << row;
        folder_cells.push_back(wendlow::pick::text_cells(row.substr(0, gap)));
    }
    EXPECT_EQ(folder_cells[0], folder_cells[1]) << rows[1] << "\n" << rows[2];
    pane.keys({"Escape"});
    expect_terminal_restored();
}

TEST_F(PickCli, ASessionWithoutAResumeCommandSaysSoAndStays) {
    // Lies outside the agents' own folders and is indexed only because --include names it, which
    // makes it a custom session with no agent to reopen it.
    const std::string notes = box.write_file(
        "notes.jsonl",
        "{\"sessionId\":\"notes-1\",\"role\":\"user\",\"content\":\"quarterly planning notes\","
        "\"timestamp\":\"2025-03-05T10:00:00Z\"}\n");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", home, "--include", notes}).status, 0);
    ASSERT_EQ(search("quarterly").size(), 1u);
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line("quarterly"));
    ASSERT_TRUE(pane.wait_for_text("1 session · ")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("no resume command for custom sessions")) << pane.screen();
    // Still picking: Ctrl-S narrows to one source at a time.
    pane.keys({"C-u", "C-s"});
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
        return s.find("source claude") != std::string::npos && s.find("2 sessions · ") != std::string::npos;
    })) << pane.screen();
    pane.keys({"Escape"});
    expect_terminal_restored();
    EXPECT_EQ(status(), "130\n");
}

TEST_F(PickCli, AStaleIndexIsRefreshedBehindTheFirstScreen) {
    const std::string three = box.make_dir("work/three");
    box.write_file("home/.codex/sessions/2025/03/06/rollout-2025-03-06T10-00-00-three.jsonl",
                   codex_session("codex-three", three, "06", "Plan the zeppelin route", "Planned."));
    // Makes every source look long unchecked. The new session file is on disk but not in the
    // index, so only a refresh started by the picker can find it.
    wendlow::testing::sql_exec(
        db, "UPDATE source_refresh_state SET last_checked_at = '2020-01-01T00:00:00+00:00'");
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    // The query is given at the start, when the index has no match; the result must appear without
    // another key being pressed.
    pane.run(pick_line("zeppelin"));
    // The new session is found once the refresh behind the screen commits.
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
        return s.find("1 session · ") != std::string::npos && s.find("three") != std::string::npos &&
               s.find("refreshing") == std::string::npos;
    })) << pane.screen();
    pane.keys({"Escape"});
    expect_terminal_restored();
    const auto stamps =
        wendlow::testing::sql_rows(db, "SELECT min(last_checked_at) FROM source_refresh_state");
    // ISO dates sort as text, so "2020-01-01..." fails and a new stamp passes. The minimum is used
    // so that a single source left unchecked is noticed.
    EXPECT_GT(stamps.at(0).at(0), "2025");
}

TEST_F(PickCli, MatchesAreColouredUnlessNoColorIsSet) {
    // tmux writes a red foreground as SGR 31 in its captures.
    const auto coloured = [](const std::string& painted) { return painted.find("31m") != std::string::npos; };
    for (const bool no_color : {false, true}) {
        // Does nothing on the first pass; on the second it removes the file left by the first.
        fs::remove(box.path("after.txt"));
        // A new pane for each pass starts a new shell, so the exported NO_COLOR cannot carry over.
        TmuxPane pane(pane_env(), box.root().string(), 100, 30);
        pane.run(std::string(no_color ? "export NO_COLOR=1; " : "") + pick_line("scheduler"));
        ASSERT_TRUE(pane.wait_for_text("2 sessions · ")) << pane.screen();
        EXPECT_EQ(coloured(pane.painted_screen()), !no_color) << pane.painted_screen();
        pane.keys({"Escape"});
        expect_terminal_restored();
    }
}

TEST_F(PickCli, ATerminateSignalRestoresTheTerminal) {
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    pane.run(pick_line(""));
    ASSERT_TRUE(pane.wait_for_text("4 sessions · ")) << pane.screen();
    wendlow::testing::RunOptions options;
    // -f matches whole command lines. The quoted form fits the shell's line and the plain one the
    // picker's own arguments; -n takes the newest match, and the picker starts after its shell.
    const auto found = wendlow::testing::run_process(
        "/usr/bin/pgrep", {"-n", "-f", db + "' pick|" + db + " pick"}, {"PATH=/usr/bin:/bin"}, options);
    ASSERT_EQ(found.status, 0) << found.err;
    // stoi stops at the newline that pgrep prints after the number.
    ASSERT_EQ(::kill(std::stoi(found.out), SIGTERM), 0);
    expect_terminal_restored();
    // 143 is 128 + 15, the status for SIGTERM.
    EXPECT_EQ(status(), "143\n");
    EXPECT_EQ(pane.screen().find("sessions · "), std::string::npos)
        << pane.screen();  // the main screen is back
}

TEST_F(PickCli, NeedsATerminal) {
    // The refusal must be the same for the plain picker and for the two modes that only print.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--print"}, {"--json", "x"}}) {
        std::vector<std::string> args{"--db", db, "pick", "--home", home};
        args.insert(args.end(), options.begin(), options.end());
        // box.run gives the picker no terminal, unlike the panes, so it must end with an error and
        // not wait for keys.
        const auto r = box.run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, NEEDS_TERMINAL);
        EXPECT_EQ(r.out, "");
    }
    // A terminal that cannot move the cursor is no better.
    TmuxPane pane(pane_env(), box.root().string(), 100, 30);
    // The pane is a real terminal, so this reaches the check of TERM. Standard error goes to a
    // file, where it can be compared exactly.
    pane.run("export TERM=dumb; " + pick_line("2> err.txt"));
    ASSERT_TRUE(wait_for_file(box.path("after.txt")));
    EXPECT_EQ(status(), "2\n");
    // One pair of brackets around the reason (it held a second pair of its own).
    EXPECT_EQ(read_file(box.path("err.txt")),
              "pick needs a terminal that can move the cursor (TERM=dumb cannot); use `wendlow search`\n");
}

}  // namespace

namespace {

// Reads the binding files from the build folder. Each shell writes Ctrl-G in its own way (\C-g, ^G
// or \cg), and any of the three is accepted for each file.
TEST(PickBindings, EachShellGetsCtrlGRunningThePicker) {
    const std::string docs = std::string(WENDLOW_BUILD_DIR) + "/docs/";
    for (const char* shell : {"bash", "zsh", "fish"}) {
        const std::string text = read_file(docs + "wendlow-pick." + shell);
        EXPECT_NE(text.find("wendlow pick --print"), std::string::npos) << shell;
        EXPECT_TRUE(text.find("\\C-g") != std::string::npos || text.find("^G") != std::string::npos ||
                    text.find("\\cg") != std::string::npos)
            << shell;
    }
    // The bash file is valid bash (the others' shells need not be installed).
    wendlow::testing::RunOptions options;
    // With -n bash reads the file and checks its syntax without running it.
    const auto r = wendlow::testing::run_process("/bin/bash", {"-n", docs + "wendlow-pick.bash"},
                                                 {"PATH=/usr/bin:/bin"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
