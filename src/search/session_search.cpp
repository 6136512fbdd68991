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

#include "search/session_search.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "search/full_text_rows.hpp"
#include "search/unspaced_search.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::search {

namespace {

std::string row_matching_text(const store::MessageRow& row) {
    return unicode::matching_text(row.title, row.cwd, row.text);
}

std::vector<MessageCandidate> run_fts_stage(FullTextReader& reader, const std::string& fts_query,
                                            const std::vector<std::string>& tokens, const char* stage,
                                            double base_score, std::int64_t row_limit,
                                            const RecencyClock& clock,
                                            const std::vector<std::string>& or_terms = {},
                                            FullTextReader::Snippets snippets = FullTextReader::Snippets::Now,
                                            TextRules rules = TextRules::Ascii) {
    std::vector<MessageCandidate> candidates;
    for (FullTextReader::Row& found : reader.rows(fts_query, row_limit, or_terms, snippets)) {
        MessageCandidate candidate;
        const std::string matching = row_matching_text(found.row);
        candidate.matched_terms = match_terms(tokens, matching, FuzzyMatch::Off, rules);
        const double relevance = std::min(25.0, std::max(0.0, -5.0 * found.rank));
        candidate.score = base_score + relevance + message_boosts(tokens, found.row, matching, clock, rules);
        if (snippets == FullTextReader::Snippets::Now) {
            candidate.snippet = found.snippet.empty() ? make_plain_snippet(found.row.text, tokens, 90, rules)
                                                      : std::move(found.snippet);
        }
        candidate.stage = stage;
        candidate.rank = found.rank;
        candidate.row = std::move(found.row);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Whether the prefix stage's AND query is sure to find nothing. Before it can
// tell, FTS5 merges the entries of every word that each prefix term begins,
// which for a common word costs most of a second at a million rows
// ("kazeposteth* AND the*"). So the terms are checked first, cheaply: a plain
// term answers from its own first entry, and a term found as a whole word is
// found as a prefix too, so only the prefixes of words that are missing whole
// are looked up, and those are mostly rare. When one term is found nowhere, or
// no row holds all the prefixes of the missing words together, no row can hold
// every term either.
bool prefix_stage_finds_nothing(FullTextReader& reader, const std::vector<std::string>& tokens) {
    const auto found = [&reader](const std::vector<std::string>& terms, PrefixTerms prefix) {
        return reader.count_matches(make_fts_query_from_tokens(terms, FtsOperator::And, prefix), 1) > 0;
    };
    std::vector<std::string> missing_whole;
    std::set<std::string_view> checked;  // a repeated term has one answer
    for (const std::string& term : fts_terms(tokens)) {
        if (!checked.insert(term).second) continue;
        const std::vector<std::string> alone{term};
        if (found(alone, PrefixTerms::No)) continue;
        if (unicode::codepoint_length(term) < 2 || !found(alone, PrefixTerms::Yes)) return true;
        missing_whole.push_back(term);
    }
    return missing_whole.size() >= 2 && !found(missing_whole, PrefixTerms::Yes);
}

// The first `limit` sessions of the full-text candidates, whose snippets were
// left for now. FTS5 makes each snippet from the row's own tokens, which for
// the few hundred candidates of a stage cost more than ranking them, while only
// the best snippets of the sessions returned are ever seen. Snippets play no
// part in grouping or order, so only the candidates that give those get
// theirs, and the sessions are made from the ranking done without them.
std::vector<models::SessionResult> with_snippets(FullTextReader& reader,
                                                 std::vector<MessageCandidate>& candidates,
                                                 const SessionRanking& ranking,
                                                 const std::vector<std::string>& tokens,
                                                 const std::map<std::string, std::string>& stage_queries,
                                                 TextRules rules) {
    const std::vector<std::size_t> shown = shown_snippet_candidates(ranking);
    for (const auto& [stage, fts_query] : stage_queries) {
        std::vector<std::int64_t> ids;
        // A substring match came with its snippet already.
        for (const std::size_t at : shown) {
            if (candidates[at].stage == stage && candidates[at].snippet.empty())
                ids.push_back(candidates[at].row.id);
        }
        if (ids.empty()) continue;
        std::unordered_map<std::int64_t, std::string> found = reader.snippets(fts_query, ids);
        for (const std::size_t at : shown) {
            MessageCandidate& c = candidates[at];
            if (c.stage != stage || !c.snippet.empty()) continue;
            auto it = found.find(c.row.id);
            c.snippet = it == found.end() || it->second.empty()
                            ? make_plain_snippet(c.row.text, tokens, 90, rules)
                            : std::move(it->second);
        }
    }
    return ranked_sessions(ranking, candidates);
}

// Reads the whole search from one snapshot of the index, so that a refresh
// committed meanwhile by another process cannot mix two states into one answer.
// Inside a transaction of the caller's the connection already has one.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite::Database& db) : db_(db), owned_(!db.in_transaction()) {
        if (owned_) db_.exec("begin");
    }
    ~ReadSnapshot() {
        if (owned_ && db_.in_transaction()) {
            try {
                db_.exec("commit");
            } catch (const sqlite::DatabaseError&) {
                // Nothing was written; the connection is left as it was found.
            }
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite::Database& db_;
    bool owned_;
};

}  // namespace

std::vector<MessageCandidate> search_message_candidates(sqlite::Database& db, const std::string& fts_query,
                                                        const std::vector<std::string>& tokens,
                                                        const MessageFilter& source,
                                                        std::string_view cwd_prefix, const char* stage,
                                                        double base_score, std::int64_t row_limit,
                                                        const RecencyClock& clock) {
    FullTextReader reader(db, source, cwd_prefix, 32);
    return run_fts_stage(reader, fts_query, tokens, stage, base_score, row_limit, clock);
}

double message_boosts(const std::vector<std::string>& tokens, const store::MessageRow& row,
                      const std::string& matching, const RecencyClock& clock, TextRules rules) {
    return recency_boost(row.timestamp, clock) + project_boost(tokens, row.title, row.cwd, rules) +
           ordered_span_boost(tokens, matching, rules);
}

std::vector<models::SessionResult> search_sessions(sqlite::Database& db, std::string_view query,
                                                   std::int64_t limit, const MessageFilter& source,
                                                   std::string_view cwd_prefix, const RecencyClock& clock) {
    if (std::optional<std::string> problem = query_size_problem(query)) throw QueryTooLong(*problem);
    const std::vector<std::string> tokens = tokenize_query(query);
    if (tokens.empty() || limit <= 0) return {};
    const TextRules rules = query_text_rules(query);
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

    ReadSnapshot snapshot(db);
    FullTextReader reader(db, source, cwd_prefix, 32);
    std::vector<MessageCandidate> candidates;
    std::map<std::string, std::string> stage_queries;
    // Words of scripts written without spaces are also looked for inside
    // longer runs; those matches join the first stage.
    std::vector<MessageCandidate> substring_matches =
        rules == TextRules::Unicode
            ? unspaced_candidates(db, query, tokens, source, cwd_prefix, row_limit, clock, rules)
            : std::vector<MessageCandidate>{};
    for (const Stage& stage : STAGES) {
        const std::string fts_query = make_fts_query_from_tokens(tokens, stage.op, stage.prefix);
        stage_queries[stage.name] = fts_query;
        const std::vector<std::string> or_terms =
            stage.op == FtsOperator::Or ? fts_terms(tokens) : std::vector<std::string>{};
        // After an exact stage that found nothing, words may be missing
        // everywhere; the prefix stage then often has nothing to find either.
        const bool nothing_to_find = stage.prefix == PrefixTerms::Yes && candidates.empty() &&
                                     prefix_stage_finds_nothing(reader, tokens);
        std::vector<MessageCandidate> found =
            nothing_to_find
                ? std::vector<MessageCandidate>{}
                : run_fts_stage(reader, fts_query, tokens, stage.name, stage.base_score, row_limit, clock,
                                or_terms, FullTextReader::Snippets::Later, rules);
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
        if (!substring_matches.empty()) {
            std::set<std::int64_t> have;
            for (const MessageCandidate& c : candidates) have.insert(c.row.id);
            for (MessageCandidate& c : substring_matches) {
                if (!have.count(c.row.id)) candidates.push_back(std::move(c));
            }
            substring_matches.clear();
        }
        const SessionRanking ranking = rank_sessions(candidates, limit);
        const bool last_stage = stage.op == FtsOperator::Or;
        if ((last_stage && ranking.total > 0) || !ranking_needs_fallback(ranking, tokens, limit)) {
            return with_snippets(reader, candidates, ranking, tokens, stage_queries, rules);
        }
    }

    // Reached only when the index found no message at all.
    const std::vector<MessageCandidate> fuzzy =
        rules == TextRules::Unicode
            ? folded_fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock)
            : fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock);
    std::vector<models::SessionResult> sessions = first_sorted_sessions(fuzzy, limit);
    name_found_words(sessions, fuzzy);
    return sessions;
}

std::vector<models::SessionResult> search_sessions(store::ThreadStore& store, const std::string& query,
                                                   std::int64_t limit, const MessageFilter& source,
                                                   const std::string& cwd_prefix) {
    return search_sessions(store.conn(), query, limit, source, cwd_prefix, system_recency_clock());
}

std::vector<store::MessageHit> search_messages(store::ThreadStore& store, const std::string& query,
                                               std::int64_t limit, const MessageFilter& source,
                                               RawFts raw_fts) {
    const std::string fts_query = raw_fts == RawFts::Yes ? query : make_fts_query(query);
    if (fts_query.empty()) return {};
    ReadSnapshot snapshot(store.conn());
    FullTextReader reader(store.conn(), source, "", 28);
    std::vector<store::MessageHit> hits;
    for (FullTextReader::Row& row : reader.rows(fts_query, limit)) {
        hits.push_back(store::MessageHit{std::move(row.row), std::move(row.snippet), row.rank});
    }
    return hits;
}

}  // namespace wendlow::search
