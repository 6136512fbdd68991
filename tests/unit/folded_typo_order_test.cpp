// The typo stage of a query of non-ASCII text takes its candidates newest
// first either by sorting their times or by walking the timestamp index; both
// must keep exactly the same rows, in the same order, with the same scores,
// snippets, matched terms and words found, wherever the scan stops.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "search/message_filter.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using search::FuzzyRowOrder;

namespace {

// Maps a civil date to seconds on an invented scale of 366-day years and 31-day months, so recency
// depends on the input alone. The time of day is not read. Order holds within one year, which is
// enough here because the dated rows all lie in 2024. CLOCK uses the same scale, and 2024-03-01
// comes out exactly one day after its value, so change both together.
std::optional<double> fixed_epoch(const dates::CivilTime& t) {
    return static_cast<double>(t.year) * 366.0 * 86400.0 + t.month * 31.0 * 86400.0 + t.day * 86400.0;
}
// Close to the messages' dates, so the recency boost varies between rows.
const search::RecencyClock CLOCK{2024.0 * 366.0 * 86400.0 + 3 * 31.0 * 86400.0, &fixed_epoch};

// Words of several scripts with their near neighbours, so that one typo names
// many rows and some rows pass for one token of two only.
const std::vector<std::string> ROW_WORDS = {
    "ошибка", "ошибки", "ошибок", "сборки",  "сборка",  "исправить", "исправлять", "δεδομένων", "δεδομένα",
    "λάθος",  "λάθη",   "Straße", "strasse", "prüfung", "Prüfungen", "größe",      "café",      "ÉCOLE",
    "error",  "build",  "данные", "база",    "خطأ",     "خطا",       "日本語",     "the",       "x2"};

// Each word holds at least one non-ASCII letter, so a query built from any of them falls under the
// Unicode rules. Beside near misses, some with a Latin letter in place of its Cyrillic look-alike,
// there is one exact row word and one that resembles none.
const std::vector<std::string> QUERY_WORDS = {"ошибкa", "ошибко", "сборкы", "исправть", "δεδομενων",
                                              "λαθος",  "Strasé", "prüfng", "größ",     "ÉCOL",
                                              "данныe", "бaза",   "خط",     "ошибка",   "zzщq"};

std::string random_text(std::mt19937& rng, int words) {
    const char* separators[] = {" ", " ", "\n", ", ", "-", "/", "—"};
    std::string text;
    for (int i = 0; i < words; ++i) {
        // The modulus must equal the number of separators. The space is listed twice, so it is
        // drawn twice as often as each other separator.
        if (i) text += separators[rng() % 7];
        text += ROW_WORDS[rng() % ROW_WORDS.size()];
    }
    return text;
}

// Joins one to three words, drawn with replacement, so a query may name the same token twice.
std::string random_query(std::mt19937& rng) {
    std::string query;
    const int words = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < words; ++i) query += (i ? " " : "") + QUERY_WORDS[rng() % QUERY_WORDS.size()];
    return query;
}

// The parts of a candidate that both row orders must agree on. The defaulted comparison takes
// scores bit for bit, with no tolerance.
struct Found {
    std::int64_t id;
    std::string timestamp;
    double score;
    std::string stage;
    std::string snippet;
    std::vector<std::string> matched;
    std::vector<std::string> words;
    bool operator==(const Found&) const = default;
};

// Keeps the candidates in the order received, so comparing two of these vectors checks the row
// order as well as the contents.
std::vector<Found> found(const std::vector<search::MessageCandidate>& candidates) {
    std::vector<Found> out;
    for (const auto& c : candidates)
        out.push_back(
            {c.row.id, c.row.timestamp, c.score, c.stage, c.snippet, c.matched_terms, c.found_words});
    return out;
}

// Writes one session per file, with 1 to 30 rows each. Source cycles by 3 and folder by 4, so 60
// files cover each of the 12 pairings five times, the empty folder included.
void fill(store::ThreadStore& store, std::mt19937& rng, int files) {
    const char* sources[] = {"codex", "claude", "pi"};
    const char* cwds[] = {"/w/app", "/w/app/api", "/w/café", ""};
    for (int file = 0; file < files; ++file) {
        std::vector<models::ThreadMessage> records;
        const std::string session = "s" + std::to_string(file);
        const int count = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i) {
            // Few distinct times, so many rows tie and the id decides; some
            // rows have none.
            const int day = 1 + static_cast<int>(rng() % 9);
            // Braced initializers are evaluated in the order written, so the random draws for
            // timestamp, role, title and text come in a fixed sequence and a seed gives the same
            // rows again. Moving or adding a draw changes all the data after it.
            records.push_back(models::ThreadMessage{
                .source = sources[file % 3],
                .thread_id = session,
                .message_id = "m" + std::to_string(i),
                .path = "/t/" + session + ".jsonl",
                .line = i + 1,
                .timestamp =
                    rng() % 12 == 0 ? std::string() : "2024-03-0" + std::to_string(day) + "T10:00:00Z",
                .role = rng() % 2 ? "user" : "assistant",
                .cwd = cwds[file % 4],
                .title = rng() % 4 == 0 ? random_text(rng, 2) : "",
                .text = random_text(rng, 1 + static_cast<int>(rng() % 10))});
        }
        store.add_messages(records);
    }
}

search::MessageFilter role_filter(const std::string& role) {
    search::MessageFilter filter;
    filter.role = role;
    return filter;
}

search::MessageFilter window_filter() {
    search::MessageFilter filter;
    // These are real Unix times, not values on the scale of fixed_epoch. The window runs from
    // midnight on 4 March to midnight on 8 March; as dated rows are stamped 10:00, it spans days 4
    // to 7 and no row sits on an edge.
    filter.since = 1709251200 + 3 * 86400;  // 2024-03-04
    filter.until = 1709251200 + 7 * 86400;
    return filter;
}

}  // namespace

// Sorting is the reference, and the other two orders are held against it for each mix of seed,
// query, filter and limit. The "cursor" filter names a source that fill never writes.
TEST(FoldedTypoOrder, TheTimestampWalkKeepsWhatSortingKeeps) {
    const std::vector<std::pair<search::MessageFilter, std::string>> filters = {
        {{}, ""},      {"claude", ""}, {{}, "/w/app"}, {role_filter("user"), ""}, {window_filter(), "/w"},
        {"cursor", ""}};
    for (unsigned seed : {11u, 29u}) {
        // One generator feeds both the rows and the queries, so a change in how fill draws also
        // changes which queries are asked.
        std::mt19937 rng(seed);
        const wendlow::testing::TempDir temp("folded-typo-order");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 60);
        int compared = 0;
        for (int q = 0; q < 25; ++q) {
            const std::string query = random_query(rng);
            ASSERT_EQ(search::query_text_rules(query), search::TextRules::Unicode) << query;
            const std::vector<std::string> tokens = search::tokenize_query(query);
            for (const auto& [filter, cwd] : filters) {
                // A limit of 1 stops at the first row kept, and 7 can stop inside a group of rows
                // with the same time, where only the id order decides who stays. 100000 is beyond
                // the 1800 rows that fill could write at most, so that scan runs to the end.
                for (std::int64_t limit : {1, 7, 100000}) {
                    const auto sorted = found(search::folded_fuzzy_message_candidates(
                        store.conn(), tokens, filter, cwd, limit, CLOCK, FuzzyRowOrder::Sorted));
                    for (FuzzyRowOrder order : {FuzzyRowOrder::TimestampIndex, FuzzyRowOrder::Auto}) {
                        EXPECT_EQ(found(search::folded_fuzzy_message_candidates(store.conn(), tokens, filter,
                                                                                cwd, limit, CLOCK, order)),
                                  sorted)
                            << seed << " / " << query << " / " << cwd << " / " << limit;
                    }
                    // Counted once per reference result, not per order compared: 25 queries, 6
                    // filters and 3 limits give at most 450 for a seed.
                    compared += sorted.empty() ? 0 : 1;
                }
            }
        }
        // The queries find rows often enough for the comparison to mean something.
        EXPECT_GT(compared, 120) << seed;
    }
}

// Candidates dense among the rows (the walk is chosen): newest day first,
// rows of one day by ascending id, stopping at the limit.
TEST(FoldedTypoOrder, ACommonWordsTypoWalksAndKeepsTheNewestRows) {
    const wendlow::testing::TempDir temp("folded-typo-walk");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    std::vector<models::ThreadMessage> records;
    // Rows i and i+1 share a day when i is even: 38 and 39 fall on the 20th, 36 and 37 on the
    // 19th. The day is zero-padded below 10, which keeps the timestamps in date order as text.
    for (int i = 0; i < 40; ++i) {
        records.push_back(models::ThreadMessage{.source = "codex",
                                                .thread_id = "s" + std::to_string(i),
                                                .message_id = "m" + std::to_string(i),
                                                .path = "/t/s.jsonl",
                                                .line = i + 1,
                                                // Two rows a day.
                                                .timestamp = "2024-01-" +
                                                             std::string(i / 2 + 1 < 10 ? "0" : "") +
                                                             std::to_string(i / 2 + 1) + "T00:00:00Z",
                                                .role = "user",
                                                .cwd = "/w",
                                                .title = "",
                                                .text = i % 4 == 3 ? "другой текст" : "ошибка сборки"});
    }
    store.add_messages(records);
    const auto ids = [](const std::vector<search::MessageCandidate>& candidates) {
        std::vector<std::string> out;
        for (const auto& c : candidates) out.push_back(c.row.message_id);
        return out;
    };
    for (FuzzyRowOrder order : {FuzzyRowOrder::Sorted, FuzzyRowOrder::TimestampIndex, FuzzyRowOrder::Auto}) {
        // Every fourth row, from m3 to m39, holds other text and cannot match. Day 20 therefore
        // gives m38 alone, day 19 gives m36 then m37, day 18 gives m34, and day 17 gives m32,
        // where the limit of 5 cuts off m33.
        EXPECT_EQ(
            ids(search::folded_fuzzy_message_candidates(store.conn(), {"ошибкa"}, {}, "", 5, CLOCK, order)),
            (std::vector<std::string>{"m38", "m36", "m37", "m34", "m32"}));
    }
}
