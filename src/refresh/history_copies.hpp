#pragma once
// Claude Code's prompt history holds the prompts its sessions' transcripts
// hold too. Its reader gives only the prompts of sessions without a
// transcript on disk, but the index keeps what it read of a transcript that
// Claude Code has since removed, until `refresh --prune`: so the history's
// copies of a session the index still holds from its transcript go, and a
// prune that removes transcripts has the history read whole at the next
// refresh, so that their prompts come back from it. Each prompt is in the
// index once.

#include <cstdint>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the caller's open transaction: removes the rows read from a Claude
// Code history whose session the index holds from a transcript file;
// returns how many. Throws sqlite::DatabaseError.
std::int64_t drop_history_copies_of_indexed_sessions(store::ThreadStore& store);

// After a prune removed Claude Code transcripts: each indexed history is
// read whole by the next refresh. Throws sqlite::DatabaseError.
void read_histories_again(store::ThreadStore& store);

}  // namespace wendlow::refresh
