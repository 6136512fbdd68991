// OpenClaw and Mistral Vibe end to end on their real sessions (found through
// WENDLOW_REAL_SAMPLES, skipped when unset), laid out in a sandboxed home as
// the agents keep them: what a refresh reads and skips the next time, what a
// search shows (title, folder, the agent's command to reopen the session),
// `sources`, and a damaged copy that ends with one error line while the
// index keeps what it held of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::parse_json;
namespace fs = std::filesystem;

const std::string SUBAGENT_ID = "68ac811b-2390-42e8-9760-eaa59ccf5c99";
const std::string RESET_ID = "bc462b51-cb3c-4b32-be3d-7fc284cee405";
const std::string RESET_NAME = RESET_ID + ".jsonl.reset.2026-03-09T07-41-35.557Z";
const std::string VIBE_OLD = "session_20251223_080253_17ae87e6.json";
const std::string VIBE_NEW = "session_20251228_105631_f1bbcd50.json";

class OpenClawVibeCli : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        db = box.path("db/index.sqlite");
        const std::string openclaw = box.home() + "/.openclaw/agents/";
        subagent = openclaw + "main/sessions/" + SUBAGENT_ID + ".jsonl";
        archive = openclaw + "gabriel/sessions/" + RESET_NAME;
        place("openclaw/cat-tj." + SUBAGENT_ID + ".jsonl", subagent);
        place("openclaw/cat-tj.sessions.subset.json", openclaw + "main/sessions/sessions.json");
        place("openclaw/cat-tj.gabriel." + RESET_NAME, archive);
        vibe_old = box.home() + "/.vibe/logs/session/" + VIBE_OLD;
        vibe_new = box.home() + "/.vibe/logs/session/" + VIBE_NEW;
        place("vibe/primo." + VIBE_OLD, vibe_old);
        place("vibe/primo." + VIBE_NEW, vibe_new);
    }

    static void place(const std::string& sample, const std::string& target) {
        wendlow::testing::copy_real_sample(sample, target);
    }

    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    RunResult refresh() const {
        return run({"refresh", "--home", box.home(), "--source", "openclaw", "--source", "vibe"});
    }

    std::string rows(const std::string& where) const {
        return sql_rows(db, "SELECT count(*) FROM messages WHERE " + where)[0][0];
    }

    Sandbox box;
    std::string db;
    std::string subagent;
    std::string archive;
    std::string vibe_old;
    std::string vibe_new;
};

TEST_F(OpenClawVibeCli, RefreshReadsEverySessionOnceAndSearchShowsHowToReopenIt) {
    const RunResult first = refresh();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // 2 + 173 OpenClaw messages, 2 + 6 Vibe ones.
    EXPECT_EQ(first.out, "Refreshed 183 message(s) into " + db + "\n  openclaw: 175\n  vibe: 8\n");
    EXPECT_EQ(rows("source = 'openclaw' AND path = '" + archive + "'"), "173");
    EXPECT_EQ(rows("source = 'vibe' AND role = 'user'"), "4");
    EXPECT_EQ(refresh().out,
              "Refreshed 0 message(s) into " + db + "\n  skipped unchanged files: 4 (openclaw 2, vibe 2)\n");

    // The sub-agent's session is live under its key: OpenClaw reopens it by that key.
    RunResult found = run({"search", "--json", "--home", box.home(), "pipeline-orchestrator"});
    ASSERT_EQ(found.status, 0) << found.err;
    auto result = parse_json(lines(found.out).at(0));
    EXPECT_EQ(result.find("source")->text, "openclaw");
    EXPECT_EQ(result.find("session_id")->text, SUBAGENT_ID);
    EXPECT_EQ(result.find("cwd")->text, "/home/openclaw/.openclaw/workspace");
    const std::string command =
        "cd /home/openclaw/.openclaw/workspace && openclaw resume "
        "agent:main:subagent:b6f01560-d6ef-4e0c-ae20-cb988307845e";
    EXPECT_EQ(result.find("actions")->find("resume_command")->text, command);
    EXPECT_EQ(run({"resume", "openclaw:" + SUBAGENT_ID}).out, command + "\n");

    // An archive of a conversation ended by /reset has no key to reopen it by.
    found = run({"search", "--json", "--home", box.home(), "tangerine"});
    ASSERT_EQ(found.status, 0) << found.err;
    result = parse_json(lines(found.out).at(0));
    EXPECT_EQ(result.find("session_id")->text, RESET_ID);
    EXPECT_EQ(result.find("title")->text,
              "Gabriel, introduce yourself briefly to Lucy. She's asking if the Council can co\u2026");
    EXPECT_EQ(result.find("actions")->find("resume_command"), nullptr) << lines(found.out).at(0);
    // The channels' wrapping is not searchable text.
    EXPECT_EQ(rows("source = 'openclaw' AND (text LIKE '[[reply_to%' OR text LIKE '[Sun 2026-%')"), "0");

    found = run({"search", "--json", "--home", box.home(), "arquitectura"});
    ASSERT_EQ(found.status, 0) << found.err;
    result = parse_json(lines(found.out).at(0));
    EXPECT_EQ(result.find("source")->text, "vibe");
    EXPECT_EQ(result.find("title")->text, "/vibe --agent debug");
    EXPECT_EQ(result.find("cwd")->text, "C:\\Users\\gabriele\\Documents\\primo_v2_clean");
    EXPECT_EQ(result.find("actions")->find("resume_command")->text,
              "cd 'C:\\Users\\gabriele\\Documents\\primo_v2_clean' && vibe --resume "
              "f1bbcd50-e821-4db2-a5b5-0203aae426a7");

    const RunResult listed = run({"sources", "--home", box.home()});
    EXPECT_NE(listed.out.find("openclaw: 2 path(s) [builtin]\n  " + archive + "\n  " + subagent + "\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("vibe: 2 path(s) [builtin]\n  " + vibe_old + "\n  " + vibe_new + "\n"),
              std::string::npos)
        << listed.out;
}

TEST_F(OpenClawVibeCli, ADamagedCopyEndsWithOneErrorLineAndTheIndexKeepsItsRows) {
    ASSERT_EQ(refresh().status, 0);
    const std::string vibe_rows = rows("path = '" + vibe_new + "'");
    ASSERT_EQ(vibe_rows, "6");
    // Vibe's older form is one document: cut short, it cannot be read.
    write_file(vibe_new, read_file(vibe_new).substr(0, 40000));
    // OpenClaw's lines stand alone: a session cut inside a line keeps the
    // lines before it, and one of the wrong types gives what it can.
    const std::string text = read_file(subagent);
    std::size_t cut = 0;
    for (int line = 0; line < 5; ++line) cut = text.find('\n', cut) + 1;
    write_file(subagent, text.substr(0, cut + 300));  // in the answer's line
    const std::string odd = box.home() + "/.openclaw/agents/main/sessions/odd.jsonl";
    write_file(
        odd,
        R"({"type": "session", "id": 7, "cwd": null})"
        "\n"
        R"({"type": "message", "message": {"role": "user", "content": {"type": "text", "text": 9}}})"
        "\n"
        R"([1, 2, 3])"
        "\n"
        R"({"type": "message", "message": {"role": "user", "content": [{"type": "text", "text": "still here"}]}})"
        "\n");
    const RunResult r = refresh();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("  error: vibe " + vibe_new + ": cannot read " + vibe_new + ": ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("  vibe skipped errored files: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(rows("path = '" + vibe_new + "'"), vibe_rows);
    EXPECT_EQ(rows("path = '" + subagent + "'"), "1");
    EXPECT_EQ(rows("path = '" + odd + "'"), "1");
    EXPECT_EQ(rows("path = '" + archive + "'"), "173");
}

}  // namespace
