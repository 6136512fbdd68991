// Substring matches of scripts written without spaces are found either by
// testing every needle in SQL (the trigram index's LIKE, instr) or by reading
// the rows and counting the needles in them; both must give exactly the same
// candidates: ids, order, scores, stages, snippets and matched terms.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "search/message_filter.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "search/unspaced_search.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using search::UnspacedScan;

namespace {

// A made-up calendar of 366-day years and 31-day months, which leaves out the time of day. It
// still puts dates in their right order, since no month or day of a real date reaches past its
// slot, and days of one month lie 86400 seconds apart: 5 March is 2 * 86400 above 3 March.
std::optional<double> fixed_epoch(const dates::CivilTime& t) {
    return static_cast<double>(t.year) * 366.0 * 86400.0 + t.month * 31.0 * 86400.0 + t.day * 86400.0;
}
// The number is what fixed_epoch gives for day 0 of March 2024, so a row dated 2024-03-05 comes
// out 5 * 86400 seconds above it. Neither part reads the system's clock, so a difference between
// two scores cannot come from the moment at which each was computed.
const search::RecencyClock CLOCK{2024.0 * 366.0 * 86400.0 + 3 * 31.0 * 86400.0, &fixed_epoch};

// Common pieces, so that a needle is in many rows and the rows are read in
// full, and rare ones, so that the trigram index names few rows; repeats
// ("哈哈哈") whose occurrences overlap.
const std::vector<std::string> COMMON = {"错误", "连接",   "数据库", "内存",     "エラー",
                                         "接続", "哈",     "哈哈",   "ข้อผิดพลาด", "오류",
                                         "的",   "sqlite", " ",      "，",       "。"};
// About one piece in forty is drawn from here.
const std::vector<std::string> RARE = {"泄漏线程", "服务器", "データベース", "設定ファイル", "为什么不能"};

// Joins 1 to 14 pieces with nothing between them, so that needles also arise across a seam: "数据库"
// followed by "连接" holds "库连", and two "的" in a row give "的的". QUERIES asks for both.
std::string random_text(std::mt19937& rng) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < pieces; ++i)
        text += rng() % 40 == 0 ? RARE[rng() % RARE.size()] : COMMON[rng() % COMMON.size()];
    return text;
}

// Single runs, several runs, runs beside a Latin word, and needles that only a seam between pieces
// can make. "设定" starts with a character that none of the pieces has; the rare piece "設定ファイル" is
// written with another one.
const std::vector<std::string> QUERIES = {"错误",       "连接",          "哈哈",     "哈哈哈",
                                          "数据库",     "错误 连接",     "错误连接", "内存 sqlite",
                                          "エラー",     "接続 エラー",   "服务器",   "データベース",
                                          "设定",       "泄漏线程 错误", "ข้อผิดพลาด", "오류",
                                          "为什么不能", "库连",          "的的",     "哈哈 数据库 连接"};

// The parts of a candidate that both scans must agree on. The defaulted comparison takes score and
// rank as they are, with no tolerance, so a sum added up in another order could already fail the
// test. A rank that is set never equals one that is not.
struct Found {
    std::int64_t id;
    std::string timestamp;
    double score;
    std::optional<double> rank;
    std::string stage;
    std::string snippet;
    std::vector<std::string> matched;
    bool operator==(const Found&) const = default;
};

// Keeps the order of the candidates, so comparing two results also compares their ranking.
std::vector<Found> found(const std::vector<search::MessageCandidate>& candidates) {
    std::vector<Found> out;
    for (const auto& c : candidates)
        out.push_back({c.row.id, c.row.timestamp, c.score, c.rank, c.stage, c.snippet, c.matched_terms});
    return out;
}

// Writes `files` sessions of 1 to 20 rows. Source and cwd are both picked by file % 3 and so go
// together: codex with /w/app, claude with a folder whose own name is a needle, pi with no cwd. A
// filter on "claude" or on "/w/app" therefore leaves about a third of the sessions.
void fill(store::ThreadStore& store, std::mt19937& rng, int files) {
    const char* sources[] = {"codex", "claude", "pi"};
    const char* cwds[] = {"/w/app", "/w/数据库", ""};
    for (int file = 0; file < files; ++file) {
        std::vector<models::ThreadMessage> records;
        const std::string session = "s" + std::to_string(file);
        const int count = 1 + static_cast<int>(rng() % 20);
        for (int i = 0; i < count; ++i) {
            // Stays within 1 to 9, because the timestamp below puts a single "0" before it.
            const int day = 1 + static_cast<int>(rng() % 9);
            // Some rows in English only, which the table does not hold, and
            // some of the same text, whose relevance ties.
            std::string text = rng() % 6 == 0 ? "plain english text" : random_text(rng);
            // Comes after the draw above and replaces its text, English rows included.
            if (rng() % 10 == 0) text = "错误";
            records.push_back(
                models::ThreadMessage{.source = sources[file % 3],
                                      .thread_id = session,
                                      .message_id = "m" + std::to_string(i),
                                      .path = "/t/" + session + ".jsonl",
                                      .line = i + 1,
                                      .timestamp = "2024-03-0" + std::to_string(day) + "T10:00:00Z",
                                      .role = rng() % 2 ? "user" : "assistant",
                                      .cwd = cwds[file % 3],
                                      .title = rng() % 5 == 0 ? "连接 title" : "",
                                      .text = text});
        }
        store.add_messages(records);
    }
    // The messages have to be in the store before this call, and the commit comes last, so that
    // the searches run on finished tables.
    store.fill_unspaced_rows_once();
    store.commit();
}

search::MessageFilter role_filter(const std::string& role) {
    search::MessageFilter filter;
    filter.role = role;
    return filter;
}

}  // namespace

// Plain gives the reference and Auto must equal it. Per seed that makes 20 queries * 4 filters * 3
// limits = 240 comparisons.
TEST(UnspacedScan, CountingTheNeedlesInTheRowsReadKeepsWhatSqlTestsKeep) {
    // Pairs of filter and cwd: nothing, a source alone, a cwd alone, a role alone.
    const std::vector<std::pair<search::MessageFilter, std::string>> filters = {
        {{}, ""}, {"claude", ""}, {{}, "/w/app"}, {role_filter("user"), ""}};
    for (unsigned seed : {7u, 31u}) {
        std::mt19937 rng(seed);
        // Declared before the store, so it is destroyed after it: the database is closed before
        // its folder goes.
        const wendlow::testing::TempDir temp("unspaced-scan");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 50);
        // The filters are told from the term index's rows first, then by SQL.
        ASSERT_NE(search::RowFilter::from_term_index(store.conn(), "claude", ""), nullptr);
        ASSERT_NE(search::RowFilter::from_term_index(store.conn(), role_filter("user"), ""), nullptr);
        int compared = 0;
        for (const std::string& query : QUERIES) {
            const std::vector<std::string> tokens = search::tokenize_query(query);
            const search::TextRules rules = search::query_text_rules(query);
            for (const auto& [filter, cwd] : filters) {
                // Limits 1 and 5 cut the list, which shows whether ties are broken alike. 50
                // sessions of at most 20 rows are at most 1000 rows, so the last limit cuts
                // nothing.
                for (std::int64_t limit : {1, 5, 1000}) {
                    const auto plain = found(search::unspaced_candidates(
                        store.conn(), query, tokens, filter, cwd, limit, CLOCK, rules, UnspacedScan::Plain));
                    EXPECT_EQ(found(search::unspaced_candidates(store.conn(), query, tokens, filter, cwd,
                                                                limit, CLOCK, rules, UnspacedScan::Auto)),
                              plain)
                        << seed << " / " << query << " / " << cwd << " / " << limit;
                    // Two empty results are equal too but prove little, so only queries that found
                    // something count toward the bound below.
                    compared += plain.empty() ? 0 : 1;
                }
            }
        }
        EXPECT_GT(compared, 150) << seed;
    }
}

// A needle that ends the text, a text that is only the needle, and
// occurrences that overlap ("哈哈" in "哈哈哈" counts once) answer alike.
TEST(UnspacedScan, NeedlesAtTheEdgesAndOverlappingRepeatsAnswerAlike) {
    const wendlow::testing::TempDir temp("unspaced-edges");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    const std::vector<std::string> texts = {"错误",  "连接错误", "错误连接", "哈哈哈",   "哈哈哈哈",
                                            "x哈哈", "数据库",   "在数据库", "数据库。", "plain"};
    std::vector<models::ThreadMessage> records;
    // The position in `texts` becomes the message id, which the expected lists below name.
    // Timestamp, role and cwd are the same in each row, so only the text tells them apart.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        records.push_back(models::ThreadMessage{.source = "codex",
                                                .thread_id = "s" + std::to_string(i),
                                                .message_id = "m" + std::to_string(i),
                                                .path = "/t/s.jsonl",
                                                .line = static_cast<std::int64_t>(i + 1),
                                                .timestamp = "2024-03-01T10:00:00Z",
                                                .role = "user",
                                                .cwd = "/w",
                                                .title = "",
                                                .text = texts[i]});
    }
    store.add_messages(records);
    store.fill_unspaced_rows_once();
    store.commit();
    // Sorted, because this check is about which rows are found; their order is compared separately
    // through found.
    const auto ids = [](const std::vector<search::MessageCandidate>& candidates) {
        std::vector<std::string> out;
        for (const auto& c : candidates) out.push_back(c.row.message_id);
        std::sort(out.begin(), out.end());
        return out;
    };
    // "哈哈哈" and "哈哈哈哈" hold overlapping occurrences but are listed once each, and m9, the English
    // row, belongs to no query.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"错误", {"m0", "m1", "m2"}}, {"哈哈", {"m3", "m4", "m5"}}, {"数据库", {"m6", "m7", "m8"}}};
    for (const auto& [query, expected] : cases) {
        const std::vector<std::string> tokens = search::tokenize_query(query);
        for (UnspacedScan scan : {UnspacedScan::Plain, UnspacedScan::Auto}) {
            // There are ten texts, so a limit of 10 drops none.
            const auto candidates = search::unspaced_candidates(store.conn(), query, tokens, {}, "", 10,
                                                                CLOCK, search::TextRules::Unicode, scan);
            EXPECT_EQ(ids(candidates), expected) << query;
        }
        // The lists above would not show a difference in order, score or snippet; this comparison
        // does.
        EXPECT_EQ(found(search::unspaced_candidates(store.conn(), query, tokens, {}, "", 10, CLOCK,
                                                    search::TextRules::Unicode, UnspacedScan::Auto)),
                  found(search::unspaced_candidates(store.conn(), query, tokens, {}, "", 10, CLOCK,
                                                    search::TextRules::Unicode, UnspacedScan::Plain)))
            << query;
    }
}
