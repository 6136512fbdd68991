// Full-text query rows in two passes; see FullTextReader in the header for why.

#include "store/full_text_rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "store/session_search.hpp"

namespace wendlow::store {

// read_message_row reads these by position, so a change here must be matched there and in
// MESSAGE_COLUMN_COUNT.
const char* const MESSAGE_COLUMNS =
    "messages.id, messages.doc_key, messages.source, messages.thread_id, messages.message_id, messages.path, "
    "messages.line, messages.timestamp, messages.role, messages.cwd, messages.title, messages.text, "
    "messages.metadata_json";

namespace {

// Also the zero-based index of the snippet, which fetch_sql selects right after these columns.
constexpr int MESSAGE_COLUMN_COUNT = 13;

// Without filters the full-text table alone is read. Filters need the join anyway, so the
// timestamp comes along as column 2. The query is ?1, hence filters start at ?2.
std::string rank_sql(std::string_view source, std::string_view cwd_prefix) {
    if (source.empty() && cwd_prefix.empty()) {
        return "select messages_fts.rowid, bm25(messages_fts) from messages_fts where messages_fts match ?1";
    }
    return "select messages_fts.rowid, bm25(messages_fts), messages.timestamp from messages_fts "
           "join messages on messages.id = messages_fts.rowid where messages_fts match ?1" +
           filter_sql(source, cwd_prefix, 2);
}

// The ids arrive as one JSON array in ?2, so a single prepared statement serves a page of any
// length.
std::string fetch_sql(int snippet_tokens) {
    return std::string("select ") + MESSAGE_COLUMNS + ", snippet(messages_fts, 0, '[', ']', '...', " +
           std::to_string(snippet_tokens) +
           ") from messages_fts join messages on messages.id = messages_fts.rowid "
           "where messages_fts match ?1 and +messages_fts.rowid in (select value from json_each(?2))";
}

}  // namespace

MessageRow read_message_row(const Statement& st) {
    MessageRow row;
    row.id = st.integer(0);
    row.doc_key = st.text(1);
    row.source = st.text(2);
    row.thread_id = st.text(3);
    row.message_id = st.text(4);
    row.path = st.text(5);
    row.line = st.integer(6);
    row.timestamp = st.text(7);
    row.role = st.text(8);
    row.cwd = st.text(9);
    row.title = st.text(10);
    row.text = st.text(11);
    row.metadata_json = st.text(12);
    return row;
}

// Numbers only the filters in use: from 2, both give source = ?2 and cwd = ?3 or like ?4; without
// a source, cwd takes ?2 and ?3. bind_filters must count the same way.
std::string filter_sql(std::string_view source, std::string_view cwd_prefix, int first_parameter) {
    std::string sql;
    int parameter = first_parameter;
    if (!source.empty()) sql += " and messages.source = ?" + std::to_string(parameter++);
    if (!cwd_prefix.empty()) {
        sql += " and (messages.cwd = ?" + std::to_string(parameter) + " or messages.cwd like ?" +
               std::to_string(parameter + 1) + " escape '\\')";
    }
    return sql;
}

void bind_filters(Statement& st, std::string_view source, std::string_view cwd_prefix, int first_parameter) {
    int parameter = first_parameter;
    if (!source.empty()) st.bind(parameter++, source);
    if (!cwd_prefix.empty()) {
        const auto [exact, pattern] = cwd_filter_values(cwd_prefix);
        st.bind(parameter, std::string_view(exact));
        st.bind(parameter + 1, std::string_view(pattern));
    }
}

FullTextReader::FullTextReader(Database& db, std::string_view source, std::string_view cwd_prefix,
                               int snippet_tokens)
    : db_(db),
      source_(source),
      cwd_prefix_(cwd_prefix),
      filtered_(!source.empty() || !cwd_prefix.empty()),
      rank_(db, rank_sql(source, cwd_prefix)),
      fetch_(db, fetch_sql(snippet_tokens)) {
    // The unfiltered ranking query selects no timestamp, so rows() looks it up by id; whether this
    // statement exists is what tells rows() to do so.
    if (!filtered_) timestamp_.emplace(db_, "select timestamp from messages where id = ?1");
}

std::vector<FullTextReader::Row> FullTextReader::rows(const std::string& fts_query, std::int64_t limit) {
    struct Ranked {
        std::int64_t id;
        double rank;
        std::string timestamp;
    };
    std::vector<Ranked> ranked;
    // The statement is kept between calls, and SQLite refuses new bindings on one still in
    // mid-run, as an exception in an earlier call could leave it.
    rank_.reset();
    rank_.bind(1, std::string_view(fts_query));
    bind_filters(rank_, source_, cwd_prefix_, 2);
    while (rank_.step()) {
        ranked.push_back({rank_.integer(0), rank_.real(1), filtered_ ? rank_.text(2) : std::string()});
    }
    rank_.reset();

    // A negative limit means no limit. Zero returns early because begin() + (limit - 1) would
    // point before the first element.
    if (limit >= 0 && static_cast<std::int64_t>(ranked.size()) > limit) {
        if (limit == 0) return {};
        // Keep the best `limit` ranks and every row tied with the last of them:
        // the timestamp decides among those.
        const auto nth = ranked.begin() + (limit - 1);
        // bm25 gives better matches smaller numbers, so ascending order puts the best first.
        std::nth_element(ranked.begin(), nth, ranked.end(),
                         [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
        const double cut = nth->rank;
        // After nth_element nothing behind nth ranks better than it, so only ties need to be
        // looked for there. With ranks -5, -3, -3, -1 and limit 2, the cut is -3: both -3 rows
        // stay and -1 goes.
        ranked.erase(std::partition(nth + 1, ranked.end(), [cut](const Ranked& r) { return r.rank == cut; }),
                     ranked.end());
    }
    // Runs after the cut so that only surviving rows cost a lookup. A row without a message keeps
    // an empty timestamp and sorts last among its ties.
    if (timestamp_) {
        for (Ranked& r : ranked) {
            timestamp_->reset();
            timestamp_->bind(1, r.id);
            if (timestamp_->step()) r.timestamp = timestamp_->text(0);
        }
        timestamp_->reset();
    }
    // Best rank first, then the later timestamp by string comparison, then the lower id, which
    // makes the order the same on every run.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
        return a.id < b.id;
    });
    // The cut above may have left more than `limit` rows because of ties; now that they are in
    // order, the surplus can go.
    if (limit >= 0 && static_cast<std::int64_t>(ranked.size()) > limit)
        ranked.resize(static_cast<std::size_t>(limit));

    // One pass over the matches fetches the kept rows with their snippets: a
    // statement per row would repeat the query's setup (for a prefix term, the
    // merge of every term it covers) once per row. The "+" keeps the row id
    // test a filter instead of a lookup, for the same reason.
    std::string ids = "[";
    // A size above 1 means an id already follows the bracket, so ids 7 and 12 give [7,12] and no
    // rows give [].
    for (const Ranked& r : ranked) {
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(r.id);
    }
    ids += ']';
    // The fetch returns rows in no promised order, so they are gathered by id and then put back
    // into the order of `ranked`.
    std::unordered_map<std::int64_t, Row> fetched;
    fetched.reserve(ranked.size());
    fetch_.reset();
    fetch_.bind(1, std::string_view(fts_query));
    fetch_.bind(2, std::string_view(ids));
    while (fetch_.step()) {
        Row row;
        row.row = read_message_row(fetch_);
        row.snippet =
            fetch_.is_null(MESSAGE_COLUMN_COUNT) ? std::string() : fetch_.text(MESSAGE_COLUMN_COUNT);
        const std::int64_t id = row.row.id;
        fetched.emplace(id, std::move(row));
    }
    std::vector<Row> rows;
    rows.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        auto it = fetched.find(r.id);
        // An id that the join did not return is left out, so the result can be shorter than
        // `limit`.
        if (it == fetched.end()) continue;
        it->second.rank = r.rank;
        rows.push_back(std::move(it->second));
    }
    fetch_.reset();
    return rows;
}

}  // namespace wendlow::store
