/*
 * Fills a sandbox home with hand-made session stores, each in the folder layout and format of its
 * agent, so that a test can refresh them and look for one known word per store. write_agent_stores
 * lays down plain JSON, JSONL and YAML files; write_store_sources adds SQL databases, editor
 * extension folders and a project folder with stores of its own. The two are independent and can
 * be called on the same box. Paths are relative to the sandbox root, so what belongs to the user's
 * home starts with "home/". Where a store spreads a session over several files or rows, the ids,
 * folder names and hashes joining them must be changed together.
 */
#pragma once
// The stores of the agents after the first eight, one small session each with
// a word of its own ("copilotword", "crushword", ...), for the end-to-end
// tests that refresh, search and resume them.

#include <md5.h>
#include <zstd.h>

#include <filesystem>
#include <string>

#include "../fixtures/agent_db_stores.hpp"
#include "harness.hpp"

namespace wendlow::testing {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
namespace fx = wendlow::fixtures;

// Returns the digest as lower-case hex. The buffer has room for 32 digits and the terminating zero
// that MD5Data writes, and the return copies it into a string before it goes out of scope.
inline std::string md5_of(const std::string& text) {
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), hex);
    return hex;
}

// One session per agent, each with a word of its own ("copilotword", ...).
inline void write_agent_stores(const Sandbox& box) {
    // The working folder is in the YAML file and the messages are in events.jsonl beside it. The
    // event carries a second text, "hiddenword", so a search can tell which of the two fields was
    // indexed.
    box.write_file("home/.copilot/session-state/cop-1/workspace.yaml", "id: cop-1\ncwd: /w/cop\n");
    box.write_file(
        "home/.copilot/session-state/cop-1/events.jsonl",
        R"({"type":"user.message","data":{"content":"copilotword please","transformedContent":"hiddenword"},"id":"u1","timestamp":"2026-01-01T00:00:00Z"})"
        "\n");
    box.write_file("home/.gemini/tmp/gp/.project_root", "/w/gem\n");
    // m1 is written and then rewound to, so only m2 remains in the conversation. Both contain
    // "geminiword", so one search shows whether the rewind was honoured. The folder comes from
    // .project_root two levels up.
    box.write_file("home/.gemini/tmp/gp/chats/session-2026-01-01T00-00-gem1.jsonl",
                   R"({"sessionId":"gem-1"})"
                   "\n"
                   R"({"id":"m1","type":"user","content":"geminiword dropped"})"
                   "\n"
                   R"({"$rewindTo":"m1"})"
                   "\n"
                   R"({"id":"m2","type":"user","content":"geminiword kept"})"
                   "\n");
    box.write_file(
        "home/.qwen/projects/-w-qw/chats/qw-1.jsonl",
        R"({"uuid":"u1","sessionId":"qw-1","type":"user","cwd":"/w/qw","message":{"role":"user","parts":[{"text":"qwenword"}]}})"
        "\n");
    // The context file names no working folder. The link is the session's parent folder, named by
    // the MD5 of the path listed here, so "/w/ki" must be the same string in both calls.
    box.write_file("home/.kimi/kimi.json", R"({"work_dirs": [{"path": "/w/ki"}]})");
    box.write_file("home/.kimi/sessions/" + md5_of("/w/ki") + "/ki-1/context.jsonl",
                   R"({"role": "user", "content": "kimiword"})"
                   "\n");
    box.write_file(
        "home/.continue/sessions/co-1.json",
        R"({"sessionId": "co-1", "workspaceDirectory": "file:///w/co", "history": [{"message": {"role": "user", "content": "continueword"}}]})");
    box.write_file(
        "home/.local/share/amp/threads/T-amp1.json",
        R"({"id": "T-amp1", "messages": [{"role": "user", "messageId": 0, "content": [{"type": "text", "text": "ampword"}]}]})");
}

// Compresses into one zstd frame. ZSTD_compressBound gives the worst-case size, so the buffer
// cannot be too small, and the second resize trims it to the bytes written. An error code from
// ZSTD_compress is a huge size_t, so that resize would throw instead of returning bad data.
inline std::string zstd(const std::string& plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3));
    return out;
}

// Creates the folder with its parents and returns its full path. A folder that already exists is
// no error.
inline std::string made_dir(const Sandbox& box, const std::string& relative) {
    std::filesystem::create_directories(box.path(relative));
    return box.path(relative);
}

// One session per store, each with a word of its own ("crushword", ...), and
// a Codex session that ran in the project holding the Crush and Aider stores.
inline void write_store_sources(const Sandbox& box) {
    // Pasted unescaped into the JSON below, so the sandbox path must not contain quotes or
    // backslashes. The cwd has to equal this path, as it is what leads from the Codex session to
    // the stores under proj.
    const std::string project = box.path("proj");
    box.write_file(
        "home/.codex/sessions/c1.jsonl",
        R"({"type":"session_meta","payload":{"id":"c1","cwd":")" + project +
            R"("}})"
            "\n"
            R"({"type":"response_item","payload":{"type":"message","role":"user","content":"codexword"}})"
            "\n");
    {
        // made_dir runs while the argument is built, so the folder exists before the database is
        // opened. The block ends db's lifetime before the next store is made and lets later blocks
        // reuse the name.
        FixtureDb db(made_dir(box, "proj/.crush") + "/crush.db");
        fx::create_crush_schema(db);
        fx::add_crush_session(db, "S1", "Crush session");
        fx::add_crush_message(db, "m1", "S1", "user", R"([{"type":"text","data":{"text":"crushword here"}}])",
                              1754457380);
    }
    // In Aider's history a line starting with "#### " is the user's prompt and the plain text
    // after it is the reply.
    box.write_file("proj/.aider.chat.history.md",
                   "# aider chat started at 2025-05-04 17:02:36\n\n#### aiderword please\n\nDone.\n");
    {
        FixtureDb db(made_dir(box, "home/.local/share/goose/sessions") + "/sessions.db");
        fx::create_goose_schema(db);
        // Three layers of quoting meet here: JSON inside an SQL string inside a C++ literal. The
        // message refers to the session by '20251202_1', so both statements must keep that id.
        db.exec(
            "insert into sessions (id, name, working_dir) values ('20251202_1', 'Goose chat', '/w/goose');"
            "insert into messages (session_id, role, content_json, created_timestamp) values "
            "('20251202_1', 'user', '[{\"type\":\"text\",\"text\":\"gooseword\"}]', 1764694735)");
    }
    {
        FixtureDb db(made_dir(box, "home/.local/share/kilo") + "/kilo.db");
        // Kilo's database is built with the OpenCode schema and helpers. The role sits on the
        // message and the text on its part, joined through msg_k and ses_k.
        fx::create_opencode_current_schema(db);
        fx::add_opencode_session(db, "ses_k", "/w/kilo", "Kilo chat");
        fx::add_opencode_message(db, "msg_k", "ses_k", 1700000000000, R"({"role": "user"})");
        fx::add_opencode_part(db, "prt_k", "msg_k", "ses_k", 1700000000123,
                              R"({"type": "text", "text": "kiloword"})");
    }
    const std::string storage = "home/.config/Code/User/globalStorage/";
    // The task folder name, 1700000000000, is also the id in taskHistory.json below, which is
    // where the working folder is recorded. The prompt is wrapped in task tags here but plain
    // there.
    box.write_file(
        storage + "saoudrizwan.claude-dev/tasks/1700000000000/api_conversation_history.json",
        R"([{"role": "user", "content": [{"type": "text", "text": "<task>clinetaskword</task>"}]}])");
    box.write_file(
        storage + "saoudrizwan.claude-dev/state/taskHistory.json",
        R"([{"id": "1700000000000", "task": "clinetaskword", "cwdOnTaskInitialization": "/w/cline"}])");
    // This file holds the working folder and the next one the messages; both carry the session id
    // 17_ab in their names.
    box.write_file("home/.cline/data/sessions/17_ab/17_ab.json",
                   R"({"session_id": "17_ab", "cwd": "/w/clicli"})");
    box.write_file(
        "home/.cline/data/sessions/17_ab/17_ab.messages.json",
        R"({"messages": [{"role": "user", "content": [{"type": "text", "text": "clinecliword"}]}]})");
    // Unlike the Cline task, this one has no history file giving a folder, and its content is a
    // plain string instead of a list of parts.
    box.write_file(storage + "rooveterinaryinc.roo-cline/tasks/r-1/api_conversation_history.json",
                   R"([{"role": "user", "content": "<task>rooword</task>"}])");
    {
        FixtureDb db(made_dir(box, "home/.local/share/zed/threads") + "/threads.db");
        fx::create_zed_schema(db);
        // Values are bound, not written into the SQL, because compressed bytes can include zeros
        // and quotes. Their order must follow the column list, and data_type "zstd" must agree
        // with how data is encoded.
        db.run(
            "insert into threads (id, summary, updated_at, data_type, data, folder_paths) values (?, ?, ?, "
            "?, ?, ?)",
            {std::string("T-z"), std::string("Zed chat"), std::string("2025-09-01T10:00:00Z"),
             std::string("zstd"),
             Blob{zstd(R"({"messages": [{"User": {"id": "u-z", "content": [{"Text": "zedword"}]}}]})")},
             std::string("/w/zed")});
    }
}

}  // namespace wendlow::testing
