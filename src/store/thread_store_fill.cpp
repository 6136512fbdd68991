// A fill of an index that holds no message.
//
// Every row the run writes would pass through the triggers of the word and
// term indexes (each insertion noted as pending, each replacement looked up
// by its key), about a third of the cost of the insertions themselves, only
// for the notes to be thrown away by the full builds at the run's end. The
// run drops them and marks both indexes incomplete, which makes the updates
// at its end build them afresh from every row, and which makes the readers
// of the index inside the run (the folders of its messages) read the rows
// themselves. The indexes of the messages' times, which nothing in a run
// reads, are dropped too and made once from the sorted rows. The word and
// term indexes' schemas bring them all back: each update runs them, and so
// does the end of the fill, whatever the run wrote.

#include "store/index_tables.hpp"
#include "store/message_words_internal.hpp"
#include "store/term_index_internal.hpp"
#include "store/thread_store.hpp"

namespace wendlow::store {

namespace {

constexpr const char* INDEX_TRIGGERS[] = {"message_words_after_insert",    "message_words_after_update",
                                          "term_index_before_replace",     "term_index_after_delete",
                                          "term_index_after_insert_below", "term_index_after_indexed_update"};

// The indexes of the messages' times, which nothing a run does reads: made
// once from the sorted rows at its end instead of row by row.
constexpr const char* SORTED_LATER[] = {"idx_messages_timestamp", "idx_messages_source_timestamp"};

}  // namespace

void ThreadStore::begin_fill_of_empty_index() {
    begin_write();
    for (const char* trigger : INDEX_TRIGGERS) conn_.exec(std::string("DROP TRIGGER IF EXISTS ") + trigger);
    for (const char* index : SORTED_LATER) conn_.exec(std::string("DROP INDEX IF EXISTS ") + index);
    for (const char* state : {message_words_internal::STATE_TABLE, term_index_internal::STATE_TABLE}) {
        if (table_exists(conn_, state)) set_state(conn_, state, "complete", 0);
    }
}

void ThreadStore::end_fill_of_empty_index() {
    begin_write();
    conn_.exec(message_words_internal::WORDS_SCHEMA_SQL);
    term_index_internal::with_schema(conn_);
}

}  // namespace wendlow::store
