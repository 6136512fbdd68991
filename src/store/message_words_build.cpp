// The full build of the word index: every row read once in id order (the term
// index built in the same pass when it needs a full build too), then every
// word's blocks and the word lists written.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_tables.hpp"
#include "store/message_words.hpp"
#include "store/message_words_block_lists.hpp"
#include "store/message_words_internal.hpp"
#include "store/term_index.hpp"

namespace wendlow::store {

namespace message_words_internal {

namespace {

// The word lists are stored in chunks of about this many bytes.
constexpr std::size_t WORD_LIST_CHUNK = 1 << 20;

// Writes words, given in ascending order, as the chunks of message_word_lists.
class WordListWriter {
public:
    explicit WordListWriter(sqlite::Database& db)
        : insert_(db, "INSERT INTO message_word_lists (words) VALUES (?1)") {}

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

}  // namespace

void store_word_list(sqlite::Database& db, std::vector<std::string_view>& new_words) {
    std::sort(new_words.begin(), new_words.end());
    WordListWriter list(db);
    for (std::string_view word : new_words) list.add(word);
    list.flush();
}

void full_build(sqlite::Database& db, int shift) {
    db.exec("DELETE FROM message_words; DELETE FROM message_word_lists; DELETE FROM message_words_pending;");
    WordBlocks words;
    // A first fill needs both indexes built afresh: one read and one scan of
    // every row serve both, which spares the term index most of its cost.
    std::optional<TermIndexBuilder> terms;
    if (term_index_needs_full_build(db)) terms.emplace(db);
    {
        sqlite::Statement rows(db, terms
                                       ? "SELECT id, title, cwd, text, source, role FROM messages ORDER BY id"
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

}  // namespace message_words_internal

using message_words_internal::full_build;
using message_words_internal::WORDS_SCHEMA_SQL;

void rebuild_message_words(sqlite::Database& db, std::optional<int> shift) {
    db.exec(WORDS_SCHEMA_SQL);
    full_build(db, shift.value_or(WORD_BLOCK_SHIFT));
}

}  // namespace wendlow::store
