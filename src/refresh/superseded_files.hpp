#pragma once
// A source whose session is one file named by its id may list that file in
// another form than before: Cursor's agent writes a chat as <id>.txt and
// <id>.jsonl side by side and the listing takes one of them; VS Code turns
// chatSessions/<id>.json into <id>.jsonl, and Copilot Chat's transcript of a
// chat gives way to its chatSessions file. The index would hold the chat
// twice, the file it no longer lists kept (it may still be there, so no
// prune takes it). Once a run has read such a source, the rows of an
// indexed file that is not listed, while a listed file bears its name, go.

#include <cstdint>
#include <string>
#include <vector>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the caller's open transaction: removes the records and messages of
// every indexed file of `source` that `listed` (the source's whole listing)
// does not hold and whose file stem a listed file has; returns how many
// files were removed. Throws sqlite::DatabaseError.
std::int64_t drop_superseded_session_files(store::ThreadStore& store, const std::string& source,
                                           const std::vector<std::string>& listed);

}  // namespace wendlow::refresh
