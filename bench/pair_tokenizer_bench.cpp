// Two ways to find words of scripts written without spaces (Chinese,
// Japanese, Korean, Thai, ...) inside longer runs, side by side on one index:
//
//   (a) pairs: a tokenizer over unicode61 that also emits every overlapping
//       pair of such characters in a token, each at the position of the
//       token it came from (FTS5_TOKEN_COLOCATED), in a full-text table like
//       messages_fts;
//   (b) trigram: the second table the index keeps, messages_unspaced, with
//       FTS5's trigram tokenizer over the rows that hold such characters.
//
//   pair_tokenizer_bench --db INDEX --queries FILE [--rounds N] [--limit R]
//
// INDEX is an index filled by wendlow; it gains the bench's tables for the
// run and loses them at the end (work on a copy: the file grows). Reported:
// the size of each table (dbstat), the CPU and wall time to fill it from the
// index's own rows, the latency of finding the best R rows of each query
// (2-character and longer queries apart), and how the rows each way finds
// differ from the rows whose text holds the query's runs as substrings.
//
// Pairs sit at their token's position, so document lengths, positions and
// every other query's results stay as unicode61 gives them; the price is
// that a phrase cannot chain pairs, so a run of three characters or more is
// asked as all its pairs and the rows found are checked with instr.

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "json/json.hpp"
#include "search/unspaced_search.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/fts5_api.hpp"
#include "store/fts_tokens.hpp"
#include "store/unspaced_scripts.hpp"
#include "unicode/unicode.hpp"

namespace {

using wendlow::sqlite::Database;
using wendlow::sqlite::Statement;
using Clock = std::chrono::steady_clock;
using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// ---- the pair tokenizer ----------------------------------------------------

struct PairTokenizer {
    fts5_tokenizer inner{};
    Fts5Tokenizer* instance = nullptr;
};

struct PairEmitter {
    void* context;
    TokenCallback emit;
    std::unordered_set<std::string> seen;
};

int pair_create(void* user_data, const char** argv, int argc, Fts5Tokenizer** out) {
    auto* api = static_cast<fts5_api*>(user_data);
    void* inner_data = nullptr;
    auto* tokenizer = new PairTokenizer;
    int rc = api->xFindTokenizer(api, "unicode61", &inner_data, &tokenizer->inner);
    if (rc == SQLITE_OK) rc = tokenizer->inner.xCreate(inner_data, argv, argc, &tokenizer->instance);
    if (rc != SQLITE_OK) {
        delete tokenizer;
        return rc;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer);
    return SQLITE_OK;
}

void pair_delete(Fts5Tokenizer* handle) {
    auto* tokenizer = reinterpret_cast<PairTokenizer*>(handle);
    if (tokenizer->instance != nullptr) tokenizer->inner.xDelete(tokenizer->instance);
    delete tokenizer;
}

// The token as unicode61 gives it, then each distinct pair of adjacent
// such characters in it, at the same position.
int emit_with_pairs(void* context, int flags, const char* token, int bytes, int start, int end) {
    auto* emitter = static_cast<PairEmitter*>(context);
    int rc = emitter->emit(emitter->context, flags, token, bytes, start, end);
    if (rc != SQLITE_OK) return rc;
    const std::string_view text(token, static_cast<std::size_t>(bytes));
    if (text.size() < 6 || !wendlow::store::has_unspaced_script(text)) return SQLITE_OK;
    emitter->seen.clear();
    std::size_t at = 0;
    std::size_t previous_start = 0;
    bool previous_unspaced = false;
    while (at < text.size()) {
        const std::size_t here = at;
        const char32_t c = wendlow::unicode::next_code_point(text, at);
        const bool unspaced = wendlow::store::is_unspaced_code_point(c);
        if (unspaced && previous_unspaced) {
            const std::string_view pair = text.substr(previous_start, at - previous_start);
            if (pair.size() != text.size() && emitter->seen.emplace(pair).second) {
                rc = emitter->emit(emitter->context, FTS5_TOKEN_COLOCATED, pair.data(),
                                   static_cast<int>(pair.size()), start, end);
                if (rc != SQLITE_OK) return rc;
            }
        }
        previous_start = here;
        previous_unspaced = unspaced;
    }
    return SQLITE_OK;
}

int pair_tokenize(Fts5Tokenizer* handle, void* context, int flags, const char* text, int bytes,
                  TokenCallback emit) {
    auto* tokenizer = reinterpret_cast<PairTokenizer*>(handle);
    // A query's colocated tokens would be read as alternatives: queries are
    // cut by unicode61 alone and name their pairs themselves.
    if ((flags & FTS5_TOKENIZE_QUERY) != 0)
        return tokenizer->inner.xTokenize(tokenizer->instance, context, flags, text, bytes, emit);
    PairEmitter emitter{context, emit, {}};
    return tokenizer->inner.xTokenize(tokenizer->instance, &emitter, flags, text, bytes, emit_with_pairs);
}

void register_pair_tokenizer(Database& db) {
    fts5_api* api = wendlow::sqlite::fts5_api_of(db);
    fts5_tokenizer methods{pair_create, pair_delete, pair_tokenize};
    const int rc = api->xCreateTokenizer(api, "bench_pairs", api, &methods, nullptr);
    if (rc != SQLITE_OK) throw wendlow::sqlite::DatabaseError(rc, "could not register the pair tokenizer");
}

// ---- measuring -------------------------------------------------------------

struct Times {
    double cpu_s = 0;
    double wall_s = 0;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Work>
Times timed(Work&& work) {
    const double cpu = cpu_seconds();
    const auto wall = Clock::now();
    work();
    return {cpu_seconds() - cpu, std::chrono::duration<double>(Clock::now() - wall).count()};
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double position = std::nearbyint(static_cast<double>(values.size() - 1) * fraction);
    return values[static_cast<std::size_t>(
        std::clamp(position, 0.0, static_cast<double>(values.size() - 1)))];
}

std::int64_t single(Database& db, const std::string& sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// Bytes of every b-tree whose name is the table's or one of its shadow
// tables'.
std::int64_t table_bytes(Database& db, const std::string& table) {
    Statement statement(
        db, "select coalesce(sum(pgsize), 0) from dbstat where name = ?1 or name like ?2 escape '\\'");
    statement.bind(1, table).bind(2, table + "\\_%");
    return statement.step() ? statement.integer(0) : 0;
}

std::int64_t index_bytes(Database& db) {
    return single(db,
                  "select coalesce(sum(pgsize), 0) from dbstat where name not like 'bench\\_%' escape '\\'");
}

std::string megabytes(std::int64_t bytes) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / 1e6 << " MB";
    return out.str();
}

std::string percent(std::int64_t part, std::int64_t whole) {
    std::ostringstream out;
    out << std::showpos << std::fixed << std::setprecision(2)
        << 100.0 * static_cast<double>(part) / static_cast<double>(whole) << " %";
    return out.str();
}

// ---- the two ways of asking ------------------------------------------------

struct Query {
    std::string text;
    std::vector<std::string> needles;  // runs of such characters, as typed
    std::size_t shortest = 0;          // code points of the shortest run
};

std::string fts_string(std::string_view token) {
    std::string out = "\"";
    for (char c : token) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The pair table's expression for the query's runs, and whether the rows it
// finds must be checked for the runs themselves. Empty when a run gives no
// pair (one character, or pieces of one between marks unicode61 drops).
struct PairPlan {
    std::string match;
    bool check = false;
};

PairPlan pair_plan(wendlow::store::FtsTokenizer& tokenizer, const Query& query) {
    PairPlan plan;
    std::vector<std::string> terms;
    for (const std::string& needle : query.needles) {
        std::vector<std::string> pieces;
        tokenizer.for_each_token(needle, [&](std::string_view token) { pieces.emplace_back(token); });
        if (pieces.size() != 1 || pieces[0] != needle) plan.check = true;
        for (const std::string& piece : pieces) {
            const std::u32string points = wendlow::unicode::to_u32(piece);
            if (points.size() < 2) {
                plan.check = true;
                continue;
            }
            if (points.size() > 2) plan.check = true;
            for (std::size_t i = 0; i + 1 < points.size(); ++i)
                terms.push_back(wendlow::unicode::to_utf8(points.substr(i, 2)));
        }
    }
    if (terms.empty()) return {};
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    plan.match = "text : (";
    for (std::size_t i = 0; i < terms.size(); ++i) plan.match += (i ? " AND " : "") + fts_string(terms[i]);
    plan.match += ")";
    return plan;
}

std::string checks_sql(const Query& query, const std::string& column, int first) {
    std::string sql;
    for (std::size_t i = 0; i < query.needles.size(); ++i)
        sql += " and instr(" + column + ", ?" + std::to_string(first + static_cast<int>(i)) + ") > 0";
    return sql;
}

void bind_needles(Statement& statement, const Query& query, int first) {
    for (std::size_t i = 0; i < query.needles.size(); ++i)
        statement.bind(first + static_cast<int>(i), query.needles[i]);
}

// The rows of `table` whose text holds every run, the best `limit` by a
// bm25 of the substring counts as search ranks them (every one when `limit`
// is 0). `where` narrows the scan: the trigram index's LIKE, or nothing.
std::vector<std::int64_t> ranked_substring_rows(Database& db, const std::string& table, bool use_trigrams,
                                                const Query& query, std::int64_t limit,
                                                std::int64_t rows_in_index) {
    std::string sql =
        "select " + std::string(table == "messages" ? "id" : "rowid") + ", text from " + table + " where 1";
    const auto by_trigrams = [&](std::size_t i) {
        return use_trigrams && wendlow::unicode::codepoint_length(query.needles[i]) >= 3;
    };
    for (std::size_t i = 0; i < query.needles.size(); ++i)
        sql += by_trigrams(i) ? " and text like ?" + std::to_string(i + 1)
                              : " and instr(text, ?" + std::to_string(i + 1) + ") > 0";
    Statement statement(db, sql);
    for (std::size_t i = 0; i < query.needles.size(); ++i)
        statement.bind(static_cast<int>(i + 1),
                       by_trigrams(i) ? "%" + query.needles[i] + "%" : query.needles[i]);
    struct Found {
        std::int64_t id;
        std::vector<std::size_t> counts;
        double length;
        double bm25 = 0;
    };
    std::vector<Found> found;
    std::vector<double> with(query.needles.size(), 0);
    double total = 0;
    while (statement.step()) {
        const std::string_view text = statement.text_view(1);
        Found f{statement.integer(0), {}, static_cast<double>(std::max<std::size_t>(1, text.size()))};
        bool every = true;
        for (const std::string& needle : query.needles) {
            std::size_t count = 0;
            for (std::size_t at = text.find(needle); at != std::string_view::npos;
                 at = text.find(needle, at + needle.size()))
                ++count;
            every = every && count > 0;
            f.counts.push_back(count);
        }
        if (!every) continue;
        for (double& n : with) ++n;
        total += f.length;
        found.push_back(std::move(f));
    }
    if (limit > 0 && !found.empty()) {
        const double average = total / static_cast<double>(found.size());
        for (Found& f : found) {
            for (std::size_t i = 0; i < with.size(); ++i) {
                const double idf =
                    std::log((static_cast<double>(rows_in_index) - with[i] + 0.5) / (with[i] + 0.5) + 1.0);
                const double tf = static_cast<double>(f.counts[i]);
                f.bm25 += idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * f.length / average));
            }
        }
        const auto cut = std::min<std::size_t>(found.size(), static_cast<std::size_t>(limit));
        std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(cut), found.end(),
                          [](const Found& x, const Found& y) {
                              return x.bm25 > y.bm25 || (x.bm25 == y.bm25 && x.id < y.id);
                          });
        found.resize(cut);
    }
    std::vector<std::int64_t> rows;
    for (const Found& f : found) rows.push_back(f.id);
    return rows;
}

// (a): the best `limit` rows by FTS5's bm25 over the pairs, checked; a query
// that gives no pair reads every message.
std::vector<std::int64_t> pair_rows(Database& db, wendlow::store::FtsTokenizer& tokenizer, const Query& query,
                                    std::int64_t limit, std::int64_t rows_in_index) {
    const PairPlan plan = pair_plan(tokenizer, query);
    if (plan.match.empty()) return ranked_substring_rows(db, "messages", false, query, limit, rows_in_index);
    std::string sql = plan.check ? "select bench_pairs.rowid from bench_pairs join messages on messages.id = "
                                   "bench_pairs.rowid where bench_pairs match ?1" +
                                       checks_sql(query, "messages.text", 2)
                                 : "select rowid from bench_pairs where bench_pairs match ?1";
    if (limit > 0) sql += " order by rank limit " + std::to_string(limit);
    Statement statement(db, sql);
    statement.bind(1, plan.match);
    if (plan.check) bind_needles(statement, query, 2);
    std::vector<std::int64_t> rows;
    while (statement.step()) rows.push_back(statement.integer(0));
    return rows;
}

// (b): messages_unspaced, the trigram index for runs of three characters or
// more and instr on a scan of that table for shorter ones, as search asks it.
std::vector<std::int64_t> trigram_rows(Database& db, const Query& query, std::int64_t limit,
                                       std::int64_t rows_in_index) {
    return ranked_substring_rows(db, "messages_unspaced", true, query, limit, rows_in_index);
}

// Every message whose text holds every run: what both ways should find.
std::vector<std::int64_t> substring_rows(Database& db, const Query& query) {
    Statement scan(db, "select id from messages where 1" + checks_sql(query, "text", 1));
    bind_needles(scan, query, 1);
    std::vector<std::int64_t> rows;
    while (scan.step()) rows.push_back(scan.integer(0));
    return rows;
}

std::vector<Query> read_queries(const std::string& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<Query> queries;
    const auto cases = wendlow::json::parse_json(buffer.str());
    for (const auto& c : cases.items) {
        if (const auto* list = c.find("queries")) {
            for (const auto& q : list->items) {
                if (q.is_string()) queries.push_back({q.text, {}, 0});
            }
        }
    }
    // Runs of one character, which neither index holds, and Thai, where
    // unicode61 cuts a word at its vowel and tone marks (no such rows here:
    // what is measured is how each way looks).
    for (const char* text : {"错", "库", "エ", "ดี", "ง่าย", "ภาษาไทย"}) queries.push_back({text, {}, 0});
    for (Query& query : queries) {
        query.needles = wendlow::search::unspaced_runs(query.text);
        query.shortest = SIZE_MAX;
        for (const std::string& needle : query.needles)
            query.shortest = std::min(query.shortest, wendlow::unicode::codepoint_length(needle));
    }
    return queries;
}

std::string group_of(const Query& query) {
    if (query.text.starts_with("\xe0\xb8")) return "Thai";
    return query.shortest <= 1 ? "1 character" : query.shortest == 2 ? "2 characters" : "3+ characters";
}

void print_latency(const std::string& label, const std::vector<double>& wall,
                   const std::vector<double>& cpu) {
    std::cout << "  " << std::left << std::setw(30) << label << std::right << std::setw(5) << wall.size()
              << std::fixed << std::setprecision(2) << std::setw(9) << percentile(wall, 0.5) << std::setw(9)
              << percentile(wall, 0.95) << std::setw(9) << percentile(cpu, 0.5) << std::setw(9)
              << percentile(cpu, 0.95) << "\n";
}

int run(int argc, char** argv) {
    std::string db_path;
    std::string queries_path;
    int rounds = 5;
    std::int64_t limit = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--db")
            db_path = argv[i + 1];
        else if (flag == "--queries")
            queries_path = argv[i + 1];
        else if (flag == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (flag == "--limit")
            limit = std::stoll(argv[i + 1]);
    }
    if (db_path.empty() || queries_path.empty()) {
        std::cerr << "usage: pair_tokenizer_bench --db INDEX --queries FILE [--rounds N] [--limit R]\n";
        return 2;
    }
    Database db(db_path, wendlow::sqlite::OpenMode::ReadWriteCreate);
    register_pair_tokenizer(db);
    db.exec(
        "drop table if exists bench_plain; drop table if exists bench_pairs; drop table if exists "
        "bench_trigram");
    const std::int64_t messages = single(db, "select count(*) from messages");
    const std::int64_t unspaced = single(db, "select count(*) from messages_unspaced");
    std::cout << "index: " << db_path << ", " << messages << " messages, " << unspaced
              << " with characters of scripts written without spaces\n\n";

    // Fills, each in its own transaction, from the index's own rows.
    const std::string columns = "text, title, cwd, source, role, content='messages', content_rowid='id'";
    db.exec("create virtual table bench_plain using fts5(" + columns + ")");
    const Times plain =
        timed([&] { db.exec("begin; insert into bench_plain(bench_plain) values('rebuild'); commit"); });
    db.exec("create virtual table bench_pairs using fts5(" + columns + ", tokenize='bench_pairs')");
    const Times pairs =
        timed([&] { db.exec("begin; insert into bench_pairs(bench_pairs) values('rebuild'); commit"); });
    db.exec("create virtual table bench_trigram using fts5(text, tokenize='trigram')");
    const Times trigram = timed([&] {
        db.exec("begin");
        Statement rows(db, "select id, text from messages");
        Statement insert(db, "insert into bench_trigram(rowid, text) values(?1, ?2)");
        while (rows.step()) {
            const std::string_view text = rows.text_view(1);
            if (!wendlow::store::has_unspaced_script(text)) continue;
            insert.bind(1, rows.integer(0)).bind(2, text);
            insert.run();
            insert.reset();
        }
        db.exec("commit");
    });

    const std::int64_t whole = index_bytes(db);
    const std::int64_t fts = table_bytes(db, "messages_fts");
    const std::int64_t fts_plain = table_bytes(db, "bench_plain");
    const std::int64_t fts_pairs = table_bytes(db, "bench_pairs");
    const std::int64_t unspaced_bytes = table_bytes(db, "messages_unspaced");
    const std::int64_t trigram_bytes = table_bytes(db, "bench_trigram");
    const std::int64_t neither = whole - unspaced_bytes;
    std::cout << "size (dbstat, every b-tree of the table)\n"
              << "  index without either:        " << megabytes(neither) << "\n"
              << "  messages_fts (unicode61):    " << megabytes(fts)
              << " (the bench's own fill: " << megabytes(fts_plain) << ")\n"
              << "  (a) pairs table:             " << megabytes(fts_pairs) << ", added "
              << megabytes(fts_pairs - fts_plain) << " (" << percent(fts_pairs - fts_plain, fts_plain)
              << " of the table), whole index " << megabytes(neither + fts_pairs - fts_plain) << " ("
              << percent(fts_pairs - fts_plain, neither) << ")\n"
              << "  (b) messages_unspaced:       " << megabytes(unspaced_bytes)
              << " (the bench's own fill: " << megabytes(trigram_bytes) << "), whole index "
              << megabytes(whole) << " (" << percent(unspaced_bytes, neither) << ")\n\n";
    std::cout << std::fixed << std::setprecision(2) << "fill from the index's rows (CPU s / wall s)\n"
              << "  unicode61 rebuild:           " << plain.cpu_s << " / " << plain.wall_s << "\n"
              << "  (a) pairs rebuild:           " << pairs.cpu_s << " / " << pairs.wall_s << "  (added "
              << pairs.cpu_s - plain.cpu_s << " CPU s)\n"
              << "  (b) trigram rows:            " << trigram.cpu_s << " / " << trigram.wall_s << "\n\n";
    db.exec("drop table bench_plain; drop table bench_trigram");

    const std::vector<Query> queries = read_queries(queries_path);
    wendlow::store::FtsTokenizer tokenizer(db);
    const std::int64_t rows_in_index = single(db, "select coalesce(max(id), 0) from messages");

    // Which rows each way finds, against the substring scan.
    std::cout << "rows found (no limit), against every message holding the runs\n"
              << "  " << std::left << std::setw(26) << "query" << std::right << std::setw(9) << "holding"
              << std::setw(9) << "(a)" << std::setw(9) << "(b)" << std::setw(11) << "(a) lost"
              << std::setw(11) << "(b) lost" << std::setw(11) << "(a) extra" << std::setw(11) << "(b) extra"
              << "\n";
    for (const Query& query : queries) {
        const auto sorted = [](std::vector<std::int64_t> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        const auto truth = sorted(substring_rows(db, query));
        const auto a = sorted(pair_rows(db, tokenizer, query, 0, rows_in_index));
        const auto b = sorted(trigram_rows(db, query, 0, rows_in_index));
        const auto count_missing = [](const std::vector<std::int64_t>& from,
                                      const std::vector<std::int64_t>& in) {
            std::vector<std::int64_t> out;
            std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(out));
            return out.size();
        };
        // Such characters take two columns of a terminal, Thai ones one.
        std::size_t width = 0;
        for (char32_t c : wendlow::unicode::to_u32(query.text))
            width += wendlow::store::is_unspaced_code_point(c) && (c < 0x0E00 || c > 0x0EFF) ? 2 : 1;
        std::cout << "  " << query.text << std::string(width < 26 ? 26 - width : 1, ' ') << std::right
                  << std::setw(9) << truth.size() << std::setw(9) << a.size() << std::setw(9) << b.size()
                  << std::setw(11) << count_missing(truth, a) << std::setw(11) << count_missing(truth, b)
                  << std::setw(11) << count_missing(a, truth) << std::setw(11) << count_missing(b, truth)
                  << "\n";
    }

    // Latency of the best `limit` rows: one warm-up, then `rounds` rounds.
    std::map<std::string, std::vector<double>> wall_a, cpu_a, wall_b, cpu_b;
    for (int round = 0; round <= rounds; ++round) {
        for (const Query& query : queries) {
            const std::string group = group_of(query);
            for (int way = 0; way < 2; ++way) {
                const double cpu = thread_cpu_ms();
                const auto start = Clock::now();
                const auto rows = way == 0 ? pair_rows(db, tokenizer, query, limit, rows_in_index)
                                           : trigram_rows(db, query, limit, rows_in_index);
                const double wall_ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const double cpu_ms = thread_cpu_ms() - cpu;
                if (round == 0 || rows.size() > static_cast<std::size_t>(limit)) continue;
                (way == 0 ? wall_a : wall_b)[group].push_back(wall_ms);
                (way == 0 ? cpu_a : cpu_b)[group].push_back(cpu_ms);
            }
        }
    }
    std::cout << "\nbest " << limit << " rows, " << rounds << " rounds (ms)\n"
              << "  " << std::left << std::setw(30) << "" << std::right << std::setw(5) << "n" << std::setw(9)
              << "wall p50" << std::setw(9) << "p95" << std::setw(9) << "CPU p50" << std::setw(9) << "p95"
              << "\n";
    for (const auto& [group, values] : wall_a) {
        print_latency("(a) pairs, " + group, values, cpu_a[group]);
        print_latency("(b) trigram, " + group, wall_b[group], cpu_b[group]);
    }
    db.exec("drop table bench_pairs");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "pair_tokenizer_bench: " << error.what() << "\n";
        return 1;
    }
}
