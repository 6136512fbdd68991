// `wendlow doctor` end to end: fixture homes with agent stores, indexes built
// by the store itself, and the text and JSON reports it prints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../fixtures/sqlite_stores.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "paths/file_fingerprint.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;
namespace fs = std::filesystem;

// Walks SOURCE_NAMES and emits one line per name, so the block comes out in catalogue order
// whatever the order of the overrides. A source without an override gets the line for an empty
// home, "ok (0/0 paths with messages)". An override whose name is not in the catalogue is dropped
// silently, so a typo in a test shows up as a text mismatch.
std::string sources_block(const std::vector<std::string>& overrides = {}) {
    std::string out = "Sources\n";
    for (const std::string_view builtin : wendlow::sources::SOURCE_NAMES) {
        const std::string name(builtin);
        bool replaced = false;
        for (const auto& line : overrides) {
            // rfind from position 0 is a prefix test. The colon belongs to the prefix, so a name
            // that merely begins like another source's name cannot take its line.
            if (line.rfind(std::string("  ") + name + ":", 0) == 0) {
                out += line + "\n";
                replaced = true;
            }
        }
        if (!replaced) out += std::string("  ") + name + ": ok (0/0 paths with messages)\n";
    }
    return out;
}

// Places a Cursor and an OpenCode store in the sandbox's home; returns their
// paths.
std::pair<std::string, std::string> make_stores(const Sandbox& box) {
    // Both paths lie under the sandbox's home, which the tests hand to the doctor with --home. The
    // reports name these exact paths, so the returned strings can go straight into expected text.
    const std::string cursor = box.path("home/.config/Cursor/User/globalStorage/state.vscdb");
    const std::string opencode = box.path("home/.local/share/opencode/opencode.db");
    // SQLite can create a missing database file but not the folders above it, so the folders have
    // to come first.
    fs::create_directories(fs::path(cursor).parent_path());
    fs::create_directories(fs::path(opencode).parent_path());
    wendlow::fixtures::make_cursor_modern_db(cursor);
    wendlow::fixtures::make_opencode_db(opencode, false);
    // Callers unpack this pair as [cursor, opencode]. Both halves are plain strings, so swapping
    // them would still compile and mix up the two sources.
    return {cursor, opencode};
}

// Builds one user message whose id is derived from its thread: thread "C1" gives message id
// "C1-m". Messages with different thread names therefore count as separate messages in separate
// threads, while two calls with the same thread give the same id.
wendlow::models::ThreadMessage message(const std::string& source, const std::string& path,
                                       const std::string& thread) {
    wendlow::models::ThreadMessage m;
    m.source = source;
    m.thread_id = thread;
    m.message_id = thread + "-m";
    m.path = path;
    m.line = 1;
    m.role = "user";
    m.text = "indexed text";
    return m;
}

// Records a file in the index with its current size and modification time.
void mark_current(wendlow::store::ThreadStore& store, const std::string& source, const std::string& path) {
    // The fingerprint is taken at the moment of the call, so the file must already exist and must
    // not be written again before the doctor runs, or it no longer matches the record.
    auto fp = wendlow::paths::file_fingerprint(path);
    store.mark_file_indexed(source, path, fp.mtime_ns, fp.size, 1);
}

TEST(DoctorCli, NoStoresAndNoIndex) {
    Sandbox box;
    const std::string db = box.path("data/wendlow/index.sqlite");
    auto r = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The whole text is compared, so an extra line, such as a freshness line on an index that does
    // not exist, fails the test too.
    EXPECT_EQ(r.out, sources_block() + "Index\n  db: " + db +
                         "\n  status: not_ready\n  messages: 0\n  action: run: "
                         "wendlow start\n");
    // The doctor never creates the index, nor its folder.
    EXPECT_FALSE(fs::exists(box.path("data/wendlow")));

    auto j = box.run({"--db", db, "doctor", "--home", box.home(), "--json"});
    EXPECT_EQ(j.status, 0);
    Json doc = parse_json(j.out);
    EXPECT_EQ(doc.find("ready")->boolean, false);
    const Json& index = *doc.find("index");
    // With no agent stores in the home there is no file to be missing, stale or deleted, so
    // freshness reads "fresh" while the index status is "not_ready". The two verdicts are
    // separate, and "ready" is false here in spite of the fresh one.
    EXPECT_EQ(index,
              parse_json(R"({"db": ")" + db +
                         R"(", "exists": false, "status": "not_ready", "messages": 0,)"
                         R"( "sources": [], "missing_indexed_sources": [], "freshness": {"status": "fresh",)"
                         R"( "missing_files": 0, "stale_files": 0, "deleted_files": 0, "action": "",)"
                         R"( "samples": []}, "action": "run: wendlow start", "error": ""})"));
    // Fatal on purpose: the next check indexes the array, which must not happen if it came back
    // empty.
    ASSERT_EQ(doc.find("sources")->items.size(), wendlow::sources::SOURCE_NAMES.size());
    EXPECT_EQ(doc.find("sources")->items[0],
              parse_json(R"({"source": "codex", "paths": 0, "readable_paths": 0, "paths_with_messages": 0,)"
                         R"( "errors": [], "status": "ok"})"));
    // Keys in their fixed order, one line.
    EXPECT_EQ(j.out.rfind(R"({"sources": [{"source": "codex", "paths": 0, "readable_paths": 0,)", 0), 0u);
    // These checks look at the raw output rather than the parsed document, because spacing and the
    // trailing newline are lost once it is parsed.
    EXPECT_EQ(j.out.find(R"(}], "index": {"db": )") != std::string::npos, true);
    const std::string tail = R"(, "ready": false})"
                             "\n";
    // The tail holds the closing brace and the newline, so nothing may follow the document. If the
    // output were shorter than the tail, the unsigned subtraction would wrap and substr would
    // throw, which also fails the test.
    EXPECT_EQ(j.out.substr(j.out.size() - tail.size()), tail);
}

TEST(DoctorCli, DamagedIndexIsAnErrorWithTheDatabaseMessage) {
    Sandbox box;
    // Two ways for an index to exist and still be unusable: 4096 bytes that do not start with the
    // SQLite header, and a folder in the place of the file. Both must report "error" with exists
    // true, unlike the absent index, which is "not_ready".
    const std::string garbage = box.write_file("bad/index.sqlite", std::string(4096, 'x'));
    const std::string folder = box.make_dir("folder.sqlite");
    for (const auto& db : {garbage, folder}) {
        auto r = box.run({"--db", db, "doctor", "--home", box.home()});
        // A damaged index is a finding, not a failure of the command, so the status stays 0.
        EXPECT_EQ(r.status, 0) << db;
        EXPECT_EQ(r.out, sources_block() + "Index\n  db: " + db +
                             "\n  status: error\n  messages: 0\n  action: run: wendlow start\n")
            << db;
        auto j = box.run({"--db", db, "doctor", "--home", box.home(), "--json"});
        const Json doc = parse_json(j.out);
        const Json& index = *doc.find("index");
        EXPECT_EQ(index.find("status")->text, "error");
        EXPECT_EQ(index.find("exists")->boolean, true);
        // The loop asks just for some message, as the folder and the garbage file need not fail
        // with the same words. The exact text is checked below for the garbage file alone.
        EXPECT_FALSE(index.find("error")->text.empty()) << db;
    }
    auto j = box.run({"--db", garbage, "doctor", "--home", box.home(), "--json"});
    EXPECT_EQ(parse_json(j.out).find("index")->find("error")->text, "file is not a database");
    // The file is compared byte for byte: diagnosing a damaged index must not repair, truncate or
    // replace it.
    EXPECT_EQ(wendlow::testing::read_file(garbage), std::string(4096, 'x'));
}

TEST(DoctorCli, StaleAndPartialIndex) {
    Sandbox box;
    auto [cursor, opencode] = make_stores(box);
    const std::string db = box.path("data/wendlow/index.sqlite");
    {
        // The inner block ends the store's lifetime before the doctor is started on the same
        // database.
        wendlow::store::ThreadStore store(db);
        store.add_messages({message("cursor", cursor, "C1")});
        store.mark_file_indexed("cursor", cursor, 1, 1,
                                1);  // recorded with another size and time
        // This path does not exist on disk, so the index knows a file that is gone. That makes the
        // one "deleted" in the report.
        store.mark_file_indexed("custom", "/x/included.jsonl", 5, 5, 1);
        store.commit();
    }
    auto r = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_EQ(r.status, 0);
    // One file for each kind of drift. Cursor is recorded with size 1 and time 1, which differ
    // from the real file: 1 stale. OpenCode has a store with messages but no record in the index:
    // 1 missing. The included file is recorded but absent: 1 deleted. The index has messages for
    // cursor and none for opencode, which makes its status "partial" rather than "ready".
    EXPECT_EQ(r.out, sources_block({"  cursor: ok (1/1 paths with messages)",
                                    "  opencode: ok (1/1 paths with messages)"}) +
                         "Index\n"
                         "  db: " +
                         db +
                         "\n"
                         "  status: partial\n"
                         "  messages: 1\n"
                         "  cursor: 1 messages, 1 threads\n"
                         "  missing indexed sources: opencode\n"
                         "  freshness: 1 missing, 1 stale, 1 deleted\n"
                         "  stale: cursor " +
                         cursor +
                         " (changed)\n"
                         "  stale: opencode " +
                         opencode +
                         " (not indexed)\n"
                         "  stale: custom /x/included.jsonl (missing source file)\n"
                         "  freshness action: run: wendlow refresh --prune\n"
                         "  action: run: wendlow start\n");
    auto j = box.run({"--db", db, "doctor", "--home", box.home(), "--json"});
    Json doc = parse_json(j.out);
    EXPECT_FALSE(doc.find("ready")->boolean);  // partial is not ready
    const Json& freshness = *doc.find("index")->find("freshness");
    EXPECT_EQ(freshness.find("status")->text, "stale");
    // Samples follow the order of the "stale:" lines in the text report: cursor, opencode, then
    // the custom file, hence index 2.
    EXPECT_EQ(
        freshness.find("samples")->items[2],
        parse_json(R"({"source": "custom", "path": "/x/included.jsonl", "reason": "missing source file"})"));
}

TEST(DoctorCli, ReadyIndexInWalModeIsReadWithoutTouchingIt) {
    Sandbox box;
    auto [cursor, opencode] = make_stores(box);
    const std::string db = box.path("data/wendlow/index.sqlite");
    {
        wendlow::store::ThreadStore store(db);
        // One cursor message and two OpenCode messages in different threads account for the
        // "messages: 3" and "2 messages, 2 threads" expected below.
        store.add_messages({message("cursor", cursor, "C1"), message("opencode", opencode, "ses_1"),
                            message("opencode", opencode, "ses_2")});
        // Both stores are recorded with their real fingerprints, so the expected report has no
        // freshness line and no action.
        mark_current(store, "cursor", cursor);
        mark_current(store, "opencode", opencode);
        store.commit();
    }
    // SQLite removes the -wal file when the last connection closes cleanly. If it were still here,
    // part of the index could live outside the main file and the byte comparison below would prove
    // little.
    ASSERT_FALSE(fs::exists(db + "-wal"));
    // Taken before the first doctor run, as the baseline for the comparison after it.
    const std::string before = wendlow::testing::read_file(db);
    const std::string expected = sources_block({"  cursor: ok (1/1 paths with messages)",
                                                "  opencode: ok (1/1 paths with messages)"}) +
                                 "Index\n  db: " + db +
                                 "\n  status: ready\n  messages: 3\n  cursor: 1 messages, 1 threads\n"
                                 "  opencode: 2 messages, 2 threads\n";
    auto r = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    // Opening a WAL database in the ordinary way creates these two companion files. Neither may be
    // left behind by a doctor run.
    EXPECT_FALSE(fs::exists(db + "-wal"));
    EXPECT_FALSE(fs::exists(db + "-shm"));
    EXPECT_EQ(wendlow::testing::read_file(db), before);
    auto j = box.run({"--db", db, "doctor", "--home", box.home(), "--json"});
    EXPECT_TRUE(parse_json(j.out).find("ready")->boolean);

    // A refresh in the middle of its transaction: the doctor sees what was
    // committed before it, without waiting.
    wendlow::store::ThreadStore writer(db);
    writer.begin();
    // Commit::No keeps thread C9 inside the open transaction. If it leaked out, the doctor would
    // count 4 messages instead of 3 and the comparison with the earlier report would fail.
    writer.add_messages({message("cursor", cursor, "C9")}, wendlow::store::Rebuild::No,
                        wendlow::store::Commit::No);
    // The run has to finish before this test can go on to the rollback, so a doctor that waited
    // for the writer's lock would be waiting for something that cannot happen until it returns.
    auto during = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_EQ(during.out, expected);
    writer.rollback();
}

TEST(DoctorCli, UnreadableFilesMakeTheirSourceDegraded) {
    Sandbox box;
    const std::string sessions = box.make_dir("home/.codex/sessions");
    for (int i = 1; i <= 6; ++i) {
        // Each link points at a path that does not exist, so the name is found in the folder but
        // following it fails with "No such file or directory".
        fs::create_symlink(box.path("nowhere"), sessions + "/gone" + std::to_string(i) + ".jsonl");
    }
    box.make_dir("home/.codex/sessions/folder.jsonl");  // can be examined, cannot be read
    auto j = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home(), "--json"});
    EXPECT_EQ(j.status, 0);
    const Json codex = parse_json(j.out).find("sources")->items[0];
    // Six dangling links and one folder make 7 paths. The folder alone can be examined, so it is
    // the 1 readable path, and it yields no messages, which leaves 0.
    EXPECT_EQ(codex.find("paths")->as_int64(), 7);
    EXPECT_EQ(codex.find("readable_paths")->as_int64(), 1);
    EXPECT_EQ(codex.find("paths_with_messages")->as_int64(), 0);
    EXPECT_EQ(codex.find("status")->text, "degraded");
    const auto& errors = codex.find("errors")->items;
    ASSERT_EQ(errors.size(), 5u);  // seven failures, five listed
    // Errors come in path order, not in order of creation: "folder.jsonl" sorts before
    // "gone1.jsonl" although it was made last.
    EXPECT_EQ(errors[0].find("path")->text, sessions + "/folder.jsonl");
    EXPECT_FALSE(errors[0].find("error")->text.empty());
    EXPECT_EQ(errors[1], parse_json(R"({"path": ")" + sessions +
                                    R"(/gone1.jsonl", "error": "No such file or directory"})"));

    auto r = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home()});
    auto out = lines(r.out);
    ASSERT_GE(out.size(), 7u);
    EXPECT_EQ(out[1], "  codex: degraded (0/7 paths with messages)");
    EXPECT_EQ(out[3], "  error: " + sessions + "/gone1.jsonl No such file or directory");
    EXPECT_EQ(out[7], "  claude: ok (0/0 paths with messages)");
}

TEST(DoctorCli, ProfilesAreCheckedAfterTheBuiltInSources) {
    Sandbox box;
    const std::string logs = box.make_dir("logs");
    box.write_file("logs/a.jsonl",
                   R"({"message": {"role": "user", "content": "hello there"}, "sessionId": "s1"})"
                   "\n");
    // The profiles are written as zeta, then alpha, against the alphabet, so the checks below can
    // tell sorting by name from keeping the file's order. Zeta's path is a folder with one
    // transcript; alpha's path does not exist.
    box.write_file("config/wendlow/sources.json", R"({"sources": [{"name": "zeta", "paths": [")" + logs +
                                                      R"("]},)"
                                                      R"( {"name": "alpha", "paths": [")" +
                                                      box.path("none") + R"("]}]})");
    auto j = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home(), "--json"});
    EXPECT_EQ(j.status, 0);
    const Json doc = parse_json(j.out);
    const auto& entries = doc.find("sources")->items;
    const std::size_t builtins = wendlow::sources::SOURCE_NAMES.size();
    ASSERT_EQ(entries.size(), builtins + 2);
    // A profile whose path does not exist counts 0 paths and stays "ok" rather than "degraded".
    // Its entry also carries a "kind" key, which the codex entry in the first test does not have.
    EXPECT_EQ(entries[builtins],
              parse_json(R"({"source": "alpha", "kind": "custom", "paths": 0, "readable_paths": 0,)"
                         R"( "paths_with_messages": 0, "errors": [], "status": "ok"})"));
    EXPECT_EQ(entries[builtins + 1].find("source")->text, "zeta");
    // The profile names the folder, and the transcript inside it is what gets counted.
    EXPECT_EQ(entries[builtins + 1].find("paths_with_messages")->as_int64(), 1);
    auto r = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home()});
    // The home is empty, so each built-in source takes a single line after the heading. Alpha then
    // sits at builtins + 1 and zeta at builtins + 2.
    EXPECT_EQ(lines(r.out)[builtins + 2], "  zeta: ok (1/1 paths with messages)");
}

TEST(DoctorCli, BrokenProfileFileStopsBeforeAnything) {
    Sandbox box;
    // Valid JSON with a value of the wrong type: the failure comes from checking the shape of the
    // document, not from parsing it.
    const std::string config = box.write_file("config/wendlow/sources.json", "{\"sources\": null}");
    auto r = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home()});
    // Unlike a damaged index, a broken profile file ends the command with status 1 and nothing on
    // standard output, not even the Sources heading.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Could not load source profile config: " + config + ": expected sources to be an array\n");
}

}  // namespace

namespace {

TEST(DoctorCli, ControlCharactersInPathsDoNotReachTheTerminal) {
    Sandbox box;
    const std::string sessions = box.make_dir("home/.codex/sessions");
    // ESC ] 0 ; text BEL is the sequence that sets a terminal's window title. Printed as it
    // stands, this file name would act on the terminal instead of being shown.
    fs::create_symlink(box.path("nowhere"), sessions + "/\x1b]0;title\x07.jsonl");
    auto r = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home()});
    // The bytes EF BF BD are U+FFFD, the replacement character, in UTF-8. ESC and BEL each become
    // one of them, and the printable part between them is kept so the file can still be
    // recognised.
    EXPECT_EQ(lines(r.out)[2],
              "  error: " + sessions + "/\xef\xbf\xbd]0;title\xef\xbf\xbd.jsonl No such file or directory");
    auto j = box.run({"--db", box.path("index.sqlite"), "doctor", "--home", box.home(), "--json"});
    const Json doc = parse_json(j.out);
    // The JSON report is for programs, so once parsed it must give back the real file name,
    // control characters included.
    EXPECT_EQ(doc.find("sources")->items[0].find("errors")->items[0].find("path")->text,
              sessions + "/\x1b]0;title\x07.jsonl");
}

}  // namespace
