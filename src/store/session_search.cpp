// The staged session search.
//
// A query is cut into tokens and sent to the FTS5 index in up to three stages
// of falling strictness: "exact" (every token as a term, AND), "prefix" (every
// token of two or more characters as a prefix term, AND) and "any" (every token,
// OR). Each stage reads at most R = max(100, 30 x limit) messages, best bm25
// first, and scores each one: the stage's base score, the bm25 relevance (capped
// at 25), and the recency, project and ordered-span boosts. After each stage the
// candidates so far are grouped into sessions and ordered; the search stops as
// soon as at least `limit` sessions were found and the first covers every
// distinct token, and after "any" whenever anything was found. Only when the
// index found nothing at all does a typo-tolerant scan of the messages table
// run ("fuzzy"), newest first, stopping after R accepted messages.

#include "store/session_search.hpp"

#include <algorithm>
#include <set>

namespace wendlow::store {

namespace {

constexpr const char* MESSAGE_COLUMNS =
    "messages.id, messages.doc_key, messages.source, messages.thread_id, messages.message_id, messages.path, "
    "messages.line, messages.timestamp, messages.role, messages.cwd, messages.title, messages.text, "
    "messages.metadata_json";
constexpr int MESSAGE_COLUMN_COUNT = 13;

// Reads the thirteen message columns at the start of the current row.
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

std::string matching_text(const MessageRow& row) {
    std::string text;
    text.reserve(row.title.size() + row.cwd.size() + row.text.size() + 2);
    text.append(row.title).append(" ").append(row.cwd).append(" ").append(row.text);
    return text;
}

double boosts(const std::vector<std::string>& tokens, const MessageRow& row, const std::string& matching,
              const RecencyClock& clock) {
    return recency_boost(row.timestamp, clock) + project_boost(tokens, row.title, row.cwd) +
           ordered_span_boost(tokens, matching);
}

// The filter conditions shared by the full-text stages and the fuzzy scan; the
// parameters they use start at `first_parameter`.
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

std::string candidate_sql(std::string_view source, std::string_view cwd_prefix, int snippet_tokens) {
    return std::string("select ") + MESSAGE_COLUMNS + ", snippet(messages_fts, 0, '[', ']', '...', " +
           std::to_string(snippet_tokens) +
           ") as snippet, bm25(messages_fts) as rank "
           "from messages_fts join messages on messages.id = messages_fts.rowid "
           "where messages_fts match ?1" +
           filter_sql(source, cwd_prefix, 3) + " order by rank, messages.timestamp desc limit ?2";
}

MessageCandidate score_fts_row(MessageRow row, std::string fts_snippet, std::optional<double> rank,
                               const std::vector<std::string>& tokens, const char* stage, double base_score,
                               const RecencyClock& clock) {
    MessageCandidate candidate;
    const std::string matching = matching_text(row);
    candidate.matched_terms = match_terms(tokens, matching, FuzzyMatch::Off);
    const double relevance = std::min(25.0, std::max(0.0, -5.0 * rank.value_or(0.0)));
    candidate.score = base_score + relevance + boosts(tokens, row, matching, clock);
    candidate.snippet = fts_snippet.empty() ? make_plain_snippet(row.text, tokens) : std::move(fts_snippet);
    candidate.stage = stage;
    candidate.rank = rank;
    candidate.row = std::move(row);
    return candidate;
}

std::vector<MessageCandidate> run_fts_stage(Statement& st, const std::string& fts_query,
                                            const std::vector<std::string>& tokens, std::string_view source,
                                            std::string_view cwd_prefix, const char* stage, double base_score,
                                            std::int64_t row_limit, const RecencyClock& clock) {
    st.reset();
    st.bind(1, std::string_view(fts_query));
    st.bind(2, row_limit);
    bind_filters(st, source, cwd_prefix, 3);
    std::vector<MessageCandidate> candidates;
    while (st.step()) {
        MessageRow row = read_message_row(st);
        std::string snippet =
            st.is_null(MESSAGE_COLUMN_COUNT) ? std::string() : st.text(MESSAGE_COLUMN_COUNT);
        std::optional<double> rank;
        if (!st.is_null(MESSAGE_COLUMN_COUNT + 1)) rank = st.real(MESSAGE_COLUMN_COUNT + 1);
        candidates.push_back(
            score_fts_row(std::move(row), std::move(snippet), rank, tokens, stage, base_score, clock));
    }
    return candidates;
}

std::vector<SessionResult> first_sessions(std::vector<SessionResult> sessions, std::int64_t limit) {
    if (static_cast<std::int64_t>(sessions.size()) > limit) sessions.resize(static_cast<std::size_t>(limit));
    return sessions;
}

}  // namespace

std::vector<MessageCandidate> search_message_candidates(Database& db, const std::string& fts_query,
                                                        const std::vector<std::string>& tokens,
                                                        std::string_view source, std::string_view cwd_prefix,
                                                        const char* stage, double base_score,
                                                        std::int64_t row_limit, const RecencyClock& clock) {
    Statement st(db, candidate_sql(source, cwd_prefix, 32));
    return run_fts_stage(st, fts_query, tokens, source, cwd_prefix, stage, base_score, row_limit, clock);
}

std::vector<MessageCandidate> fuzzy_message_candidates(Database& db, const std::vector<std::string>& tokens,
                                                       std::string_view source, std::string_view cwd_prefix,
                                                       std::int64_t row_limit, const RecencyClock& clock) {
    // Newest first over the whole table: sort only the ids, then read each row
    // when its turn comes, since the scan usually stops long before the end.
    std::string order_sql = "select messages.id from messages where 1" + filter_sql(source, cwd_prefix, 1) +
                            " order by messages.timestamp desc, messages.id";
    Statement order(db, order_sql);
    bind_filters(order, source, cwd_prefix, 1);
    std::vector<std::int64_t> ids;
    while (order.step()) ids.push_back(order.integer(0));

    Statement fetch(db, std::string("select ") + MESSAGE_COLUMNS + " from messages where messages.id = ?1");
    std::vector<MessageCandidate> candidates;
    const double token_count = static_cast<double>(std::max<std::size_t>(tokens.size(), 1));
    for (std::int64_t id : ids) {
        if (static_cast<std::int64_t>(candidates.size()) >= row_limit) break;
        fetch.reset();
        fetch.bind(1, id);
        if (!fetch.step()) continue;  // deleted since the ids were read
        MessageRow row = read_message_row(fetch);
        const std::string matching = matching_text(row);
        std::vector<std::string> matched = match_terms(tokens, matching, FuzzyMatch::On);
        if (matched.empty()) continue;
        const double share = static_cast<double>(matched.size()) / token_count;
        if (share < 0.5) continue;
        MessageCandidate candidate;
        candidate.score =
            FUZZY_BASE_SCORE + FUZZY_SHARE_WEIGHT * share + boosts(tokens, row, matching, clock);
        candidate.snippet = make_plain_snippet(row.text, tokens);
        candidate.stage = STAGE_FUZZY;
        candidate.matched_terms = std::move(matched);
        candidate.row = std::move(row);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<SessionResult> search_sessions(Database& db, std::string_view query, std::int64_t limit,
                                           std::string_view source, std::string_view cwd_prefix,
                                           const RecencyClock& clock) {
    const std::vector<std::string> tokens = tokenize_query(query);
    if (tokens.empty() || limit <= 0) return {};
    const std::int64_t row_limit = std::max<std::int64_t>(100, 30 * limit);

    struct Stage {
        const char* name;
        FtsOperator op;
        PrefixTerms prefix;
        double base_score;
    };
    static constexpr Stage STAGES[] = {
        {STAGE_EXACT, FtsOperator::And, PrefixTerms::No, EXACT_BASE_SCORE},
        {STAGE_PREFIX, FtsOperator::And, PrefixTerms::Yes, PREFIX_BASE_SCORE},
        {STAGE_ANY, FtsOperator::Or, PrefixTerms::No, ANY_BASE_SCORE},
    };

    Statement st(db, candidate_sql(source, cwd_prefix, 32));
    std::vector<MessageCandidate> candidates;
    for (const Stage& stage : STAGES) {
        const std::string fts_query = make_fts_query_from_tokens(tokens, stage.op, stage.prefix);
        std::vector<MessageCandidate> found = run_fts_stage(st, fts_query, tokens, source, cwd_prefix,
                                                            stage.name, stage.base_score, row_limit, clock);
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
        std::vector<SessionResult> sessions = sorted_sessions(candidates, tokens);
        const bool last_stage = stage.op == FtsOperator::Or;
        if ((last_stage && !sessions.empty()) || !sessions_need_fallback(sessions, tokens, limit)) {
            return first_sessions(std::move(sessions), limit);
        }
    }

    // Reached only when the index found no message at all.
    const std::vector<MessageCandidate> fuzzy =
        fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock);
    return first_sessions(sorted_sessions(fuzzy, tokens), limit);
}

std::vector<SessionResult> ThreadStore::search_sessions(const std::string& query, std::int64_t limit,
                                                        const std::string& source,
                                                        const std::string& cwd_prefix) {
    return store::search_sessions(conn_, query, limit, source, cwd_prefix, system_recency_clock());
}

std::vector<MessageHit> ThreadStore::search(const std::string& query, std::int64_t limit,
                                            const std::string& source, RawFts raw_fts) {
    const std::string fts_query = raw_fts == RawFts::Yes ? query : make_fts_query(query);
    if (fts_query.empty()) return {};
    Statement st(conn_, candidate_sql(source, "", 28));
    st.bind(1, std::string_view(fts_query));
    st.bind(2, limit);
    bind_filters(st, source, "", 3);
    std::vector<MessageHit> hits;
    while (st.step()) {
        MessageHit hit;
        hit.row = read_message_row(st);
        hit.snippet = st.is_null(MESSAGE_COLUMN_COUNT) ? std::string() : st.text(MESSAGE_COLUMN_COUNT);
        hit.rank = st.is_null(MESSAGE_COLUMN_COUNT + 1) ? 0.0 : st.real(MESSAGE_COLUMN_COUNT + 1);
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace wendlow::store
