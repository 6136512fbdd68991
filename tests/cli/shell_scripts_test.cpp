// The generated completion files and Ctrl-G bindings, run by the shells they
// are for: each must parse (`bash -n`, `zsh -n`, `fish -n`), and a scripted
// completion in each shell must offer the commands. zsh completes only in an
// interactive line editor, so its completion is typed into a real terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sources/catalogue.hpp"
#include "tmux_pane.hpp"

using wendlow::testing::lines;
using wendlow::testing::run_process;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::TmuxPane;

namespace fs = std::filesystem;

namespace {

std::string docs_file(const std::string& name) { return std::string(WENDLOW_BUILD_DIR) + "/docs/" + name; }

bool shell_installed(const std::string& shell) { return fs::exists("/usr/bin/" + shell); }

std::string bin_dir() { return fs::path(WENDLOW_BINARY).parent_path().string(); }

TEST(ShellScripts, EveryGeneratedFileParsesInItsShell) {
    struct Case {
        const char* shell;
        const char* file;
    };
    const std::vector<Case> cases = {
        {"bash", "wendlow.bash"},    {"bash", "wendlow-pick.bash"}, {"zsh", "_wendlow"},
        {"zsh", "wendlow-pick.zsh"}, {"fish", "wendlow.fish"},      {"fish", "wendlow-pick.fish"},
    };
    Sandbox box;
    for (const Case& c : cases) {
        if (!shell_installed(c.shell)) {
            ADD_FAILURE() << c.shell << " is not installed (scripts/setup.sh test installs it)";
            continue;
        }
        const RunResult r =
            run_process(std::string("/usr/bin/") + c.shell, {"-n", docs_file(c.file)}, box.environment(), {});
        EXPECT_EQ(r.status, 0) << c.shell << " -n " << c.file << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << c.file;
    }
}

// The completion of `line` in fish: one candidate per line, its description after a tab.
std::string fish_complete(const Sandbox& box, const std::string& line) {
    const std::string script = "source " + docs_file("wendlow.fish") + "; complete -C '" + line + "'";
    const RunResult r = run_process("/usr/bin/fish", {"--no-config", "-c", script},
                                    box.environment({{"PATH", bin_dir() + ":/usr/bin:/bin"}}), {});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(ShellScripts, FishOffersCommandsOptionsWithTheirTextsAndSourceNames) {
    if (!shell_installed("fish")) GTEST_SKIP() << "fish is not installed";
    Sandbox box;
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", "/nowhere/*.jsonl"}).status, 0);
    EXPECT_EQ(fish_complete(box, "wendlow se"), "search\tSearch indexed sessions\n");
    EXPECT_EQ(fish_complete(box, "wendlow st"),
              "start\tSet up or repair the local search index\nstats\tShow index counts\n");
    EXPECT_EQ(fish_complete(box, "wendlow search --lim"),
              "--limit\tNumber of sessions to show (default 10)\n");
    // A description with an apostrophe survives the quoting.
    EXPECT_EQ(fish_complete(box, "wendlow doctor --ho"),
              "--home\tHome directory whose agent stores are read (default: the user's home directory)\n");
    std::vector<std::string> names;
    for (const std::string& line : lines(fish_complete(box, "wendlow refresh --source ")))
        names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names.size(), wendlow::sources::SOURCE_NAMES.size() + 1);
    for (const char* name : {"codex", "claude", "zed", "notes"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

std::vector<std::string> pane_env(const Sandbox& box) {
    std::vector<std::string> env = {
        "PATH=" + box.path("bin") + ":" + bin_dir() + ":/usr/bin:/bin",
        "HOME=" + box.home(),
        "XDG_DATA_HOME=" + box.data_home(),
        "XDG_CONFIG_HOME=" + box.config_home(),
        "SHELL=/bin/sh",
        "TERM=xterm-256color",
        "LANG=C.UTF-8",
        "PS1=$ ",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// Every Tab of zsh used to stop at a parse error: an apostrophe in a
// description ("the user's home directory") ended the quoted option spec.
TEST(ShellScripts, ZshOffersCommandsAndOptionsInItsLineEditor) {
    if (!shell_installed("zsh")) GTEST_SKIP() << "zsh is not installed";
    if (!wendlow::testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    Sandbox box;
    TmuxPane pane(pane_env(box), box.root().string(), 150, 40);
    pane.run("exec zsh -f");
    pane.run(
        "PS1='zsh> '; fpath=(" + std::string(WENDLOW_BUILD_DIR) +
        "/docs $fpath); autoload -Uz compinit; compinit -u -D; zstyle ':completion:*' list-rows-first yes");
    ASSERT_TRUE(pane.wait_for_text("zsh> "));
    pane.run("clear");
    pane.type("wendlow s");
    pane.keys({"Tab"});
    ASSERT_TRUE(pane.wait_for(
        [](const std::string& s) {
            return s.find("search") != std::string::npos && s.find("sources") != std::string::npos &&
                   s.find("skill") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << pane.screen();
    EXPECT_EQ(pane.screen().find("parse error"), std::string::npos) << pane.screen();
    pane.keys({"C-c"});
    pane.run("clear");
    pane.type("wendlow refresh --ho");
    pane.keys({"Tab"});
    ASSERT_TRUE(pane.wait_for_text("wendlow refresh --home=", std::chrono::seconds(20))) << pane.screen();
    EXPECT_EQ(pane.screen().find("parse error"), std::string::npos) << pane.screen();
    pane.keys({"C-c"});
    pane.run("clear");
    pane.type("wendlow search --l");
    pane.keys({"Tab"});
    // Each option with the manual page's text beside it.
    ASSERT_TRUE(
        pane.wait_for_text("--limit  -- Number of sessions to show (default 10)", std::chrono::seconds(20)))
        << pane.screen();
}

// fish, after the picker, drew the chosen command twice ("cdcd ...") and no
// prompt before it: the prompt has to be drawn again before the command runs.
TEST(ShellScripts, FishCtrlGShowsThePromptAndTheChosenCommandOnce) {
    if (!shell_installed("fish")) GTEST_SKIP() << "fish is not installed";
    if (!wendlow::testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    Sandbox box;
    const std::string work = box.make_dir("work/app");
    box.write_file(
        "home/.codex/sessions/2025/03/01/rollout-2025-03-01T10-00-00-one.jsonl",
        "{\"timestamp\":\"2025-03-01T10:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{\"id\":"
        "\"codex-one\",\"cwd\":\"" +
            work +
            "\"}}\n{\"timestamp\":\"2025-03-01T10:00:01.000Z\",\"type\":\"response_item\","
            "\"payload\":{\"type\":\"message\",\"role\":\"user\",\"id\":\"u1\",\"content\":[{"
            "\"type\":\"input_text\",\"text\":\"Rename the widget\"}]}}\n");
    const std::string agent = box.write_file("bin/codex", "#!/bin/sh\necho \"codex ran in $(pwd)\"\n");
    fs::permissions(agent, fs::perms::owner_all);
    ASSERT_EQ(box.run({"refresh", "--home", box.home()}).status, 0);
    TmuxPane pane(pane_env(box), box.root().string(), 150, 30);
    pane.run("clear; exec fish --no-config -C \"function fish_prompt; echo -n 'fish> '; end; source " +
             docs_file("wendlow-pick.fish") + "\"");
    ASSERT_TRUE(pane.wait_for_text("fish>")) << pane.screen();
    pane.keys({"C-g"});
    ASSERT_TRUE(pane.wait_for_text("Rename the widget")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("codex ran in " + work)) << pane.screen();
    const std::string command = "cd " + work + " && codex resume codex-one";
    const std::vector<std::string> rows = pane.screen_lines();
    std::size_t shown = 0;
    for (const std::string& row : rows) {
        if (row.find("codex resume codex-one") == std::string::npos) continue;
        ++shown;
        EXPECT_EQ(row, "fish> " + command);
    }
    EXPECT_EQ(shown, 1u) << pane.screen();
}

}  // namespace
