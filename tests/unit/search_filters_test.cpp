// The search's filters beyond source and directory: several sources, sources
// left out, role and time window. Each narrows the same staged search; the
// sessions found are those that the rows passing the filter, picked out by
// hand, give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "dates/calendar.hpp"
#include "dates/time_window.hpp"
#include "models/thread_message.hpp"
#include "plain_search.hpp"
#include "search/full_text_rows.hpp"
#include "search/message_filter.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "store/term_index.hpp"
#include "store/term_index_groups.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using dates::WindowEdge;
using wendlow::testing::describe;
using wendlow::testing::OLD_CLOCK;
using wendlow::testing::plain_staged_search;

namespace {

// Local time is UTC here, so that dates without a zone read the same anywhere.
struct UtcZone {
    // Saves the caller's TZ and sets it to UTC until the object is destroyed. The old value is
    // copied into a string before setenv runs, because the pointer from getenv may not outlive a
    // change to the environment.
    UtcZone() {
        const char* old = std::getenv("TZ");
        if (old != nullptr) saved = old;
        // Kept apart from the saved text because a TZ that was set but empty and one that was not
        // set both leave the string empty, and the destructor must put back the right one of the
        // two.
        had = old != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library keeps the zone it last read, so a changed TZ is sure to count for local
        // time only after tzset; the destructor calls it again for the same reason.
        tzset();
    }
    ~UtcZone() {
        if (had) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved;
    bool had = false;
};

// The fixed present that ages and windows are counted from, so that no expected value depends on
// the day the tests run.
constexpr std::int64_t NOW = 1718000000;  // 2024-06-10T06:13:20Z

}  // namespace

TEST(WindowEdge, DatesTimesAndAges) {
    // Must be alive for the whole test, since most of the dates below carry no zone and would
    // otherwise be read in the machine's own.
    UtcZone utc;
    struct Case {
        const char* text;
        WindowEdge edge;
        std::optional<std::int64_t> expected;
    };
    const std::int64_t day = 86400;
    const std::int64_t june1 = 1717200000;  // 2024-06-01T00:00:00Z
    // An until edge is the first second outside the window, so a date moves on by a day and
    // 12:30:05 becomes 12:30:06. Months are counted on the calendar: three back from June 10 is
    // March 10, 92 days and not 90. An age is unsigned digits with a known unit straight after
    // them, which is why "7", "-7d" and "7 d" are refused, and an impossible date such as February
    // 30 is refused too, not rolled over into March.
    const std::vector<Case> cases = {
        {"2024-06-01", WindowEdge::Since, june1},
        {"2024-06-01", WindowEdge::Until, june1 + day},  // the whole day
        {"2024-06-01T12:30", WindowEdge::Since, june1 + 12 * 3600 + 1800},
        {"2024-06-01T12:30:05", WindowEdge::Until, june1 + 12 * 3600 + 1805 + 1},
        {"2024-06-01T12:30:05Z", WindowEdge::Since, june1 + 12 * 3600 + 1805},
        {"2024-06-01T12:30:05+02:00", WindowEdge::Since, june1 + 10 * 3600 + 1805},
        {"2024-06-01 12:30", WindowEdge::Since, june1 + 12 * 3600 + 1800},
        {"90m", WindowEdge::Since, NOW - 90 * 60},
        {"36h", WindowEdge::Since, NOW - 36 * 3600},
        {"7d", WindowEdge::Since, NOW - 7 * day},
        {"2w", WindowEdge::Until, NOW - 14 * day},
        {"3mo", WindowEdge::Since, NOW - (21 + 30 + 31 + 10) * day},  // 2024-03-10T06:13:20Z
        {"0d", WindowEdge::Since, NOW},
        {"", WindowEdge::Since, std::nullopt},
        {"7", WindowEdge::Since, std::nullopt},
        {"7x", WindowEdge::Since, std::nullopt},
        {"-7d", WindowEdge::Since, std::nullopt},
        {"7 d", WindowEdge::Since, std::nullopt},
        {"d", WindowEdge::Since, std::nullopt},
        {"3months", WindowEdge::Since, std::nullopt},
        {"2024-13-01", WindowEdge::Since, std::nullopt},
        {"2024-02-30", WindowEdge::Since, std::nullopt},
        {"yesterday", WindowEdge::Since, std::nullopt},
        {"2024-06-01T25:00", WindowEdge::Since, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dates::parse_window_edge(c.text, c.edge, NOW), c.expected) << c.text;
}

TEST(MessageFilter, OneSourceKeepsTheOlderConditions) {
    // The last argument is the number of the first SQL parameter. Starting at 2, the source takes
    // ?2 and the folder takes ?3 for the exact match and ?4 for the folders below it, so a caller
    // can place parameters of its own in front.
    EXPECT_EQ(search::filter_sql("codex", "", 1), " and messages.source = ?1");
    EXPECT_EQ(search::filter_sql("codex", "/w", 2),
              " and messages.source = ?2 and (messages.cwd = ?3 or messages.cwd like ?4 escape '\\')");
    EXPECT_EQ(search::filter_sql("", "", 1), "");
    search::MessageFilter several;
    several.sources = {"a", "b"};
    several.not_sources = {"c"};
    several.role = "user";
    several.since = 5;
    // Two sources, one source left out, the role and the since edge make five, and the folder adds
    // two, one for the equality and one for the like pattern.
    EXPECT_EQ(search::filter_parameter_count(several, "/w"), 7);
    EXPECT_TRUE(search::MessageFilter("codex").is_single_source());
    EXPECT_FALSE(several.is_single_source());
    // An empty source name means no condition on the source, not a source whose name is empty.
    EXPECT_TRUE(search::MessageFilter("").empty());
}

// The window's reading of a stored time asks text with a dash after its
// year first; on every kind of stored text it reads what the test written
// plainly reads, and a time SQLite reads alone reads as it always did.
TEST(MessageFilter, TheWindowReadsEveryStoredTimeAsThePlainTestDoes) {
    sqlite::Database db(":memory:", sqlite::OpenMode::ReadWriteCreate);
    db.exec("create table messages (id integer primary key, timestamp text not null)");
    // A fixed seed with plain remainders gives the same stamps on every run and with every
    // standard library, as the generator's output is set by the standard while that of the
    // distributions is not.
    std::mt19937 rng(13);
    // Fragments of dates, zones and epoch numbers. Joined at random they give some stamps that can
    // be read, many that are almost right, and digit runs of many lengths; the empty piece adds
    // nothing.
    const std::string pieces[] = {"2024", "-",      "1",    "06", "T",          " ",   "9", "10", ":",  "05",
                                  "Z",    "+02:00", ".250", "x",  "1718000000", "000", "",  "/",  "31", "2"};
    sqlite::Statement insert(db, "insert into messages (timestamp) values (?1)");
    for (const char* stamp : {"2024-1-5T9:05:00Z", "2024-06-01T10:00:00Z", "2024-6-1", "2024-06-01 9:00+2:00",
                              "1718000000", "1718000000123", "abcd-ef", "2024-06-01x", "2024-", ""}) {
        // One prepared insert serves all the rows; a SQLite statement that has been stepped takes
        // new bindings only after a reset.
        insert.bind(1, stamp).run();
        insert.reset();
    }
    for (int i = 0; i < 4000; ++i) {
        std::string stamp;
        // From none to eight pieces, so empty stamps come up here as well.
        const int parts = static_cast<int>(rng() % 9);
        for (int p = 0; p < parts; ++p) stamp += pieces[rng() % std::size(pieces)];
        insert.bind(1, stamp).run();
        insert.reset();
    }
    // The reading without padding. Text holding anything but digits goes to unixepoch; digits
    // alone are an epoch number, taken as milliseconds when longer than 11, so "1718000000123"
    // gives 1718000000. Empty text matches no branch and gives null, which passes neither
    // comparison.
    const std::string plain =
        "(case when timestamp glob '*[^0-9]*' then unixepoch(timestamp) when timestamp <> '' "
        "then cast(timestamp as integer) / (case when length(timestamp) > 11 then 1000 "
        "else 1 end) end)";
    // The same reading, but text that unixepoch cannot read is tried once more after padded_time.
    // That is not a function of SQLite's own, so this query needs a connection that provides it.
    const std::string plain_padded =
        "(case when timestamp glob '*[^0-9]*' then coalesce(unixepoch(timestamp), "
        "unixepoch(padded_time(timestamp))) when timestamp <> '' then cast(timestamp as integer) / (case "
        "when "
        "length(timestamp) > 11 then 1000 else 1 end) end)";
    // Set once some row is found through padding alone. Without it the comparisons below could all
    // hold while no stamp ever took the padded path.
    bool any_added = false;
    for (const std::int64_t edge :
         {std::int64_t{0}, std::int64_t{1704067200}, std::int64_t{1717200000}, NOW}) {
        // Each filter has one edge only, so the condition it produces uses the single parameter
        // ?1, as the hand-written queries do.
        search::MessageFilter since;
        since.since = edge;
        search::MessageFilter until;
        until.until = edge;
        for (const auto& [filter, comparison] : {std::pair{since, ">="}, std::pair{until, "<"}}) {
            // Returns the ids in the order the rows come. There is no ORDER BY: the table has no
            // index besides its integer key, so a scan goes up by id, and both the comparison of
            // vectors and std::includes rely on that order.
            const auto ids = [&db](const std::string& sql, std::int64_t bound) {
                sqlite::Statement rows(db, sql);
                rows.bind(1, bound);
                std::vector<std::int64_t> out;
                while (rows.step()) out.push_back(rows.integer(0));
                return out;
            };
            const auto windowed =
                ids("select id from messages where 1" + search::filter_sql(filter, "", 1), edge);
            EXPECT_EQ(windowed,
                      ids("select id from messages where " + plain_padded + " " + comparison + " ?1", edge))
                << edge << comparison;
            // Padding only adds the rows SQLite could not read.
            const auto read_alone =
                ids("select id from messages where " + plain + " " + comparison + " ?1", edge);
            // std::includes needs both ranges sorted, which the scan by id gives.
            EXPECT_TRUE(
                std::includes(windowed.begin(), windowed.end(), read_alone.begin(), read_alone.end()));
            // The rows that only padding lets in: null under the plain reading, yet inside the
            // window under the padded one. They cannot overlap the rows read alone, so the two
            // counts must add up to the windowed count exactly.
            const auto added = ids("select id from messages where " + plain + " is null and " + plain_padded +
                                       " " + comparison + " ?1",
                                   edge);
            EXPECT_EQ(windowed.size(), read_alone.size() + added.size()) << edge << comparison;
            any_added = any_added || !added.empty();
        }
    }
    EXPECT_TRUE(any_added);
}

namespace {

// A small vocabulary, so that each word occurs in many rows and queries of two words often meet in
// one session.
const std::vector<std::string> WORDS = {"the", "error", "parser", "login", "cache", "zeta", "qux", "kilo"};
const std::vector<std::string> SOURCES = {"codex", "claude", "pi"};

// Timestamps of every stored form: UTC text, an offset, milliseconds and
// seconds since the epoch, none.
std::string random_timestamp(std::mt19937& rng) {
    // Some second of the 40 days up to NOW, which the windows in filters() cut at 7, 10, 20, 25
    // and 30 days.
    const std::int64_t at = NOW - static_cast<std::int64_t>(rng() % (40 * 86400));
    switch (rng() % 8) {
        case 0:
            // Thirteen digits, with 123 milliseconds that the reading in seconds has to drop.
            return std::to_string(at * 1000 + 123);
        case 1:
            return std::to_string(at);
        case 2:
            return "";
        case 3: {
            // The clock is moved two hours ahead before being labelled +02:00, so the text still
            // names the instant in at: NOW would be written 2024-06-10T08:13:20+02:00.
            const auto t = static_cast<std::time_t>(at + 2 * 3600);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char text[40];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+02:00", &tm);
            return text;
        }
        // Half of the draws, 4 to 7, end here with UTC text carrying a fraction of a second.
        default: {
            const auto t = static_cast<std::time_t>(at);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char text[40];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.250Z", &tm);
            return text;
        }
    }
}

// The second a stored stamp stands for, worked out without SQL, or nothing when it is empty or
// cannot be read. Digits alone follow the same rule of more than 11 characters for milliseconds as
// the SQL reading.
std::optional<std::int64_t> epoch_of(const std::string& stamp) {
    if (stamp.empty()) return std::nullopt;
    if (stamp.find_first_not_of("0123456789") == std::string::npos) {
        const std::int64_t n = std::stoll(stamp);
        return stamp.size() > 11 ? n / 1000 : n;
    }
    const auto instant = dates::parse_iso_instant(stamp);
    if (!instant) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
}

// One stored message as the expected answers see it. The fixture keeps these beside the store, and
// a test that writes more messages must add them here too, or the sets found by hand fall behind.
struct Row {
    std::string source, thread, role, timestamp, cwd, text;
};

// The filter told by hand, without SQL.
bool passes(const Row& row, const search::MessageFilter& f, const std::string& cwd) {
    // An empty list of sources lets every source through; it does not shut them all out.
    if (!f.sources.empty() && std::find(f.sources.begin(), f.sources.end(), row.source) == f.sources.end())
        return false;
    if (std::find(f.not_sources.begin(), f.not_sources.end(), row.source) != f.not_sources.end())
        return false;
    // The slash keeps the match to whole folder names: "/w" takes in "/w" and "/w/app" but would
    // not take in "/wx".
    if (!cwd.empty() && row.cwd != cwd && !row.cwd.starts_with(cwd + "/")) return false;
    if (!f.role.empty() && row.role != f.role) return false;
    if (f.since || f.until) {
        // A row whose time is missing or cannot be read is outside every window, even one with
        // only an until edge.
        const auto at = epoch_of(row.timestamp);
        if (!at) return false;
        // The window is half open: a row exactly at since is inside, and one exactly at until is
        // outside.
        if (f.since && *at < *f.since) return false;
        if (f.until && *at >= *f.until) return false;
    }
    return true;
}

// Fills a store with random messages and keeps the same rows in plain form, so that each test can
// set what the search finds against what a loop over the rows finds.
class SearchFilters : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(71);
        std::vector<models::ThreadMessage> records;
        for (int i = 0; i < 500; ++i) {
            // Braces evaluate their parts from left to right, so the draws keep one fixed order.
            // The thread numbers repeat after 41 while the source is random, so one thread id may
            // belong to several sources; a session is therefore named by source and thread
            // together. The folders "/w/app", "/w" and "/x" get about a third of the rows each.
            Row row{SOURCES[rng() % 3],
                    "s" + std::to_string(i % 41),
                    rng() % 2 ? "user" : "assistant",
                    random_timestamp(rng),
                    rng() % 3 == 0 ? "/w/app" : (rng() % 2 ? "/w" : "/x"),
                    ""};
            // One to eight words joined by single spaces, the form in which sessions_by_hand looks
            // for a whole word.
            const int words = 1 + static_cast<int>(rng() % 8);
            for (int w = 0; w < words; ++w) row.text += (w ? " " : "") + WORDS[rng() % WORDS.size()];
            records.push_back(models::ThreadMessage{.source = row.source,
                                                    .thread_id = row.thread,
                                                    .message_id = "m" + std::to_string(i),
                                                    .path = "/t/" + row.thread + ".jsonl",
                                                    .line = i + 1,
                                                    .timestamp = row.timestamp,
                                                    .role = row.role,
                                                    .cwd = row.cwd,
                                                    .title = "",
                                                    .text = row.text});
            rows_.push_back(row);
        }
        store_.add_messages(records);
    }

    // The filters the tests go through: each condition alone, a window with both edges, and one
    // that joins source, role and time.
    std::vector<search::MessageFilter> filters() const {
        std::vector<search::MessageFilter> out;
        // Starts each entry from a default filter, so that no condition carries over from one
        // entry to the next.
        const auto with = [&out](auto change) {
            search::MessageFilter f;
            change(f);
            out.push_back(f);
        };
        with([](search::MessageFilter& f) { f.sources = {"codex", "pi"}; });
        // No row has the source "nobody", so it must add nothing and do no harm beside a source
        // that exists.
        with([](search::MessageFilter& f) { f.sources = {"claude", "nobody"}; });
        with([](search::MessageFilter& f) { f.not_sources = {"codex"}; });
        // Leaves out all the sources there are, so the expected answer is empty for every word.
        with([](search::MessageFilter& f) { f.not_sources = {"codex", "claude", "pi"}; });
        with([](search::MessageFilter& f) { f.role = "user"; });
        with([](search::MessageFilter& f) { f.role = "assistant"; });
        with([](search::MessageFilter& f) { f.since = NOW - 7 * 86400; });
        with([](search::MessageFilter& f) { f.until = NOW - 30 * 86400; });
        with([](search::MessageFilter& f) {
            f.since = NOW - 20 * 86400;
            f.until = NOW - 10 * 86400;
        });
        with([](search::MessageFilter& f) {
            f.sources = {"claude", "pi"};
            f.role = "user";
            f.since = NOW - 25 * 86400;
        });
        return out;
    }

    // The sessions whose rows, passing the filter by hand, hold the word.
    std::set<std::string> sessions_by_hand(const std::string& word, const search::MessageFilter& f,
                                           const std::string& cwd) const {
        std::set<std::string> sessions;
        for (const Row& row : rows_) {
            if (!passes(row, f, cwd)) continue;
            // The spaces put around both the text and the word let the first and last words match
            // while parts of words do not. The set then folds the many matching rows of a session
            // into one entry.
            if ((" " + row.text + " ").find(" " + word + " ") != std::string::npos)
                sessions.insert(row.source + ":" + row.thread);
        }
        return sessions;
    }

    // Must stay declared before the store: members are built in order and destroyed in reverse, so
    // the folder exists before the database is opened in it and outlives the store.
    wendlow::testing::TempDir temp_{"search-filters"};
    store::ThreadStore store_{temp_.path() + "/index.sqlite"};
    std::vector<Row> rows_;
};

}  // namespace

TEST_F(SearchFilters, EachFilterAloneAndWithCwdFindsTheSessionsOfThePassingRows) {
    store_.conn().exec("BEGIN");
    store::rebuild_term_index(store_.conn(), 1);
    store_.conn().exec("COMMIT");
    // The role told from the bits kept beside the row groups, then from the
    // full-text index as for an index built before it kept them, then by SQL.
    for (const std::string mode : {"role bits", "older index", "sql"}) {
        // The order of the modes matters because each takes something away for good: the second
        // deletes the kept role bits and the third drops the table of the term index's state.
        const bool term_index = mode != "sql";
        if (mode == "older index") {
            store_.conn().exec("DELETE FROM term_index_state WHERE name = 'row_roles'");
            // Confirms that the role bits are really gone, so that this round tests the other path
            // and not the first one again.
            EXPECT_FALSE(store::role_row_bits(store_.conn(), "user").has_value());
        } else if (term_index) {
            EXPECT_TRUE(store::role_row_bits(store_.conn(), "user").has_value());
        }
        // Without a current term index every filter is told by SQL.
        if (!term_index) store_.conn().exec("DROP TABLE term_index_state");
        for (const search::MessageFilter& filter : filters()) {
            for (const std::string cwd : {"", "/w"}) {
                // With the term index the row groups and the rows' bits tell
                // the filter; without it SQL does.
                EXPECT_EQ(search::RowFilter::from_term_index(store_.conn(), filter, cwd) != nullptr,
                          term_index);
                for (const std::string& word : WORDS) {
                    // The limit is above the 123 sessions that 41 threads and three sources can
                    // form, so nothing is cut off and whole sets can be compared.
                    const auto found =
                        search::search_sessions(store_.conn(), word, 1000, filter, cwd, OLD_CLOCK);
                    std::set<std::string> ids;
                    for (const auto& s : found) ids.insert(s.result_id);
                    EXPECT_EQ(ids, sessions_by_hand(word, filter, cwd))
                        << word << " / " << cwd << " / " << mode;
                }
                // Queries of several words, against the plain stages under the same filter.
                std::mt19937 rng(5);
                // The generator is seeded afresh for each filter and folder, so the same eight
                // queries are asked under all of them. Queries 0, 3 and 6 also carry a misspelt
                // word, to bring in the typo stage.
                for (int q = 0; q < 8; ++q) {
                    std::string query = WORDS[rng() % WORDS.size()] + " " + WORDS[rng() % WORDS.size()];
                    if (q % 3 == 0) query += " erorr";
                    // Low limits make the order count as well: a session ranked wrongly would take
                    // the place of the right one.
                    for (std::int64_t limit : {1, 5}) {
                        EXPECT_EQ(describe(search::search_sessions(store_.conn(), query, limit, filter, cwd,
                                                                   OLD_CLOCK)),
                                  describe(plain_staged_search(store_.conn(), query, limit, filter, cwd)))
                            << query << " / " << cwd << " / " << mode;
                    }
                }
            }
        }
    }
}

// A typo finds its sessions under a filter too, and only those that pass.
TEST_F(SearchFilters, TheTypoStageKeepsToTheFilter) {
    search::MessageFilter filter;
    filter.role = "user";
    filter.not_sources = {"pi"};
    const auto found = search::search_sessions(store_.conn(), "parsre", 1000, filter, "", OLD_CLOCK);
    // Stops here if nothing was found, since an empty answer would say nothing about the filter.
    ASSERT_FALSE(found.empty());
    std::set<std::string> ids;
    for (const auto& s : found) ids.insert(s.result_id);
    // The misspelt query must give exactly the sessions that hold the right word in a passing row,
    // no fewer and no more.
    EXPECT_EQ(ids, sessions_by_hand("parser", filter, ""));
}

// A row id near 2^62 (written by hand into the index) once made the role and
// window filters allocate a bit for every id below it; they are told by SQL.
TEST_F(SearchFilters, ARowIdNear2To62LeavesRoleAndWindowFiltersToSql) {
    // The id is 2^62 - 4. The row is inserted past the store, so the full-text index is told to
    // rebuild itself from the table before the word can be found in it.
    store_.conn().exec(
        "INSERT INTO messages (id, doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
        "title, text, metadata_json) VALUES (4611686018427387900, 'far', 'codex', 'far', 'm', '/p', 1, "
        "'2024-01-01T00:00:00Z', 'user', '/w', '', 'parser', '{}');"
        "INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
    store_.conn().exec("BEGIN");
    store::update_term_index(store_.conn());
    store_.conn().exec("COMMIT");
    // Shows that the term index is up to date, so that a missing row filter below comes from the
    // high id and not from a stale index.
    ASSERT_TRUE(store::term_index_is_current(store_.conn()));
    // Its date lies before all the fixture's rows, so it is outside every window with a since edge
    // but inside the one that has only an until edge.
    rows_.push_back(Row{"codex", "far", "user", "2024-01-01T00:00:00Z", "/w", "parser"});
    for (const search::MessageFilter& filter : filters()) {
        // Filters on the source alone still get their row filter from the term index; those that
        // narrow by row get none, yet the sessions found must be right either way.
        EXPECT_EQ(search::RowFilter::from_term_index(store_.conn(), filter, "") == nullptr,
                  filter.narrows_rows());
        std::set<std::string> ids;
        for (const auto& s : search::search_sessions(store_.conn(), "parser", 1000, filter, "", OLD_CLOCK))
            ids.insert(s.result_id);
        EXPECT_EQ(ids, sessions_by_hand("parser", filter, ""));
    }
}

// A time stored without its zeros ("2024-5-30T9:05:00Z") was outside every
// window, since SQLite reads neither it nor its date; it is read padded, from
// the row bits as in SQL, and the stored text stays as it was written.
TEST_F(SearchFilters, ATimeWrittenWithoutItsZerosIsInsideItsWindow) {
    std::vector<models::ThreadMessage> records;
    for (int k = 0; k < 60; ++k) {
        // Steps of 16 hours pass through 06:06, 14:06 and 22:06, so hours of one and of two digits
        // both occur. The last step is 944 hours back, a little over 39 days, which keeps the rows
        // within the span of the fixture's own.
        const auto at = static_cast<std::time_t>(NOW - k * 16 * 3600 - 7 * 60);
        std::tm tm{};
        gmtime_r(&at, &tm);
        char unpadded[40];
        char padded[40];
        // Odd steps drop the zeros of month, day, hour and minute; even ones drop only those of
        // day and hour and have neither seconds nor zone. Step 0 is stored as "2024-06-10 6:06"
        // and padded to "2024-06-10 06:06". The dash in the format is an extension of the C
        // library, not standard C.
        std::strftime(unpadded, sizeof unpadded, k % 2 ? "%Y-%-m-%-dT%-H:%-M:%SZ" : "%Y-%m-%-d %-H:%M", &tm);
        std::strftime(padded, sizeof padded, k % 2 ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M", &tm);
        const std::string thread = "u" + std::to_string(k);
        records.push_back(models::ThreadMessage{.source = "codex",
                                                .thread_id = thread,
                                                .message_id = "m",
                                                .path = "/t/" + thread + ".jsonl",
                                                .line = 1,
                                                .timestamp = unpadded,
                                                .role = "user",
                                                .cwd = "/w",
                                                .title = "",
                                                .text = "parser"});
        // The expected side keeps the padded form, which epoch_of can read, while the store gets
        // the unpadded one. Each message has a thread of its own, so a single time misread shows
        // up as a session missing or too many.
        rows_.push_back(Row{"codex", thread, "user", padded, "/w", "parser"});
    }
    store_.add_messages(records);
    store_.conn().exec("BEGIN");
    store::rebuild_term_index(store_.conn(), 1);
    store_.conn().exec("COMMIT");
    std::vector<search::MessageFilter> windows = filters();
    // Adds windows open at the start and windows nine days long. Those ending 41 days back must
    // come out empty, as no row is that old.
    for (const std::int64_t days : {3, 9, 12, 25, 41}) {
        search::MessageFilter until;
        until.until = NOW - days * 86400;
        windows.push_back(until);
        search::MessageFilter both = until;
        both.since = NOW - (days + 9) * 86400;
        windows.push_back(both);
    }
    // The term index goes first, because dropping its state table cannot be undone within the
    // test.
    for (const bool term_index : {true, false}) {
        if (!term_index) store_.conn().exec("DROP TABLE term_index_state");
        for (const search::MessageFilter& filter : windows) {
            if (!filter.since && !filter.until) continue;
            EXPECT_EQ(search::RowFilter::from_term_index(store_.conn(), filter, "") != nullptr, term_index);
            std::set<std::string> ids;
            for (const auto& s :
                 search::search_sessions(store_.conn(), "parser", 1000, filter, "", OLD_CLOCK))
                ids.insert(s.result_id);
            EXPECT_EQ(ids, sessions_by_hand("parser", filter, ""))
                << (filter.since ? *filter.since : 0) << " " << (filter.until ? *filter.until : 0) << " "
                << term_index;
        }
    }
    // Session u1 is step 1, 16 hours and 7 minutes before NOW: June 9 at 14:06:20, still stored
    // without its zeros.
    sqlite::Statement stored(store_.conn(), "select timestamp from messages where thread_id = 'u1'");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.text(0), "2024-6-9T14:6:20Z");
}
