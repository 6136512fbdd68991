// How a run reads a JSONL transcript that changed.
//
// Tail read: the saved tail still matches the file's record, and the file is
// the same one (device and inode), larger, with the same bytes at both ends of
// what was read (tail_check.cpp). The stored rows of the settled lines stay
// untouched; the rows of a last line that was unfinished then are deleted,
// as that line is read again; the reader goes on from the saved offset, line
// number and state. The records it gives are those a whole reading gives for
// the same lines (tail_reading.hpp), so the index ends as a whole reading
// would leave it.
//
// Whole read: anything else, --force, a tail from another version or a
// state the reader cannot take back. The file's tail is deleted and it is
// read from the start, its records matched with its stored rows so that
// only what differs is written (reconcile.hpp).
//
// Either way the new tail is written inside the file's savepoint, so it is
// rolled back with the file's rows and commits with them.

#include "refresh/tail_read.hpp"

#include <stdexcept>

#include "refresh/reconcile.hpp"

namespace wendlow::refresh {

namespace {

void save_tail(store::ThreadStore& store, const std::string& source, const std::string& path,
               const sources::ReadResume& stopped, const FileIdentity& identity,
               const paths::FileFingerprint& read) {
    try {
        store.save_file_tail(source, path, tail_after_reading(path, stopped, identity, read));
    } catch (const models::ReadError&) {
        // No tail: the next change reads the file whole.
    }
}

}  // namespace

IndexFileResult read_resumably(store::ThreadStore& store, const std::string& source, const std::string& path,
                               const sources::ResumableReader& read_from, const models::MessageSink& append,
                               const std::int64_t& appended, Force force, const FileIdentity& identity,
                               const paths::FileFingerprint& read, StoredRows stored) {
    if (force == Force::No && stored == StoredRows::Maybe) {
        const std::optional<store::FileTail> tail = store.file_tail(source, path);
        if (tail && file_only_grew(path, *tail, identity, read)) {
            const sources::ReadResume from{static_cast<std::uint64_t>(tail->offset), tail->lines,
                                           tail->records, tail->reader_state};
            try {
                if (tail->message_count > tail->records)
                    store.delete_rows_after_line(source, path, tail->lines);
                const sources::ReadResume stopped = read_from(path, from, append);
                const std::int64_t count = tail->records + appended;
                store.mark_file_indexed(source, path, read.mtime_ns, read.size, count);
                save_tail(store, source, path, stopped, identity, read);
                IndexFileResult result{true, count, std::nullopt};
                result.kept = tail->records;
                return result;
            } catch (const std::invalid_argument&) {
                // A state this reader did not write, refused before anything
                // was read: read the file whole instead.
                if (appended != 0) throw;
            }
        }
    }
    if (stored == StoredRows::Maybe) store.delete_file_tail(source, path);
    sources::ReadResume stopped;
    const ReconcileCounts counts = reconcile_file(
        store, source, path,
        [&](const models::MessageSink& sink) { stopped = read_from(path, sources::ReadResume{}, sink); },
        append, stored);
    store.mark_file_indexed(source, path, read.mtime_ns, read.size, counts.records);
    save_tail(store, source, path, stopped, identity, read);
    IndexFileResult result{true, counts.records, std::nullopt};
    result.kept = counts.kept;
    return result;
}

}  // namespace wendlow::refresh
