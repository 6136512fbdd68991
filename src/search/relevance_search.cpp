// The relevance ranking; see the header for the design.

#include "search/relevance_search.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "search/bm25_score.hpp"
#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "search/term_index_phrases.hpp"
#include "search/term_index_ranking.hpp"
#include "store/term_index.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

// Every read of one search from one snapshot of the index, as the staged
// search does, so that a refresh committed meanwhile cannot mix two states.
class Snapshot {
public:
    explicit Snapshot(sqlite::Database& db) : db_(db), owned_(!db.in_transaction()) {
        if (owned_) db_.exec("begin");
    }
    ~Snapshot() {
        if (owned_ && db_.in_transaction()) {
            try {
                db_.exec("commit");
            } catch (const sqlite::DatabaseError&) {
                // Nothing was written; the connection is left as it was found.
            }
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

private:
    sqlite::Database& db_;
    bool owned_;
};

bool is_bareword(std::string_view form) {
    return !form.empty() && std::all_of(form.begin(), form.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The forms the index holds, each of one ranking word (the first that has it).
struct Forms {
    std::vector<std::string> phrases;                      // FTS5 text, in order
    std::unordered_map<std::string, std::size_t> word_of;  // form -> place in ranking_words
    std::vector<std::string> all;                          // every form, for plain snippets
    bool all_barewords = true;
    std::vector<double> idf;  // per ranking word, over all its forms
    // Words the index holds in none of their forms, but as the start of
    // some word ("refres"), with their place in ranking_words.
    std::vector<std::pair<std::string, std::size_t>> prefixes;
};

// Rows holding the form: from the term index when it can tell, else counted
// by FTS5 up to a bound past which the idf hardly moves.
std::int64_t form_hits(sqlite::Database& db, FullTextReader& reader, bool term_index, const std::string& form,
                       const std::string& phrase, std::int64_t rows, bool prefix = false) {
    if (term_index && is_bareword(form) && form.find('_') == std::string::npos) {
        if (std::optional<PhraseRows> found = PhraseRows::open(db, QueryPhrase{form, prefix}))
            return found->empty() ? 0 : found->hits(rows);
    }
    return reader.count_matches(phrase, 20000);
}

// The messages the index holds, for idf: the highest row id, which a few
// deleted rows put only a little above the count, read without a scan.
std::int64_t message_rows(sqlite::Database& db) {
    sqlite::Statement highest(db, "select coalesce(max(id), 0) from messages");
    return highest.step() ? std::max<std::int64_t>(1, highest.integer(0)) : 1;
}

Forms forms_in_index(sqlite::Database& db, FullTextReader& reader, const Question& question) {
    Forms forms;
    const std::int64_t rows = message_rows(db);
    const bool term_index = store::term_index_is_current(db);
    if (term_index) register_term_index_functions(db);
    std::vector<std::int64_t> word_hits(question.ranking_words.size(), 0);
    for (std::size_t k = 0; k < question.ranking_words.size(); ++k) {
        const QuestionWord& word = question.words[question.ranking_words[k]];
        for (const std::string& form : word.forms) {
            // "will" is a form of "willing", but says nothing.
            if (!word.stop && is_stop_word(form)) continue;
            if (forms.word_of.contains(form)) continue;
            const std::string phrase = fts_phrase(form);
            if (reader.count_matches(phrase, 1) == 0) continue;
            word_hits[k] += form_hits(db, reader, term_index, form, phrase, rows);
            forms.word_of.emplace(form, k);
            forms.phrases.push_back(phrase);
            forms.all.push_back(form);
            forms.all_barewords = forms.all_barewords && is_bareword(form);
        }
        // A word cut short, as people type in a hurry, stands for the words
        // it begins, as in the staged search's prefix stage.
        const std::string& token = word.token;
        if (word_hits[k] == 0 && token.size() >= 3 && is_bareword(token) &&
            token.find('_') == std::string::npos) {
            const std::string phrase = token + "*";
            if (reader.count_matches(phrase, 1) == 0) continue;
            word_hits[k] += form_hits(db, reader, term_index, token, phrase, rows, true);
            forms.prefixes.emplace_back(token, k);
            forms.phrases.push_back(phrase);
            forms.all.push_back(token);
            forms.all_barewords = false;
        }
    }
    for (std::int64_t hits : word_hits)
        forms.idf.push_back(bm25_idf(static_cast<double>(rows), static_cast<double>(std::min(hits, rows))));
    return forms;
}

std::string or_query(const std::vector<std::string>& phrases) {
    std::string query;
    for (const std::string& phrase : phrases) {
        if (!query.empty()) query += " OR ";
        query += phrase;
    }
    return query;
}

struct Message {
    store::MessageRow row;
    double score = 0.0;
};

struct Session {
    models::SessionResult result;
    std::vector<std::size_t> messages;  // into the message list, best first
    std::vector<bool> covered;
    std::vector<double> best_part;  // per ranking word: its best bm25 part in any message
    double relevance = 0.0;
    std::size_t coverage = 0;
    bool names_folder = false;
};

// How often a message holds each ranking word (in any of its forms), and its
// length in words, from its own words.
struct WordCounts {
    std::vector<std::uint32_t> counts;
    std::size_t length = 0;
};
WordCounts words_held(const store::MessageRow& row, const Forms& forms, std::size_t ranking_words) {
    WordCounts held{std::vector<std::uint32_t>(ranking_words, 0), 0};
    for (const std::string& word : tokenize_query(unicode::matching_text(row.title, row.cwd, row.text))) {
        ++held.length;
        const auto it = forms.word_of.find(word);
        if (it != forms.word_of.end()) {
            ++held.counts[it->second];
            continue;
        }
        for (const auto& [prefix, k] : forms.prefixes) {
            if (word.starts_with(prefix)) {
                ++held.counts[k];
                break;
            }
        }
    }
    return held;
}

struct Ranking {
    std::vector<Message> messages;
    std::vector<Session> sessions;  // in rank order
    bool complete = false;          // every matching message was ranked
};

Ranking rank_sessions(FullTextReader& reader, const Question& question, const Forms& forms,
                      const std::string& fts_query, std::int64_t keep) {
    Ranking ranking;
    const std::vector<std::string> or_terms = forms.all_barewords ? forms.all : std::vector<std::string>{};
    std::vector<FullTextReader::Row> rows =
        reader.rows(fts_query, keep, or_terms, FullTextReader::Snippets::Later);
    ranking.complete = static_cast<std::int64_t>(rows.size()) < keep;
    const std::size_t words = question.ranking_words.size();
    std::vector<std::string> tokens;
    for (std::size_t i : question.ranking_words) tokens.push_back(question.words[i].token);

    std::vector<WordCounts> held;
    double total_length = 0.0;
    for (const FullTextReader::Row& found : rows) {
        held.push_back(words_held(found.row, forms, words));
        total_length += static_cast<double>(held.back().length);
    }
    const double average_length =
        rows.empty() ? 1.0 : std::max(1.0, total_length / static_cast<double>(rows.size()));

    std::map<std::pair<std::string, std::string>, std::size_t> session_at;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        FullTextReader::Row& found = rows[r];
        const store::MessageRow& row = found.row;
        if (!seen.emplace(row.source, row.thread_id, row.message_id).second) continue;
        auto [it, created] = session_at.try_emplace({row.source, row.thread_id}, ranking.sessions.size());
        if (created) {
            Session s;
            s.result = session_result_from_row(row);
            s.covered.assign(words, false);
            s.best_part.assign(words, 0.0);
            ranking.sessions.push_back(std::move(s));
        }
        Session& s = ranking.sessions[it->second];
        for (std::size_t k = 0; k < words; ++k) {
            const auto f = static_cast<double>(held[r].counts[k]);
            if (f == 0.0) continue;
            s.covered[k] = true;
            const double part =
                forms.idf[k] *
                ((f * (BM25_K1 + 1.0)) /
                 (f +
                  BM25_K1 * (1 - BM25_B + BM25_B * static_cast<double>(held[r].length) / average_length)));
            s.best_part[k] = std::max(s.best_part[k], part);
        }
        if (row.timestamp > s.result.last_timestamp) s.result.last_timestamp = row.timestamp;
        if (s.result.cwd.empty() && !row.cwd.empty()) s.result.cwd = row.cwd;
        if (s.result.title.empty() && !row.title.empty()) s.result.title = row.title;
        s.messages.push_back(ranking.messages.size());
        ranking.messages.push_back(Message{std::move(found.row), -found.rank});
    }

    for (Session& s : ranking.sessions) {
        // Rows come best first, ties in timestamp and id order; a stable sort
        // keeps that order among equal scores.
        std::stable_sort(s.messages.begin(), s.messages.end(), [&](std::size_t a, std::size_t b) {
            return ranking.messages[a].score > ranking.messages[b].score;
        });
        std::vector<double> scores;
        for (std::size_t m : s.messages) scores.push_back(ranking.messages[m].score);
        s.coverage = static_cast<std::size_t>(std::count(s.covered.begin(), s.covered.end(), true));
        const double share = words == 0 ? 0.0 : static_cast<double>(s.coverage) / static_cast<double>(words);
        s.relevance = round_score(session_relevance(scores, s.best_part, share));
        s.names_folder = project_boost(tokens, s.result.title, s.result.cwd) > 0.0;
        s.result.score = s.relevance;
        std::set<std::string> matched;
        for (std::size_t k = 0; k < words; ++k)
            if (s.covered[k]) matched.insert(tokens[k]);
        s.result.matched_terms.assign(matched.begin(), matched.end());
    }
    std::stable_sort(ranking.sessions.begin(), ranking.sessions.end(),
                     [](const Session& a, const Session& b) {
                         if (a.relevance != b.relevance) return a.relevance > b.relevance;
                         if (a.coverage != b.coverage) return a.coverage > b.coverage;
                         if (a.result.last_timestamp != b.result.last_timestamp)
                             return a.result.last_timestamp > b.result.last_timestamp;
                         return a.names_folder && !b.names_folder;
                     });
    return ranking;
}

// The best three messages of each shown session, with their snippets.
void add_snippets(FullTextReader& reader, const std::string& fts_query, const Forms& forms, Ranking& ranking,
                  std::size_t shown) {
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < shown; ++i) {
        const Session& s = ranking.sessions[i];
        for (std::size_t j = 0; j < s.messages.size() && j < 3; ++j)
            ids.push_back(ranking.messages[s.messages[j]].row.id);
    }
    std::unordered_map<std::int64_t, std::string> found = reader.snippets(fts_query, ids);
    for (std::size_t i = 0; i < shown; ++i) {
        Session& s = ranking.sessions[i];
        for (std::size_t j = 0; j < s.messages.size() && j < 3; ++j) {
            const Message& m = ranking.messages[s.messages[j]];
            auto it = found.find(m.row.id);
            s.result.best_snippets.push_back(models::ResultSnippet{
                .message_id = m.row.message_id,
                .timestamp = m.row.timestamp,
                .role = m.row.role,
                .snippet = it == found.end() || it->second.empty() ? make_plain_snippet(m.row.text, forms.all)
                                                                   : std::move(it->second),
                .source_path = m.row.path,
                .source_line = m.row.line,
                .match_type = STAGE_RELEVANCE,
                .score = round_score(m.score),
            });
        }
    }
}

}  // namespace

double session_relevance(const std::vector<double>& message_scores, const std::vector<double>& best_parts,
                         double coverage) {
    double score =
        message_scores.empty() ? 0.0 : *std::max_element(message_scores.begin(), message_scores.end());
    for (double part : best_parts) score += part;
    return score * (0.5 + 0.5 * coverage);
}

std::string fts_phrase(std::string_view form) {
    if (is_bareword(form)) return std::string(form);
    std::string quoted = "\"";
    for (char c : form) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

struct Answer {
    Forms forms;
    std::string fts_query;
    Ranking ranking;
};

Answer answer_question(sqlite::Database& db, FullTextReader& reader, const Question& question,
                       std::int64_t limit) {
    Answer answer;
    answer.forms = forms_in_index(db, reader, question);
    answer.fts_query = or_query(answer.forms.phrases);
    if (answer.forms.phrases.empty()) return answer;
    Ranking& ranking = answer.ranking;
    ranking = rank_sessions(reader, question, answer.forms, answer.fts_query, RELEVANCE_ROWS);
    // A long list ranks more messages; the sessions it adds come after the
    // first ones, whose order stays the one of every smaller limit.
    const auto wanted = static_cast<std::size_t>(limit);
    if (ranking.sessions.size() < wanted && !ranking.complete && 30 * limit > RELEVANCE_ROWS) {
        Ranking more = rank_sessions(reader, question, answer.forms, answer.fts_query, 30 * limit);
        std::set<std::string> listed;
        for (const Session& s : ranking.sessions) listed.insert(s.result.result_id);
        for (Session& s : more.sessions) {
            if (listed.contains(s.result.result_id)) continue;
            for (std::size_t& m : s.messages) {
                ranking.messages.push_back(more.messages[m]);
                m = ranking.messages.size() - 1;
            }
            ranking.sessions.push_back(std::move(s));
        }
    }
    return answer;
}

}  // namespace

std::vector<models::SessionResult> relevance_search_sessions(sqlite::Database& db, std::string_view query,
                                                             std::int64_t limit, const MessageFilter& source,
                                                             std::string_view cwd_prefix,
                                                             const RecencyClock& clock) {
    if (std::optional<std::string> problem = query_size_problem(query)) throw QueryTooLong(*problem);
    const std::vector<std::string> tokens = tokenize_query(query);
    if (tokens.empty() || limit <= 0) return {};
    const Question question = read_question(tokens);

    Snapshot snapshot(db);
    FullTextReader reader(db, source, cwd_prefix, 32);
    const auto wanted = static_cast<std::size_t>(limit);
    Answer answer = answer_question(db, reader, question, limit);
    if (answer.ranking.sessions.empty()) {
        // None of the words is in the index: perhaps a typo of them is.
        std::vector<std::string> words;
        for (std::size_t i : question.ranking_words) words.push_back(question.words[i].token);
        const auto typo_sessions = [&](std::int64_t rows) {
            const std::vector<MessageCandidate> found =
                fuzzy_message_candidates(db, words, source, cwd_prefix, rows, clock);
            std::vector<models::SessionResult> ranked = sorted_sessions(found, words);
            name_found_words(ranked, found);
            return ranked;
        };
        // As for the full text: a long list only adds sessions after the
        // ones every shorter list starts with.
        std::vector<models::SessionResult> sessions = typo_sessions(RELEVANCE_ROWS);
        if (sessions.size() < wanted && 30 * limit > RELEVANCE_ROWS) {
            std::set<std::string> listed;
            for (const models::SessionResult& r : sessions) listed.insert(r.result_id);
            for (models::SessionResult& r : typo_sessions(30 * limit))
                if (!listed.contains(r.result_id)) sessions.push_back(std::move(r));
        }
        if (!sessions.empty() || question.ranking_words.size() == question.words.size()) {
            if (sessions.size() > wanted) sessions.resize(wanted);
            return sessions;
        }
        // Nor a typo of them: what the question's small words find is all
        // there is, as for a question of small words only.
        answer = answer_question(db, reader, read_question(tokens, StopWords::Rank), limit);
        if (answer.ranking.sessions.empty()) return {};
    }
    Ranking& ranking = answer.ranking;
    const Forms& forms = answer.forms;
    const std::string& fts_query = answer.fts_query;
    const std::size_t shown = std::min(wanted, ranking.sessions.size());
    add_snippets(reader, fts_query, forms, ranking, shown);
    std::vector<models::SessionResult> results;
    for (std::size_t i = 0; i < shown; ++i) results.push_back(std::move(ranking.sessions[i].result));
    return results;
}

}  // namespace wendlow::search
