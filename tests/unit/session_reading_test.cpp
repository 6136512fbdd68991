// Reading one session: the store's range reads against the plain whole read,
// id prefixes, message kinds, the selection of --head/--tail/--around, the
// matching of --match, and the escaping of exported documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../support/temp_dir.hpp"
#include "models/message_kind.hpp"
#include "present/session_export.hpp"
#include "present/session_render.hpp"
#include "present/session_selection.hpp"
#include "store/thread_store.hpp"

namespace {

using namespace wendlow;
using store::MessageRow;
using store::SessionKey;
using store::ThreadStore;

models::ThreadMessage message(std::string source, std::string thread, std::string id, std::string timestamp,
                              std::string text, std::int64_t line, std::string path = "/t/a.jsonl") {
    models::ThreadMessage m;
    m.source = std::move(source);
    m.thread_id = std::move(thread);
    m.message_id = std::move(id);
    m.path = std::move(path);
    m.line = line;
    m.timestamp = std::move(timestamp);
    m.role = line % 2 ? "user" : "assistant";
    m.cwd = "/work";
    m.title = "title";
    m.text = std::move(text);
    return m;
}

// Reduces rows to their ids in the order given, so comparing two such lists checks the order of
// the rows as well as which ones are there.
std::vector<std::int64_t> ids_of(const std::vector<MessageRow>& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    return ids;
}

// GoogleTest makes a new fixture object for each test, so the tests share no stored messages.
class SessionStore : public ::testing::Test {
protected:
    // dir has to stand before store: members are constructed in the order of declaration, and
    // store takes its path from dir. Destruction runs the other way, so the store is gone before
    // the folder object is.
    wendlow::testing::TempDir dir{"session-reads"};
    ThreadStore store{(dir.root() / "index.sqlite").string()};
};

// Random sessions with ties in time, repeated message ids and rows of other
// sessions between them: every range read gives what the whole read gives,
// in the same order.
TEST_F(SessionStore, RangeReadsEqualTheWholeSessionReadInOrder) {
    // With a fixed seed the standard prescribes the numbers mt19937 gives. Taking them by
    // remainder, not through a distribution whose results may differ between libraries, gives the
    // same messages everywhere.
    std::mt19937 random(7);
    std::vector<models::ThreadMessage> messages;
    // "a" is the beginning of "ab" and "a-2", so a read that took the thread id as a prefix would
    // bring in rows of other sessions.
    const std::vector<std::string> threads = {"a", "b", "ab", "a-2"};
    for (int i = 0; i < 400; ++i) {
        const std::string thread = threads[random() % threads.size()];
        // Just twenty different times, seconds 10 to 29, for 400 messages in eight sessions. Some
        // session therefore gets at least fifty messages, and equal times within it are certain.
        const std::string stamp = "2026-01-01T00:00:" + std::to_string(10 + random() % 20) + "Z";
        // Every third message is from codex, so both sources hold the same thread names and a read
        // must honour both parts of the key. The path ends in the parity of i, which spreads a
        // thread over two files.
        messages.push_back(message(i % 3 ? "claude" : "codex", thread, "m" + std::to_string(random() % 50),
                                   stamp, "text " + std::to_string(i), i,
                                   "/t/" + thread + std::to_string(i % 2)));
    }
    store.add_messages(messages);
    for (const std::string source : {"claude", "codex"}) {
        for (const std::string& thread : threads) {
            const std::vector<MessageRow> whole = store.get_session(source, thread);
            std::vector<MessageRow> streamed;
            store.for_each_session_row(source, thread, [&](MessageRow&& row) {
                // The callback gets the row as an rvalue, so it can move the texts out without
                // copying them. It returns true for each row, as the whole session is wanted.
                streamed.push_back(std::move(row));
                return true;
            });
            EXPECT_EQ(ids_of(streamed), ids_of(whole)) << source << " " << thread;
            EXPECT_EQ(store.session_row_ids(source, thread), ids_of(whole));
            for (std::size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(streamed[i].text, whole[i].text);
                EXPECT_EQ(streamed[i].metadata_json, whole[i].metadata_json);
                // The lookup may come back empty, so the ASSERT below has to pass before the
                // result is dereferenced; a missing row ends the test.
                const auto one = store.message_row(whole[i].id);
                ASSERT_TRUE(one);
                EXPECT_EQ(one->doc_key, whole[i].doc_key);
            }
            // Pages put together are the whole.
            std::vector<std::int64_t> paged;
            // The bound lies one page past the end so that the last page starts at or behind the
            // end. With 50 rows the offsets run to 56: the page at 49 gives one row and the page
            // at 56 must give none.
            for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(whole.size()) + 7; offset += 7) {
                store.for_each_session_row(
                    source, thread,
                    [&](MessageRow&& row) {
                        paged.push_back(row.id);
                        return true;
                    },
                    offset, 7);
            }
            EXPECT_EQ(paged, ids_of(whole));
            // The outline agrees with the whole read.
            const store::SessionOutline outline = store.session_outline(source, thread);
            EXPECT_EQ(outline.messages, static_cast<std::int64_t>(whole.size()));
            // front() and back() are undefined on an empty vector, so an empty session has just
            // its message count compared.
            if (!whole.empty()) {
                EXPECT_EQ(outline.first_timestamp, whole.front().timestamp);
                EXPECT_EQ(outline.last_timestamp, whole.back().timestamp);
                // The expected paths are distinct and in the order of their first row. The last
                // path is checked apart because it need not be the last of this list: rows in
                // files a0, a1, a0 give the paths a0, a1 but the last path a0.
                std::vector<std::string> paths;
                for (const auto& row : whole)
                    if (std::find(paths.begin(), paths.end(), row.path) == paths.end())
                        paths.push_back(row.path);
                EXPECT_EQ(outline.paths, paths);
                EXPECT_EQ(outline.last_path, whole.back().path);
            }
            // message_texts through its index gives what a filter of the whole read gives.
            for (const auto& row : whole) {
                std::vector<std::string> expected;
                // message_texts answers in the order of row ids, while the session is read in
                // another order, as its times are random. Hence a copy is sorted by id before the
                // texts of the repeated message id are picked out.
                std::vector<MessageRow> same = whole;
                std::sort(same.begin(), same.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
                for (const auto& other : same)
                    if (other.message_id == row.message_id) expected.push_back(other.text);
                EXPECT_EQ(store.message_texts(source, thread, row.message_id), expected);
            }
        }
    }
}

TEST_F(SessionStore, MessageTextsSeekTheirIndexInsteadOfWalkingTheSession) {
    // EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it, so an
    // empty table is enough. Column 3 of its rows holds the readable description.
    sqlite::Statement plan(
        store.conn(),
        "EXPLAIN QUERY PLAN SELECT text FROM messages WHERE source = 'a' AND thread_id = 'b' "
        "AND message_id = 'c' ORDER BY id");
    std::string details;
    while (plan.step()) details += plan.text(3) + "\n";
    // All three columns must appear as equalities. With just source and thread_id in the brackets,
    // SQLite would step through the whole session and compare the message id row by row.
    EXPECT_NE(details.find("idx_messages_source_thread_message (source=? AND thread_id=? AND message_id=?)"),
              std::string::npos)
        << details;
}

TEST_F(SessionStore, PrefixesNameTheSessionsTheyBegin) {
    // The first session has two messages but must be named once. The ids with \xff end in the
    // highest byte value, where an upper bound for the prefix can't be made by raising the last
    // byte by one.
    store.add_messages({message("claude", "fe5e1c67-aaaa", "m1", "2026", "x", 1),
                        message("claude", "fe5e1c67-aaaa", "m2", "2026", "y", 2),
                        message("claude", "fe5e99", "m3", "2026", "x", 3),
                        message("codex", "fe5e1c67-bbbb", "m4", "2026", "x", 4),
                        message("codex", "zz\xff", "m5", "2026", "x", 5),
                        message("codex", "zz\xff\xff", "m6", "2026", "x", 6)});
    // An empty source means sessions of any source. The expected keys are in order, by source and
    // then by thread id, so "fe5e1c67-aaaa" comes before "fe5e99" and both come before codex.
    struct Case {
        std::string prefix, source;
        std::size_t limit;
        std::vector<SessionKey> expected;
    };
    // Three sessions begin with "fe5e", and a limit of 2 keeps the first two in that order. Case
    // counts, so "FE5E" finds nothing, and "%" is an ordinary character, not a wildcard that would
    // find everything.
    const std::vector<Case> cases = {
        {"fe5e1c67-a", "", 10, {{"claude", "fe5e1c67-aaaa"}}},
        {"fe5e1c67", "", 10, {{"claude", "fe5e1c67-aaaa"}, {"codex", "fe5e1c67-bbbb"}}},
        {"fe5e", "", 10, {{"claude", "fe5e1c67-aaaa"}, {"claude", "fe5e99"}, {"codex", "fe5e1c67-bbbb"}}},
        {"fe5e", "", 2, {{"claude", "fe5e1c67-aaaa"}, {"claude", "fe5e99"}}},
        {"fe5e", "codex", 10, {{"codex", "fe5e1c67-bbbb"}}},
        {"fe5f", "", 10, {}},
        {"FE5E", "", 10, {}},
        {"zz\xff", "", 10, {{"codex", "zz\xff"}, {"codex", "zz\xff\xff"}}},
        {"%", "", 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.sessions_with_prefix(c.prefix, c.source, c.limit), c.expected) << c.prefix;
}

TEST(MessageKind, ToolMarksTellToolTrafficFromTypedAndSaidText) {
    using models::MessageKind;
    struct Case {
        std::string role, metadata;
        MessageKind kind;
    };
    // A mark counts when "tool" is a key of the outermost object with the string "call" or
    // "result", and then it outweighs the role. With another string, a number, a nested key or
    // text that is no JSON, the role decides, so searching the metadata for the word would not do.
    const std::vector<Case> cases = {
        {"user", "{}", MessageKind::User},
        {"assistant", "{\"entrypoint\": null}", MessageKind::Assistant},
        {"assistant", "{\"tool\": \"call\"}", MessageKind::ToolCall},
        {"user", "{\"gitBranch\": \"main\", \"tool\": \"result\"}", MessageKind::ToolResult},
        {"user", "{\"tool\": \"other\"}", MessageKind::User},
        {"user", "{\"tool\": 1}", MessageKind::User},
        {"user", "not json \"tool\"", MessageKind::User},
        {"user", "{\"nested\": {\"tool\": \"call\"}}", MessageKind::User},
        {"system", "{}", MessageKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(models::message_kind(c.role, c.metadata), c.kind) << c.metadata;
}

TEST(SessionSelection, HeadTailAndAroundChooseRanges) {
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::int64_t count;
        std::vector<std::int64_t> hits;
        present::SelectionRequest request;
        Ranges expected;
    };
    // The fields stand in the order head, tail, around, and nullopt means not asked for. That
    // differs from 0: no request at all chooses everything, head(0) chooses nothing.
    auto head = [](std::int64_t n) { return present::SelectionRequest{n, std::nullopt, std::nullopt}; };
    auto tail = [](std::int64_t n) { return present::SelectionRequest{std::nullopt, n, std::nullopt}; };
    auto around = [](std::int64_t n) { return present::SelectionRequest{std::nullopt, std::nullopt, n}; };
    // Ranges are half-open, so tail(2) of 5 messages is {3, 5}. Around hits 3 and 6 with one
    // neighbour the ranges {2, 5} and {5, 8} touch and become {2, 8}; around 3 and 7 message 5
    // belongs to neither, so {2, 5} and {6, 9} stay apart. Ranges are cut at both ends of the
    // session, and no hits give no ranges.
    const std::vector<Case> cases = {
        {5, {}, {}, {{0, 5}}},
        {0, {}, {}, {}},
        {5, {}, head(2), {{0, 2}}},
        {5, {}, head(9), {{0, 5}}},
        {5, {}, head(0), {}},
        {5, {}, tail(2), {{3, 5}}},
        {5, {}, tail(-1), {}},
        {10, {}, around(1), {}},
        {10, {0, 9}, around(1), {{0, 2}, {8, 10}}},
        {10, {3, 5}, around(1), {{2, 7}}},
        {10, {3, 6}, around(1), {{2, 8}}},
        {10, {3, 7}, around(1), {{2, 5}, {6, 9}}},
        {10, {4}, around(0), {{4, 5}}},
        {10, {4}, around(100), {{0, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(present::selected_ranges(c.count, c.hits, c.request), c.expected);
}

TEST(SessionMatch, WordsMatchAtWordStartsWithoutRegardToCase) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // Words come back in lower case, each once, in the order of their first appearance; the hyphen
    // separates words.
    EXPECT_EQ(present::match_words("Deploy the DEPLOY-script, deploy!"),
              (std::vector<std::string>{"deploy", "the", "script"}));
    struct Case {
        std::string text, query;
        Ranges expected;
    };
    // Offsets count bytes: ü and ß take two each, so "deploy" after "Grüße " starts at 8. A match
    // covers the letters of the query word, not the rest of the longer word, hence {21, 27} in
    // "deployment". An underscore belongs to the word, so "case" does not start one. Where "build"
    // and "builder" both match at 6, the longer one sets the end, 13.
    const std::vector<Case> cases = {
        {"Deploy and redeploy, deployment", "deploy", {{0, 6}, {21, 27}}},
        {"snake_case_word", "case", {}},
        {"a.b c", "b", {{2, 3}}},
        {"nothing here", "", {}},
        {"Grüße deploy", "DEPLOY", {{8, 14}}},
        {"build builder", "build builder", {{0, 5}, {6, 13}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(present::match_ranges(c.text, present::match_words(c.query)), c.expected) << c.text;
    const std::string painted =
        present::painted_matches("redeploy deploy", 0, {{9, 15}}, present::TextStyle::Colour);
    EXPECT_EQ(painted, "redeploy \x1b[1;31mdeploy\x1b[0m");
    // The second argument is where this piece of text starts in the whole that the ranges count
    // in. The range {7, 13} less 9 would start at -2, so it is cut to {0, 4} and paints the rest
    // of a word split between pieces.
    EXPECT_EQ(present::painted_matches("ploy x", 9, {{7, 13}}, present::TextStyle::Colour),
              "\x1b[1;31mploy\x1b[0m x");
    EXPECT_EQ(present::painted_matches("deploy", 0, {{0, 6}}, present::TextStyle::Plain), "deploy");
}

TEST(SessionExport, EscapingLeavesNoMarkupOfTheTranscript) {
    EXPECT_EQ(present::html_escaped("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    // The escape and delete characters each become U+FFFD, while tab and line feed stay. What
    // followed the escape character, "[31m", is left as harmless visible text.
    EXPECT_EQ(present::html_escaped(std::string("a\x1b[31mb\x7f\tc\n", 11)),
              "a\xEF\xBF\xBD[31mb\xEF\xBF\xBD\tc\n");
    // The two bytes are U+009B, a control character that terminals may read like escape and "["
    // together; it becomes one U+FFFD. The literal is split because a hex escape would otherwise
    // take the digit 2 as its own.
    EXPECT_EQ(present::html_escaped("\xC2\x9B"
                                    "2J"),
              "\xEF\xBF\xBD"
              "2J");
    // Both kinds of markup are escaped: angle brackets as HTML entities, Markdown signs with a
    // backslash. The words "javascript:x" may stay, since without working brackets they make no
    // link.
    EXPECT_EQ(present::markdown_escaped("# *hi* <img src=x onerror=alert(1)> [l](javascript:x) `c`"),
              "\\# \\*hi\\* &lt;img src=x onerror=alert\\(1\\)&gt; \\[l\\]\\(javascript:x\\) \\`c\\`");
    // A fence must be longer than any run of backticks in the text, or the text would close it
    // early. It has at least three; a longest run of four gives five.
    EXPECT_EQ(present::code_fence_for("no ticks"), "```");
    EXPECT_EQ(present::code_fence_for("a ```` b ` c"), "`````");
}

}  // namespace
