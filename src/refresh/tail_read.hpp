#pragma once
// One file of a source whose files only grow at the end (the JSONL
// transcripts): read on from where its last reading stopped when it only grew
// since, else read whole; either way where this reading stopped is saved
// with the file's record.

#include <cstdint>
#include <string>

#include "models/message_sink.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/file_indexer.hpp"
#include "refresh/reconcile.hpp"
#include "refresh/tail_check.hpp"
#include "sources/tail_reading.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Reads the changed file at `path` (fingerprint `read` and `identity` taken
// before reading) into `append`, which counts the records it is given in
// `appended`. With `force` the file is read whole. Throws whatever the
// reader, `append` or the store throws. With StoredRows::None no saved tail
// or stored row is looked for.
IndexFileResult read_resumably(store::ThreadStore& store, const std::string& source, const std::string& path,
                               const sources::ResumableReader& read_from, const models::MessageSink& append,
                               const std::int64_t& appended, Force force, const FileIdentity& identity,
                               const paths::FileFingerprint& read, StoredRows stored = StoredRows::Maybe);

}  // namespace wendlow::refresh
