// Keeping the word index current: the rows pending since the last update
// merged into their words' blocks, or a full build when that costs no more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/index_tables.hpp"
#include "store/message_words.hpp"
#include "store/message_words_block_lists.hpp"
#include "store/message_words_internal.hpp"

namespace wendlow::store {

namespace message_words_internal {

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

}  // namespace message_words_internal

using message_words_internal::full_build;
using message_words_internal::incremental_update;
using message_words_internal::MAX_SHIFT;
using message_words_internal::STATE_TABLE;
using message_words_internal::WORDS_SCHEMA_SQL;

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

}  // namespace wendlow::store
