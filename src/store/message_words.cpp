// The word index: building it, keeping it current, and reading the candidate
// rows of a typo-tolerant query from it. See the header for the tables.

#include "store/message_words.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "store/term_index.hpp"
#include "store/index_tables.hpp"
#include "store/varints.hpp"
#include "unicode/unicode.hpp"
#include "unicode/words.hpp"

namespace wendlow::store {

namespace {

constexpr const char* STATE_TABLE = "message_words_state";

constexpr int MAX_SHIFT = 30;
// The word lists are stored in chunks of about this many bytes.
constexpr std::size_t WORD_LIST_CHUNK = 1 << 20;
// A token found in more words than this is taken to match every block: reading
// that many lists costs more than scanning the rows it would spare.
constexpr std::size_t MAX_WORDS_PER_TOKEN = 2000;

constexpr const char* WORDS_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS message_words (
    word TEXT PRIMARY KEY,
    blocks BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS message_word_lists (
    chunk INTEGER PRIMARY KEY,
    words TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS message_words_pending (
    id INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS message_words_state (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS message_words_after_insert AFTER INSERT ON messages BEGIN
    INSERT OR IGNORE INTO message_words_pending (id) VALUES (new.id);
END;
CREATE TRIGGER IF NOT EXISTS message_words_after_update AFTER UPDATE OF id, title, cwd, text ON messages BEGIN
    INSERT OR IGNORE INTO message_words_pending (id) VALUES (new.id);
END;
CREATE INDEX IF NOT EXISTS idx_messages_timestamp ON messages (timestamp);
)sql";

std::string encode_blocks(const std::vector<std::uint32_t>& blocks) {
    std::string out;
    out.reserve(blocks.size() + 4);
    std::uint32_t previous = 0;
    for (std::uint32_t block : blocks) {
        append_varint(out, block - previous);
        previous = block;
    }
    return out;
}

template <typename Visit>
void decode_blocks(std::string_view bytes, Visit visit) {
    std::uint32_t block = 0;
    for_each_varint(bytes, [&](std::uint64_t delta) {
        block += static_cast<std::uint32_t>(delta);
        visit(block);
    });
}

std::uint64_t word_hash(std::string_view word) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
}

// A word's ascending blocks while the index is built. A large index holds
// tens of megabytes of these, and a common word is in nearly every block, so
// they are kept as varints of (number << 1 | kind): kind 0 a block that many
// past the previous one, kind 1 that many more blocks right after the previous
// one. Up to 8 bytes stay inside the entry, which is all most words need; beyond
// that they go to the heap, grown by a quarter at a time rather than doubled as
// std::string does, which would leave a third of it unused.
class BlockList {
public:
    BlockList() = default;
    BlockList(BlockList&& other) noexcept
        : size_(other.size_), capacity_(other.capacity_), last_(other.last_), run_(other.run_) {
        if (on_heap()) {
            heap_ = other.heap_;
        } else {
            std::memcpy(inline_, other.inline_, INLINE_BYTES);
        }
        other.size_ = 0;
        other.capacity_ = INLINE_BYTES;
    }
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    BlockList& operator=(BlockList&&) = delete;
    ~BlockList() {
        if (on_heap()) delete[] heap_;
    }

    // Adds a block not below any added before; a repeat of the last is ignored.
    void add(std::uint32_t block) {
        if (size_ > 0 && block == last_) return;
        if (size_ > 0 && block == last_ + 1) {
            ++run_;
        } else {
            flush_run();
            append(static_cast<std::uint64_t>(size_ > 0 ? block - last_ : block) << 1);
        }
        last_ = block;
    }

    // Calls `visit` with each block, in ascending order.
    template <typename Visit>
    void for_each(Visit visit) const {
        std::uint32_t block = 0;
        for_each_varint(std::string_view(on_heap() ? heap_ : inline_, size_), [&](std::uint64_t value) {
            const auto number = static_cast<std::uint32_t>(value >> 1);
            if (value & 1) {
                for (std::uint32_t i = 0; i < number; ++i) visit(++block);
            } else {
                block += number;
                visit(block);
            }
        });
        for (std::uint32_t i = 0; i < run_; ++i) visit(++block);
    }

    // The blocks as they are stored.
    std::string stored() const {
        std::vector<std::uint32_t> blocks;
        for_each([&](std::uint32_t block) { blocks.push_back(block); });
        return encode_blocks(blocks);
    }

private:
    static constexpr std::uint32_t INLINE_BYTES = 8;

    bool on_heap() const { return capacity_ > INLINE_BYTES; }

    void flush_run() {
        if (run_ == 0) return;
        append(static_cast<std::uint64_t>(run_) << 1 | 1);
        run_ = 0;
    }

    void append(std::uint64_t value) {
        char bytes[10];
        const auto count = static_cast<std::uint32_t>(put_varint(value, bytes));
        if (size_ + count > capacity_) grow(size_ + count);
        std::memcpy((on_heap() ? heap_ : inline_) + size_, bytes, count);
        size_ += count;
    }

    void grow(std::uint32_t needed) {
        const std::uint32_t capacity = std::max(needed, capacity_ + capacity_ / 4 + 8);
        char* bigger = new char[capacity];
        std::memcpy(bigger, on_heap() ? heap_ : inline_, size_);
        if (on_heap()) delete[] heap_;
        heap_ = bigger;
        capacity_ = capacity;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = INLINE_BYTES;
    std::uint32_t last_ = 0;  // the last block added
    std::uint32_t run_ = 0;   // blocks right after the last written, not yet written
    union {
        char inline_[INLINE_BYTES];
        char* heap_;
    };
};

// Word -> ascending block numbers, in one flat open-addressing table: the
// build looks a word up once per block it occurs in, tens of millions of times
// over a large index, and a node-based map spends most of that in cache misses.
// A large index has millions of distinct words, most of them in a block or
// two, so an entry is kept small: the word's bytes live in a shared arena, and
// its blocks in a compact list that for most words fits inside the entry.
class WordBlocks {
public:
    struct Entry {
        const char* word;
        std::uint32_t length;
        BlockList blocks;

        std::string_view text() const { return {word, length}; }
    };

    WordBlocks() : slots_(1u << 16, 0) {}

    // Adds `block` to the blocks of `word` (whose word_hash is `hash`), the
    // word itself when new. Blocks come in ascending order for each word.
    void add(std::string_view word, std::uint64_t hash, std::uint32_t block) {
        find(word, hash).blocks.add(block);
    }

    // The entries in ascending word order.
    std::vector<const Entry*> sorted() const {
        std::vector<const Entry*> out;
        out.reserve(entries_.size());
        for (const Entry& entry : entries_) out.push_back(&entry);
        std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->text() < b->text(); });
        return out;
    }

private:
    // Arena chunks are never moved, so entries point into them.
    static constexpr std::size_t ARENA_CHUNK = 1 << 20;

    Entry& find(std::string_view word, std::uint64_t hash) {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) {
            const std::uint64_t packed = slots_[slot];
            if (static_cast<std::uint32_t>(packed >> 32) == tag) {
                Entry& entry = entries_[static_cast<std::uint32_t>(packed) - 1];
                if (entry.text() == word) return entry;
            }
            slot = (slot + 1) & mask;
        }
        entries_.push_back({keep(word), static_cast<std::uint32_t>(word.size()), {}});
        slots_[slot] = (static_cast<std::uint64_t>(tag) << 32) | entries_.size();
        if (entries_.size() * 2 > slots_.size()) grow();
        return entries_.back();
    }

    const char* keep(std::string_view word) {
        if (word.size() > ARENA_CHUNK / 4) {
            long_words_.push_back(std::make_unique<char[]>(word.size()));
            std::copy(word.begin(), word.end(), long_words_.back().get());
            return long_words_.back().get();
        }
        if (arena_.empty() || arena_used_ + word.size() > ARENA_CHUNK) {
            arena_.push_back(std::make_unique<char[]>(ARENA_CHUNK));
            arena_used_ = 0;
        }
        char* at = arena_.back().get() + arena_used_;
        std::copy(word.begin(), word.end(), at);
        arena_used_ += word.size();
        return at;
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = word_hash(entries_[i].text());
            std::size_t slot = hash & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = (static_cast<std::uint64_t>(hash >> 32) << 32) | (i + 1);
        }
    }

    std::deque<Entry> entries_;  // grows without moving what it holds
    std::vector<std::unique_ptr<char[]>> arena_;
    std::size_t arena_used_ = 0;  // bytes used in the last arena chunk
    std::vector<std::unique_ptr<char[]>> long_words_;
    std::vector<std::uint64_t> slots_;  // hash tag << 32 | entry index + 1; 0 when free
};

bool is_word_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Collects the distinct words of rows given in ascending id order, block by
// block. Words are first gathered per block in a small table that stays in
// the cache, so the large table of the whole vocabulary is consulted once per
// distinct word of a block rather than once per word of a row.
class WordCollector {
public:
    // With `terms`, the term index is built in the same pass: every column is
    // handed to it, an ASCII one as the words this scan finds anyway.
    WordCollector(WordBlocks& words, int shift, TermIndexBuilder* terms = nullptr)
        : words_(words), shift_(shift), terms_(terms), slots_(1u << 12, 0) {}

    void add_row(std::int64_t id, std::string_view title, std::string_view cwd, std::string_view text) {
        const auto block = static_cast<std::uint32_t>(id >> shift_);
        if (block != block_) {
            flush();
            block_ = block;
        }
        if (unicode::is_ascii(title) && unicode::is_ascii(cwd) && unicode::is_ascii(text)) {
            // Lower-casing ASCII is per byte and the joining spaces end words,
            // so each field's words can be taken on their own.
            add_ascii_words(title);
            add_ascii_words(cwd);
            add_ascii_words(text);
            return;
        }
        const std::string lowered = unicode::lower_text(unicode::matching_text(title, cwd, text));
        for (std::string_view word : unicode::text_words(lowered)) add_word(word);
        if (terms_ != nullptr) {
            terms_->add_column(title);
            terms_->add_column(cwd);
            terms_->add_column(text);
        }
    }

    // Hands the words of the last block to the vocabulary.
    void flush() {
        for (const Local& local : locals_) {
            const std::string_view word(arena_.data() + local.offset, local.length);
            words_.add(word, local.hash, block_);
        }
        locals_.clear();
        arena_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

private:
    struct Local {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };

    void add_ascii_words(std::string_view field) {
        char buffer[256];
        std::size_t i = 0;
        while (i < field.size()) {
            const char c = field[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (!is_word_byte(static_cast<unsigned char>(lower))) {
                ++i;
                continue;
            }
            std::string long_word;
            std::size_t length = 0;
            while (i < field.size()) {
                char d = field[i];
                if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
                if (!is_word_byte(static_cast<unsigned char>(d))) break;
                if (length < sizeof buffer) {
                    buffer[length] = d;
                } else {
                    if (long_word.empty()) long_word.assign(buffer, sizeof buffer);
                    long_word.push_back(d);
                }
                ++length;
                ++i;
            }
            const std::string_view word = long_word.empty() ? std::string_view(buffer, length) : std::string_view(long_word);
            add_word(word);
            if (terms_ != nullptr) terms_->add_ascii_word(word);
        }
    }

    void add_word(std::string_view word) {
        const std::uint64_t hash = word_hash(word);
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) {
            const Local& local = locals_[slots_[slot] - 1];
            if (local.hash == hash && std::string_view(arena_.data() + local.offset, local.length) == word)
                return;
            slot = (slot + 1) & mask;
        }
        locals_.push_back(
            {hash, static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(word.size())});
        arena_.append(word);
        slots_[slot] = static_cast<std::uint32_t>(locals_.size());
        if (locals_.size() * 2 > slots_.size()) grow();
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < locals_.size(); ++i) {
            std::size_t slot = locals_[i].hash & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    WordBlocks& words_;
    int shift_;
    TermIndexBuilder* terms_;
    std::uint32_t block_ = 0;
    std::vector<Local> locals_;
    std::string arena_;
    std::vector<std::uint32_t> slots_;  // index + 1 into locals_, 0 when free
};

// Writes words, given in ascending order, as the chunks of message_word_lists.
class WordListWriter {
public:
    explicit WordListWriter(sqlite::Database& db) : insert_(db, "INSERT INTO message_word_lists (words) VALUES (?1)") {}

    void add(std::string_view word) {
        if (!chunk_.empty()) chunk_.push_back('\n');
        chunk_.append(word);
        if (chunk_.size() >= WORD_LIST_CHUNK) flush();
    }

    void flush() {
        if (chunk_.empty()) return;
        insert_.bind(1, std::string_view(chunk_)).run();
        insert_.reset();
        chunk_.clear();
    }

private:
    sqlite::Statement insert_;
    std::string chunk_;
};

void store_word_list(sqlite::Database& db, std::vector<std::string_view>& new_words) {
    std::sort(new_words.begin(), new_words.end());
    WordListWriter list(db);
    for (std::string_view word : new_words) list.add(word);
    list.flush();
}

// Reads rows selected as (id, title, cwd, text) in ascending id order, and
// with `terms` also (source, role) after them.
void read_rows_into(sqlite::Statement& rows, WordBlocks& words, int shift, TermIndexBuilder* terms = nullptr) {
    WordCollector collector(words, shift, terms);
    while (rows.step()) {
        if (terms != nullptr) {
            terms->begin_row(rows.integer(0));
            terms->set_row_group(rows.text_view(4), rows.text_view(2));
        }
        collector.add_row(rows.integer(0), rows.text_view(1), rows.text_view(2), rows.text_view(3));
        if (terms != nullptr) {
            terms->add_column(rows.text_view(4));
            terms->add_column(rows.text_view(5));
            terms->end_row();
        }
    }
    collector.flush();
}

void full_build(sqlite::Database& db, int shift) {
    db.exec("DELETE FROM message_words; DELETE FROM message_word_lists; DELETE FROM message_words_pending;");
    WordBlocks words;
    // A first fill needs both indexes built afresh: one read and one scan of
    // every row serve both, which spares the term index most of its cost.
    std::optional<TermIndexBuilder> terms;
    if (term_index_needs_full_build(db)) terms.emplace(db);
    {
        sqlite::Statement rows(db, terms ? "SELECT id, title, cwd, text, source, role FROM messages ORDER BY id"
                                         : "SELECT id, title, cwd, text FROM messages ORDER BY id");
        read_rows_into(rows, words, shift, terms ? &*terms : nullptr);
    }
    if (terms) terms->finish();
    sqlite::Statement insert(db, "INSERT INTO message_words (word, blocks) VALUES (?1, ?2)");
    WordListWriter list(db);
    for (const WordBlocks::Entry* entry : words.sorted()) {
        insert.bind(1, entry->text()).bind_blob(2, entry->blocks.stored()).run();
        insert.reset();
        list.add(entry->text());
    }
    list.flush();
    set_state(db, STATE_TABLE, "shift", shift);
    set_state(db, STATE_TABLE, "complete", 1);
}

void incremental_update(sqlite::Database& db, int shift) {
    WordBlocks words;
    {
        // CROSS JOIN keeps the pending rows as the outer loop: ordered by
        // messages.id, the planner would rather walk every message to skip a
        // sort, which costs a whole-table read for a handful of new rows.
        sqlite::Statement rows(
            db,
            "SELECT messages.id, messages.title, messages.cwd, messages.text FROM "
            "message_words_pending CROSS JOIN messages ON messages.id = message_words_pending.id "
            "ORDER BY message_words_pending.id");
        read_rows_into(rows, words, shift);
    }
    sqlite::Statement existing(db, "SELECT blocks FROM message_words WHERE word = ?1");
    sqlite::Statement write(db, "INSERT OR REPLACE INTO message_words (word, blocks) VALUES (?1, ?2)");
    std::vector<std::string_view> new_words;
    for (const WordBlocks::Entry* entry : words.sorted()) {
        const std::string_view word = entry->text();
        std::vector<std::uint32_t> added;
        entry->blocks.for_each([&](std::uint32_t block) { added.push_back(block); });
        std::vector<std::uint32_t> merged;
        existing.bind(1, word);
        if (existing.step()) {
            decode_blocks(existing.blob_view(0), [&](std::uint32_t block) { merged.push_back(block); });
            const std::size_t old_size = merged.size();
            merged.insert(merged.end(), added.begin(), added.end());
            std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(old_size),
                               merged.end());
            merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        } else {
            merged = added;
            new_words.push_back(word);
        }
        existing.reset();
        write.bind(1, word).bind_blob(2, encode_blocks(merged)).run();
        write.reset();
    }
    store_word_list(db, new_words);
    db.exec("DELETE FROM message_words_pending");
}

}  // namespace

void rebuild_message_words(sqlite::Database& db, std::optional<int> shift) {
    db.exec(WORDS_SCHEMA_SQL);
    full_build(db, shift.value_or(WORD_BLOCK_SHIFT));
}

void update_message_words(sqlite::Database& db) {
    db.exec(WORDS_SCHEMA_SQL);
    const bool complete = state_value(db, STATE_TABLE, "complete").value_or(0) == 1;
    const std::int64_t stored_shift = state_value(db, STATE_TABLE, "shift").value_or(-1);
    // An index built with larger blocks, as earlier versions built it, is
    // built again once: its typo searches read far more rows than they need.
    if (!complete || stored_shift < 0 || stored_shift > MAX_SHIFT || stored_shift > WORD_BLOCK_SHIFT) {
        full_build(db, WORD_BLOCK_SHIFT);
        return;
    }
    const int shift = static_cast<int>(stored_shift);
    const std::int64_t pending = single_integer(db, "SELECT count(*) FROM message_words_pending");
    const std::int64_t rows = single_integer(db, "SELECT coalesce(max(id), 0) FROM messages");
    // An empty table drops what deleted rows left behind. Past half the table
    // a fresh build costs about as much as the merge, and drops it too.
    if (rows == 0 || pending * 2 > rows) {
        full_build(db, shift);
    } else if (pending > 0) {
        incremental_update(db, shift);
    }
}

bool FuzzyRowFilter::contains(std::int64_t id) const {
    if (every_block || std::binary_search(blocks.begin(), blocks.end(), id >> shift)) return true;
    return std::binary_search(pending.begin(), pending.end(), id);
}

bool has_timestamp_index(sqlite::Database& db) {
    sqlite::Statement query(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_messages_timestamp'");
    return query.step();
}

std::optional<FuzzyRowFilter> fuzzy_row_filter(sqlite::Database& db, const std::vector<std::string>& tokens) {
    if (!table_exists(db, "message_words_state") || !table_exists(db, "message_words") ||
        !table_exists(db, "message_word_lists") || !table_exists(db, "message_words_pending")) {
        return std::nullopt;
    }
    if (state_value(db, STATE_TABLE, "complete").value_or(0) != 1) return std::nullopt;
    const auto shift = state_value(db, STATE_TABLE, "shift");
    if (!shift || *shift < 0 || *shift > MAX_SHIFT) return std::nullopt;

    // Distinct tokens with how often each occurs in the query, and the words
    // of the vocabulary each one may match.
    struct TokenWords {
        std::string_view token;
        int occurrences = 0;
        std::vector<std::string> words;
        bool everywhere = false;
    };
    std::vector<TokenWords> distinct;
    // A map, not a search of the list per token: a long query has many.
    std::unordered_map<std::string_view, std::size_t> token_at;
    for (const std::string& token : tokens) {
        const auto [it, fresh] = token_at.try_emplace(token, distinct.size());
        if (fresh) distinct.push_back({token, 0, {}, false});
        ++distinct[it->second].occurrences;
    }
    auto note = [](TokenWords& t, std::string_view word) {
        if (t.everywhere) return;
        t.words.emplace_back(word);
        t.everywhere = t.words.size() > MAX_WORDS_PER_TOKEN;
    };
    {
        sqlite::Statement read(db, "SELECT words FROM message_word_lists ORDER BY chunk");
        while (read.step()) {
            const std::string_view list = read.text_view(0);
            for (TokenWords& t : distinct) {
                // Words containing the token: every place the token occurs,
                // widened to the word around it; a word is noted once.
                std::size_t last_word_start = std::string_view::npos;
                for (std::size_t at = list.find(t.token); at != std::string_view::npos && !t.everywhere;
                     at = list.find(t.token, at + 1)) {
                    const std::size_t start = at == 0 ? 0 : list.rfind('\n', at - 1) + 1;
                    if (start == last_word_start) continue;
                    last_word_start = start;
                    const std::size_t end = std::min(list.find('\n', at), list.size());
                    note(t, list.substr(start, end - start));
                }
            }
            // Typos of a token: words with its first character (the substring
            // matches are skipped, they are noted already).
            std::size_t start = 0;
            while (start < list.size()) {
                const std::size_t end = std::min(list.find('\n', start), list.size());
                const std::string_view word = list.substr(start, end - start);
                start = end + 1;
                for (TokenWords& t : distinct) {
                    if (t.everywhere || word.empty() || word[0] != t.token[0]) continue;
                    if (word.find(t.token) == std::string_view::npos &&
                        unicode::fuzzy_word_match(t.token, word)) {
                        note(t, word);
                    }
                }
            }
        }
    }

    FuzzyRowFilter filter;
    filter.shift = static_cast<int>(*shift);
    // Per block, how many tokens (repeats counted) may match one of its rows:
    // a token whose words are everywhere counts in every block; the others in
    // the blocks their words list, gathered as (block, occurrences) and summed.
    int everywhere = 0;
    std::vector<std::pair<std::int64_t, int>> listed;
    sqlite::Statement postings(db, "SELECT blocks FROM message_words WHERE word = ?1");
    for (const TokenWords& t : distinct) {
        if (t.everywhere) {
            everywhere += t.occurrences;
            continue;
        }
        std::vector<std::int64_t> seen;
        for (const std::string& word : t.words) {
            postings.bind(1, word);
            if (postings.step()) {
                decode_blocks(postings.blob_view(0), [&](std::uint32_t block) { seen.push_back(block); });
            }
            postings.reset();
        }
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (std::int64_t block : seen) listed.emplace_back(block, t.occurrences);
    }
    std::sort(listed.begin(), listed.end());
    const auto token_count = static_cast<int>(std::max<std::size_t>(tokens.size(), 1));
    // A row is kept when matched / tokens >= 0.5, that is 2 x matched >= tokens.
    filter.every_block = everywhere > 0 && 2 * everywhere >= token_count;
    for (std::size_t at = 0; !filter.every_block && at < listed.size();) {
        int count = everywhere;
        const std::int64_t block = listed[at].first;
        for (; at < listed.size() && listed[at].first == block; ++at) count += listed[at].second;
        if (2 * count >= token_count) filter.blocks.push_back(block);
    }
    filter.block_count = static_cast<std::int64_t>(filter.blocks.size());
    // Block numbers are 32 bits: a row past them has none that can be trusted
    // and is read as a row not yet indexed.
    sqlite::Statement beyond(db, "SELECT id FROM messages WHERE id > ?1 ORDER BY id");
    beyond.bind(1, static_cast<std::int64_t>((static_cast<std::uint64_t>(UINT32_MAX) + 1) << filter.shift) - 1);
    while (beyond.step()) filter.pending.push_back(beyond.integer(0));
    sqlite::Statement pending(db, "SELECT id FROM message_words_pending ORDER BY id");
    while (pending.step()) filter.pending.push_back(pending.integer(0));
    std::sort(filter.pending.begin(), filter.pending.end());
    filter.pending.erase(std::unique(filter.pending.begin(), filter.pending.end()), filter.pending.end());
    return filter;
}

}  // namespace wendlow::store
