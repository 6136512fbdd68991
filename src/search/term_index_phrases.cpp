// A query phrase's rows from the term index and FTS5; see the header for why.

#include "search/term_index_phrases.hpp"

#include <algorithm>
#include <limits>

namespace wendlow::search {

namespace {

// FTS5's own vocabulary in the connection's private temp schema: each term
// with its rows and instances, and each instance of a term.
void create_vocabulary_tables(sqlite::Database& db) {
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.wendlow_term_vocab USING fts5vocab(main, messages_fts, row);"
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.wendlow_term_instances "
        "USING fts5vocab(main, messages_fts, instance);");
}

// Ids are counted a window at a time when a union's rows are counted.
constexpr std::int64_t COUNT_WINDOW_IDS = 16384;

std::string quoted(const std::string& term) { return "\"" + term + "\""; }

}  // namespace

bool prefix_found(sqlite::Database& db, const std::string& prefix) {
    create_vocabulary_tables(db);
    // Every term with the prefix lies from it to it followed by 0xFF, a byte
    // no UTF-8 text holds; FTS5 reads the instances in term order.
    sqlite::Statement first(
        db, "SELECT 1 FROM temp.wendlow_term_instances WHERE term >= ?1 AND term <= ?2 LIMIT 1");
    first.bind(1, std::string_view(prefix)).bind(2, std::string_view(prefix + '\xff'));
    return first.step();
}

PhraseRows::~PhraseRows() = default;

std::optional<PhraseRows> PhraseRows::open(sqlite::Database& db, const QueryPhrase& phrase) {
    PhraseRows rows(db);
    if (!phrase.prefix) {
        // FTS5 reads a word with underscores as a phrase of the words between
        // them, which only its positions can match: such a word is read from
        // FTS5 as a rare term is.
        const bool one_token = phrase.text.find('_') == std::string::npos;
        if (const std::optional<std::int64_t> listed =
                one_token ? store::listed_term_rows(db, phrase.text) : std::nullopt) {
            rows.listed_.push_back(phrase.text);
            rows.most_member_hits_ = *listed;
        } else {
            sqlite::Statement read(
                db,
                "select rowid, term_index_count(messages_fts) from messages_fts where messages_fts match ?1");
            read.bind(1, std::string_view(phrase.text));
            while (read.step())
                rows.read_.push_back({read.integer(0), static_cast<std::uint32_t>(read.integer(1))});
            rows.most_member_hits_ = static_cast<std::int64_t>(rows.read_.size());
        }
        rows.some_term_ = phrase.text;
        rows.open_cursors();
        return rows;
    }
    if (phrase.text.empty() || phrase.text.find('_') != std::string::npos) return std::nullopt;

    // Every term that starts with the prefix lies from it (included) to the
    // prefix with its last letter raised (excluded), in FTS5's byte order as
    // in SQLite's.
    std::string end = phrase.text;
    end.back() = static_cast<char>(end.back() + 1);
    sqlite::Statement listed(
        db, "SELECT term, rows FROM term_index_terms WHERE term >= ?1 AND term < ?2 ORDER BY term");
    listed.bind(1, std::string_view(phrase.text)).bind(2, std::string_view(end));
    std::int64_t most_listed = 0;
    while (listed.step()) {
        rows.listed_.push_back(listed.text(0));
        if (listed.integer(1) > most_listed) {
            most_listed = listed.integer(1);
            rows.some_term_ = quoted(rows.listed_.back());
        }
    }
    rows.most_member_hits_ = most_listed;

    // The unlisted terms lie in the gaps between the listed ones, each gap
    // given by its least and greatest possible term. FTS5 reads an upper
    // bound as "at most" and counts the term at the bound before SQLite
    // drops it, which for a listed term is the cost this avoids: so the bound
    // is the greatest possible term below it. No token holds a control
    // character or the byte 0xFF (not in UTF-8), so above a listed term L
    // the least is L + "\x01", and below it the greatest is L with its last
    // byte lowered, then "\xFF"; the greatest term with the prefix is the
    // prefix and "\xFF".
    create_vocabulary_tables(db);
    std::vector<std::pair<std::string, std::string>> gaps;
    std::string low = phrase.text;
    for (const std::string& term : rows.listed_) {
        if (low < term) {
            std::string below = term;
            below.back() = static_cast<char>(below.back() - 1);
            gaps.emplace_back(low, below + '\xff');
        }
        low = term + '\x01';
    }
    gaps.emplace_back(low, phrase.text + '\xff');
    sqlite::Statement vocabulary(
        db, "SELECT term, doc, cnt FROM temp.wendlow_term_vocab WHERE term >= ?1 AND term <= ?2");
    std::int64_t instances = 0;
    std::vector<std::pair<std::string, std::string>> gaps_with_terms;
    for (const auto& [from, to] : gaps) {
        vocabulary.reset();
        vocabulary.bind(1, std::string_view(from)).bind(2, std::string_view(to));
        bool any = false;
        while (vocabulary.step()) {
            any = true;
            instances += vocabulary.integer(2);
            if (instances > UNLISTED_PREFIX_INSTANCES) return std::nullopt;
            if (vocabulary.integer(1) > rows.most_member_hits_) {
                rows.most_member_hits_ = vocabulary.integer(1);
                if (most_listed == 0) rows.some_term_ = quoted(vocabulary.text(0));
            }
        }
        if (any) gaps_with_terms.emplace_back(from, to);
    }
    std::vector<std::int64_t> docs;
    docs.reserve(static_cast<std::size_t>(instances));
    sqlite::Statement each_instance(
        db, "SELECT doc FROM temp.wendlow_term_instances WHERE term >= ?1 AND term <= ?2");
    for (const auto& [from, to] : gaps_with_terms) {
        each_instance.reset();
        each_instance.bind(1, std::string_view(from)).bind(2, std::string_view(to));
        while (each_instance.step()) docs.push_back(each_instance.integer(0));
    }
    // One entry per instance: a row's count is how often its id comes.
    std::sort(docs.begin(), docs.end());
    for (std::int64_t doc : docs) {
        if (!rows.read_.empty() && rows.read_.back().id == doc) {
            rows.read_.back().count += 1;
        } else {
            rows.read_.push_back({doc, 1});
        }
    }
    rows.open_cursors();
    return rows;
}

void PhraseRows::open_cursors() {
    cursors_.clear();
    for (const std::string& term : listed_)
        cursors_.push_back(std::make_unique<store::TermRowCursor>(*db_, term));
    next_read_ = 0;
}

std::int64_t PhraseRows::hits(std::int64_t rows) {
    if (cursors_.empty()) return static_cast<std::int64_t>(read_.size());
    if (cursors_.size() == 1 && read_.empty()) return most_member_hits_;
    // From half the rows on, bm25's idf is at its floor whatever the count,
    // as it is for the union of terms when one term reaches it. The test is
    // bm25's own: idf = log((N - n + 0.5) / (n + 0.5)) is not positive.
    const auto n = static_cast<double>(most_member_hits_);
    if ((static_cast<double>(rows) - n + 0.5) / (n + 0.5) <= 1.0) return most_member_hits_;

    std::vector<std::uint32_t> window(static_cast<std::size_t>(COUNT_WINDOW_IDS));
    std::int64_t count = 0;
    std::int64_t first = 0;
    while (peek_id(first)) {
        const std::int64_t last = first > std::numeric_limits<std::int64_t>::max() - (COUNT_WINDOW_IDS - 1)
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : first + COUNT_WINDOW_IDS - 1;
        const auto width = static_cast<std::size_t>(last - first) + 1;
        std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(width), 0u);
        take_counts(first, last, window.data());
        count += std::count_if(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(width),
                               [](std::uint32_t c) { return c != 0; });
        if (last == std::numeric_limits<std::int64_t>::max()) break;
    }
    open_cursors();
    return count;
}

bool PhraseRows::peek_id(std::int64_t& id) {
    bool found = false;
    for (const auto& cursor : cursors_) {
        store::TermRow row;
        if (cursor->peek(row) && (!found || row.id < id)) {
            id = row.id;
            found = true;
        }
    }
    if (next_read_ < read_.size() && (!found || read_[next_read_].id < id)) {
        id = read_[next_read_].id;
        found = true;
    }
    return found;
}

void PhraseRows::take_counts(std::int64_t first_id, std::int64_t last_id, std::uint32_t* counts) {
    for (const auto& cursor : cursors_) cursor->take_counts(first_id, last_id, counts);
    for (; next_read_ < read_.size() && read_[next_read_].id <= last_id; ++next_read_) {
        if (read_[next_read_].id >= first_id)
            counts[read_[next_read_].id - first_id] += read_[next_read_].count;
    }
}

void PhraseRows::seek(std::int64_t id) {
    for (const auto& cursor : cursors_) cursor->seek(id);
    const auto from = read_.begin() + static_cast<std::ptrdiff_t>(next_read_);
    next_read_ = static_cast<std::size_t>(
        std::lower_bound(from, read_.end(), id,
                         [](const store::TermRow& r, std::int64_t v) { return r.id < v; }) -
        read_.begin());
}

}  // namespace wendlow::search
