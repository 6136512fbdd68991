// The `search` command end to end: indexes built in the test (or by the
// command's own first-time indexing of a fixture home), the real binary, its
// output streams, exit status and the database afterwards.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"
#include "json/json.hpp"
#include "models/thread_message.hpp"
#include "refresh/pipeline.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::models::ThreadMessage;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

// Runs the search command as a user would and checks its results, its messages, its exit status
// and at times the database afterwards. Most tests first store messages directly through the
// store, together with the times at which their sources were last checked; others let the program
// index for itself. In text form, results and the freshness footer go to standard output, while
// progress and errors go to standard error. JSON output has no footer and carries the freshness in
// each result instead.
const std::string FRESH_FOOTER = "index: last checked just now";
// Expected when a source that has messages was never stamped.
const std::string UNKNOWN_FOOTER = "index: freshness unknown \u2014 run `wendlow refresh`";

// Builds a message with fixed time, role and line, so a test names only what it is about. The path
// comes from the stored fields because the parameters have been moved from by then: codex and s1
// give /t/codex/s1.jsonl.
ThreadMessage message(std::string source, std::string thread, std::string id, std::string text,
                      std::string cwd = "", std::string title = "") {
    ThreadMessage m;
    m.source = std::move(source);
    m.thread_id = std::move(thread);
    m.message_id = std::move(id);
    m.path = "/t/" + m.source + "/" + m.thread_id + ".jsonl";
    m.line = 1;
    m.timestamp = "2024-05-01T10:00:00Z";
    m.role = "user";
    m.cwd = std::move(cwd);
    m.title = std::move(title);
    m.text = std::move(text);
    return m;
}

// Gives each test its own sandbox without an index; the program and the test's store meet at the
// path from db().
class SearchCli : public ::testing::Test {
protected:
    std::string db() const { return box_.path("db/index.sqlite"); }

    // Stores the messages and stamps `stamped` with `stamp` (now by default).
    void index(const std::vector<ThreadMessage>& messages, const std::vector<std::string>& stamped = {},
               std::string stamp = "") {
        // The store lives only for this call, so it is gone before the program opens the same
        // database.
        wendlow::store::ThreadStore store(db());
        store.add_messages(messages);
        // Without names nothing is stamped, and the footer then cannot tell the index's age.
        if (!stamped.empty())
            store.mark_sources_checked(stamped, stamp.empty() ? wendlow::refresh::now_utc_iso() : stamp);
    }

    // The options carry what is not an argument, such as the directory the program runs in.
    RunResult search(std::vector<std::string> args, const wendlow::testing::RunOptions& options = {}) const {
        std::vector<std::string> full = {"--db", db(), "search"};
        full.insert(full.end(), args.begin(), args.end());
        return box_.run(full, options);
    }

    Sandbox box_;
};

TEST_F(SearchCli, TextResultsWithResumeLinesSnippetsAndFooter) {
    auto first =
        message("codex", "019a-one", "m1", "the login page crashes on submit", "/w/my app", "Login bug");
    auto second = message("cursor", "c-two", "m2", "login works again");
    // No timestamp, title or directory: the output has to show a dash for each.
    second.timestamp = "";
    second.role = "assistant";
    index({first, second}, {"codex", "cursor"});

    const RunResult r = search({"login"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    // Seven lines for codex, six for cursor, one empty line and the footer.
    ASSERT_EQ(out.size(), 15u) << r.out;
    // Equal coverage; the order between the two depends on their scores.
    const bool codex_first = out[0] == "[1] codex 019a-one";
    // The folder name holds a space, so the resume command must quote it to work when pasted into
    // a shell. The first line lacks its "[n] " number, which is added once the order is known.
    const std::vector<std::string> codex = {
        "codex 019a-one",
        "    title: Login bug",
        "    cwd: /w/my app",
        "    last match: 2024-05-01T10:00:00Z",
        "    result: codex:019a-one",
        "    resume: cd '/w/my app' && codex resume 019a-one",
        "    user 2024-05-01T10:00:00Z: the [login] page crashes on submit",
    };
    // One line shorter than the codex block, as no resume command is printed for this source.
    const std::vector<std::string> cursor = {
        "cursor c-two",
        "    title: -",
        "    cwd: -",
        "    last match: -",
        "    result: cursor:c-two",
        "    assistant : [login] works again",  // an empty timestamp leaves a space before the colon
    };
    const auto& a = codex_first ? codex : cursor;
    const auto& b = codex_first ? cursor : codex;
    // Walks through the output once, so a missing or extra line shifts every comparison after it.
    std::size_t i = 0;
    EXPECT_EQ(out[i++], "[1] " + a[0]);
    for (std::size_t k = 1; k < a.size(); ++k) EXPECT_EQ(out[i++], a[k]);
    EXPECT_EQ(out[i++], "[2] " + b[0]);
    for (std::size_t k = 1; k < b.size(); ++k) EXPECT_EQ(out[i++], b[k]);
    EXPECT_EQ(out[i++], "");
    EXPECT_EQ(out[i++], FRESH_FOOTER);
}

TEST_F(SearchCli, JsonLinesCarryKeysInOrderAndTheFreshnessStamp) {
    // A fixed stamp in the past lets the test compare it exactly and expect an age of more than a
    // day.
    index({message("codex", "s1", "m1", "café login", "/w/a", "Café")}, {"codex"},
          "2024-05-01T00:00:00+00:00");
    const RunResult r = search({"login", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("\"title\": \"Café\""), std::string::npos);  // non-ASCII as is
    const auto value = wendlow::json::parse_json(out[0]);
    // The parsed members keep the order in which they were printed, so comparing the lists checks
    // the order of keys too.
    std::vector<std::string> keys;
    for (const auto& [key, v] : value.members) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"result_id", "source", "session_id", "thread_id", "cwd",
                                              "title", "last_timestamp", "score", "matched_terms",
                                              "best_snippets", "source_path", "source_line", "actions",
                                              "index_checked_at", "index_age_seconds"}));
    EXPECT_TRUE(value.find("score")->is_float());
    EXPECT_EQ(value.find("actions")->members.size(), 2u);
    // The action joins path and line with a colon.
    EXPECT_EQ(value.find("actions")->find("open_source")->text, "/t/codex/s1.jsonl:1");
    EXPECT_EQ(value.find("index_checked_at")->text, "2024-05-01T00:00:00+00:00");
    EXPECT_GT(*value.find("index_age_seconds")->as_int64(), 86400);
    std::vector<std::string> snippet_keys;
    for (const auto& [key, v] : value.find("best_snippets")->items[0].members) snippet_keys.push_back(key);
    EXPECT_EQ(snippet_keys, (std::vector<std::string>{"message_id", "timestamp", "role", "snippet",
                                                      "source_path", "source_line", "match_type", "score"}));
}

TEST_F(SearchCli, NothingFoundAndQueriesThatCannotMatch) {
    index({message("codex", "s1", "m1", "step 2 of 7")}, {"codex"});
    struct Case {
        std::vector<std::string> args;
    };
    // The second case asks for two digits that do stand in the message, "step 2 of 7", and still
    // finds nothing. The limits of zero and below are accepted and give an empty result, not an
    // error.
    const std::vector<Case> cases = {
        {{"zebra"}},
        {{"2", "7"}},
        {{"step", "--limit", "0"}},
        {{"step", "--limit", "-3"}},
        {{"step", "--cwd", "/no/such/dir"}},
    };
    for (const Case& c : cases) {
        const RunResult text = search(c.args);
        // Text output reports an empty result with status 1, whereas JSON below prints nothing and
        // ends with status 0.
        EXPECT_EQ(text.status, 1) << c.args[0];
        EXPECT_EQ(text.out, "No results.\n\n" + FRESH_FOOTER + "\n") << c.args[0];
        EXPECT_EQ(text.err, "");
        auto json_args = c.args;
        json_args.push_back("--json");
        const RunResult json = search(json_args);
        EXPECT_EQ(json.status, 0) << c.args[0];
        EXPECT_EQ(json.out, "");
    }
    // A query without a word is no search that found nothing: it says so, as
    // the tool server does, in text and JSON alike.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"!!!"}, {"!!!", "--json"}}) {
        // Here the status is 1 in both forms, and there is no footer because no search took place.
        const RunResult r = search(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "The query has no words to search for: give at least one word of letters or digits.\n");
    }
}

TEST_F(SearchCli, QueryWordsAsSeparateArgumentsOrOneArgumentAreTheSameQuery) {
    index({message("codex", "s1", "m1", "alpha beta"), message("codex", "s2", "m2", "alpha")}, {"codex"});
    const RunResult split = search({"alpha", "beta", "--json"});
    const RunResult joined = search({"alpha beta", "--json"});
    EXPECT_EQ(split.status, 0);
    // Ages may tick between the two runs; compare the results without them.
    auto strip = [](const std::string& out) {
        // Cuts each line before index_checked_at. That key and the age are the last two, so
        // everything about the result itself is still compared.
        std::vector<std::string> results;
        for (const auto& line : lines(out))
            results.push_back(line.substr(0, line.find("\"index_checked_at\"")));
        return results;
    };
    EXPECT_EQ(strip(split.out), strip(joined.out));
    // The second session holds only "alpha" and is found as well: a result need not contain every
    // word.
    EXPECT_EQ(lines(split.out).size(), 2u);
}

TEST_F(SearchCli, FooterTellsStaleAndUnknownFreshness) {
    // Stored without stamps at first; the block below then gives both sources the same old stamp.
    index({message("codex", "s1", "m1", "word"), message("claude", "s2", "m2", "word")});
    {
        wendlow::store::ThreadStore store(db());
        store.mark_sources_checked({"codex", "claude"}, "2020-01-01T00:00:00+00:00");
    }
    RunResult r = search({"word"});
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 2u);
    // A stale index has a footer of two lines, the age and then the advice, so the age is the last
    // but one.
    const std::string& age_line = out[out.size() - 2];
    // The twenty characters are the fixed start of the line. The number of days after them grows
    // with the calendar and is not compared.
    EXPECT_EQ(age_line.substr(0, 20), "index: last checked ");
    EXPECT_EQ(age_line.substr(age_line.size() - 5), "d ago");
    EXPECT_EQ(out.back(), "  stale \u2014 run `wendlow refresh` (or `wendlow search --fresh ...`) to update");

    // A source that has messages but no stamp makes the freshness unknown in
    // text, while JSON still carries the oldest stamp present.
    index({message("pi", "s3", "m3", "word")});
    // The new pi message has no stamp beside it, and that one source is enough to change the whole
    // footer.
    r = search({"word"});
    EXPECT_EQ(lines(r.out).back(), UNKNOWN_FOOTER);
    r = search({"word", "--json"});
    for (const auto& line : lines(r.out)) {
        const auto value = wendlow::json::parse_json(line);
        EXPECT_EQ(value.find("index_checked_at")->text, "2020-01-01T00:00:00+00:00");
    }
    // --source narrows the requested sources to that one.
    r = search({"word", "--source", "codex"});
    EXPECT_EQ(lines(r.out).back(),
              "  stale \u2014 run `wendlow refresh` (or `wendlow search --fresh ...`) to update");
}

TEST_F(SearchCli, CwdFilterIsMadeAbsoluteAndMatchesOnlyThatFolderTree) {
    const std::string work = box_.make_dir("w");
    box_.make_dir("w/my_app");
    // A second way to the same folder; the messages themselves were recorded under the real path.
    std::filesystem::create_directory_symlink(work + "/my_app", box_.path("link"));
    // The third folder differs from my_app only where the underscore stands, so it would be found
    // if the path were used as an SQL LIKE pattern.
    index({message("codex", "app", "m1", "word", work + "/my_app"),
           message("codex", "sub", "m2", "word", work + "/my_app/api"),
           message("codex", "wild", "m3", "word", work + "/myXapp"),
           message("codex", "home", "m4", "word", box_.home() + "/proj")},
          {"codex"});
    // Returns the session ids found, sorted, so that the ranking has no influence on the
    // comparison.
    auto sessions = [&](const std::vector<std::string>& args, const std::string& cwd = "") {
        std::vector<std::string> full = args;
        full.push_back("--json");
        const RunResult r = search(full, {.stdin_text = "", .env = {}, .cwd = cwd});
        std::vector<std::string> ids;
        for (const auto& line : lines(r.out))
            ids.push_back(wendlow::json::parse_json(line).find("session_id")->text);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::vector<std::string> app_tree = {"app", "sub"};
    EXPECT_EQ(sessions({"word", "--cwd", work + "/my_app"}), app_tree);
    EXPECT_EQ(sessions({"word", "--cwd", "my_app"}, work), app_tree);  // relative to the current directory
    // There is no folder x below w; "x/.." is cancelled out all the same, and the slash at the end
    // makes no difference.
    EXPECT_EQ(sessions({"word", "--cwd", "./x/../my_app/"}, work), app_tree);
    EXPECT_EQ(sessions({"word", "--cwd", box_.path("link")}), app_tree);  // symbolic link resolved
    EXPECT_EQ(sessions({"word", "--cwd", "~/proj"}), std::vector<std::string>{"home"});
    // An underscore in the folder name is no wildcard: myXapp stays out.
    EXPECT_EQ(sessions({"word", "--cwd", work + "/my_app"}).size(), 2u);
}

TEST_F(SearchCli, ControlCharactersFromTranscriptsNeverReachTheTerminal) {
    // Escape and bell characters stand in the text, the directory and the title, as all three are
    // printed.
    index({message("codex", "s1", "m1", "colour \x1b[31mred\x1b[0m done", "/w/\x1b]0;x\x07", "Title\x1b[2J")},
          {"codex"});
    const RunResult r = search({"colour"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    // Each control character gives way to the replacement character, and the harmless rest of the
    // sequence stays readable.
    EXPECT_NE(r.out.find("\uFFFD[31mred"), std::string::npos);
    // JSON keeps the text, escaped.
    const RunResult json = search({"colour", "--json"});
    EXPECT_NE(json.out.find("\\u001b[31mred"), std::string::npos);
}

TEST_F(SearchCli, SecretsInTitlesSnippetsAndTermsAreMasked) {
    // Has the shape of an access token but is only a prefix and one repeated letter.
    const std::string key = "ghp_" + std::string(36, 'a');
    index({message("codex", "s1", "m1", "token " + key + " leaked", "/w/" + key, "uses " + key)}, {"codex"});
    // Searching for the whole token still finds the session, so the masking is done on what is
    // printed and not on what is searched.
    const RunResult r = search({key, "--json"});
    ASSERT_EQ(lines(r.out).size(), 1u);
    const auto value = wendlow::json::parse_json(lines(r.out)[0]);
    EXPECT_EQ(value.find("title")->text, "uses \u2039redacted\u203a");
    EXPECT_EQ(value.find("matched_terms")->items[0].text, "\u2039redacted\u203a");
    EXPECT_EQ(value.find("best_snippets")->items[0].find("snippet")->text.find(key), std::string::npos);
    EXPECT_EQ(value.find("cwd")->text, "/w/" + key);  // directories are never masked
}

TEST_F(SearchCli, EmptyIndexWithoutBootstrap) {
    // No database exists yet, and the option forbids the first-time indexing that would otherwise
    // fill it.
    RunResult r = search({"anything", "--no-bootstrap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Index is empty. Run `wendlow start`.\n");

    index({message("codex", "s1", "m1", "word")}, {"codex"});
    // The index has messages, but none of the source asked for. This is reported on standard error
    // with its own advice, not as a search without results.
    r = search({"word", "--no-bootstrap", "--source", "claude"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "No indexed messages for source claude. Run `wendlow start` or `wendlow refresh --source claude`.\n");
}

TEST_F(SearchCli, UnknownSourceIsRefusedBeforeFirstTimeIndexing) {
    index({message("codex", "s1", "m1", "word")}, {"codex"});
    // The home is given so that indexing would have something to look at; the single error line
    // shows that it did not start.
    const RunResult r = search({"word", "--source", "nosuch", "--home", box_.home()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the beginning is compared, so the list of known sources may grow.
    EXPECT_EQ(r.err.rfind("Unknown source: nosuch. Known sources: codex, claude, ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

TEST_F(SearchCli, FirstTimeIndexingReportsOnStandardErrorOnly) {
    const RunResult r = search({"alpha", "--home", WENDLOW_FIXTURES "/jsonl_home"});
    const auto err = lines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "Index is empty. Running first-time indexing...");
    EXPECT_EQ(err[1].rfind("Refreshed ", 0), 0u) << err[1];
    EXPECT_NE(err[1].find(" message(s) into "), std::string::npos);
    // Standard output holds only results and the footer.
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    // Whether the word occurs does not matter here, only that no progress line has strayed into
    // standard output.
    EXPECT_TRUE(out[0] == "No results." || out[0].rfind("[1] ", 0) == 0) << out[0];
    EXPECT_EQ(out.back(), FRESH_FOOTER);
    // Every default source was stamped, and messages were indexed.
    const auto stamped = wendlow::testing::sql_rows(db(), "select count(*) from source_refresh_state");
    EXPECT_EQ(stamped[0][0], std::to_string(wendlow::sources::SOURCE_NAMES.size()));
    EXPECT_NE(wendlow::testing::sql_rows(db(), "select count(*) from messages")[0][0], "0");
    // The second search finds a filled index and indexes nothing.
    const RunResult again = search({"alpha", "--home", WENDLOW_FIXTURES "/jsonl_home"});
    // An empty standard error means that neither the notice nor a refresh report was printed
    // again.
    EXPECT_EQ(again.err, "");
}

TEST_F(SearchCli, FreshRefreshesDefaultSourcesAndProfilesFirst) {
    index({message("codex", "s1", "m1", "word")}, {"codex"});
    // A profile adds one more source to the built-in ones, which is the + 1 in the expected count.
    // Its folder is never created.
    box_.write_file("config/wendlow/sources.json",
                    "{\"sources\": [{\"name\": \"notes\", \"paths\": [\"" + box_.path("notes") + "\"]}]}\n");
    const RunResult r = search({"word", "--fresh", "--home", box_.home()});
    EXPECT_EQ(lines(r.err).at(0), "Refreshing " + std::to_string(wendlow::sources::SOURCE_NAMES.size() + 1) +
                                      " source(s) before search...");
    // The stored message is still found, although its path does not exist in the refreshed home.
    EXPECT_EQ(r.status, 0);
    // Naming a source leaves out both the other built-in sources and the profile.
    const RunResult one = search({"word", "--fresh", "--source", "codex", "--home", box_.home()});
    EXPECT_EQ(lines(one.err).at(0), "Refreshing 1 source(s) before search...");
}

TEST_F(SearchCli, DatabaseFailuresAreReportedOnStandardError) {
    // A file that is no SQLite database cannot be opened.
    box_.write_file("db/index.sqlite", std::string(4096, 'x'));
    RunResult r = search({"word"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the prefix is fixed; what follows comes from the failure itself.
    EXPECT_EQ(r.err.rfind("Search failed: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u);

    // A full-text table that is no full-text table fails the search itself.
    std::filesystem::remove(db());
    {
        std::filesystem::create_directories(box_.path("db"));
        // The ordinary table takes the name first, so it is already there when the store opens.
        // The block closes this connection before that.
        wendlow::sqlite::Database raw(db(), wendlow::sqlite::OpenMode::ReadWriteCreate);
        raw.exec("create table messages_fts (text, title, cwd, source, role)");
    }
    {
        wendlow::store::ThreadStore store(db());  // the rest of the schema
        // One message keeps the index from counting as empty; otherwise the program would begin
        // first-time indexing instead of searching.
        store.conn().exec(
            "insert into messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
            "title, text, metadata_json) values ('k', 'codex', 's1', 'm1', '/t', 1, '', 'user', '', '', "
            "'word', "
            "'{}')");
        // The row has to be committed before the store goes away, or the program would not see it.
        store.commit();
    }
    r = search({"word"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Search failed: ", 0), 0u) << r.err;
}

TEST_F(SearchCli, BrokenProfileFileStopsBeforeTheIndexIsOpened) {
    // Not valid JSON, at the place where the program looks for source profiles.
    box_.write_file("config/wendlow/sources.json", "{not json");
    const RunResult r = search({"word"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Could not load source profile config: ", 0), 0u) << r.err;
    // The database was never created, so the profiles are read before the index is touched.
    EXPECT_FALSE(std::filesystem::exists(db()));
}

}  // namespace
