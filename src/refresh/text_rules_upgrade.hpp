#pragma once
// An index made under older text rules (extract::TEXT_RULES_VERSION) holds
// text that the current rules would store differently: terminal escape codes,
// signatures, a reader's older rules. It is put right by itself: the first
// refresh after the upgrade marks the indexed files of the sources whose text
// changed (every file, for a change of the shared rules) to be read again
// and records the current version,
// in its own transaction, so the mark and the version are committed together
// or not at all. Each source's files are then read again when that source is
// next refreshed, whichever run that is.

#include <cstdint>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the caller's open transaction: when the index's text rules are older
// than the current ones, marks the files of the sources whose text changed
// since to be read again and records the current version. Returns the number of files marked (0 when
// the index is current). Throws sqlite::DatabaseError.
std::int64_t mark_files_for_new_text_rules(store::ThreadStore& store);

}  // namespace wendlow::refresh
