// One file of a refresh run, and the lists of files a run examines.
//
// Each file is examined inside the savepoint "refresh_file": its fingerprint
// (size, modification time in nanoseconds) is taken first, before anything is
// read, so a file that changes while it is read is recorded with the older
// fingerprint and read again next time. An unchanged file is skipped
// unopened. A changed one is read and matched with its stored rows
// (reconcile.hpp): rows that differ are written in place, records new to it
// are appended to the shared batch, and its new record is written. A file that fails
// to read is rolled back to the savepoint, so the index keeps what it held
// for it, and its records are cut from the batch. A large file does not
// wait for its end: its records are inserted inside its savepoint as they
// fill the batch, and a rollback takes them out again.

#include "refresh/file_indexer.hpp"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <typeinfo>

#include "models/message_sink.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/reconcile.hpp"
#include "refresh/tail_read.hpp"

namespace wendlow::refresh {

namespace {

// The name of an exception's type without its namespaces, for a failure
// whose message is empty.
std::string type_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void run_once(sqlite::Statement& statement) {
    statement.run();
    statement.reset();
}

void drop_after(std::vector<models::ThreadMessage>& batch, std::size_t length) {
    batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(length), batch.end());
}

}  // namespace

FileIndexer::FileIndexer(store::ThreadStore& store, std::size_t flush_at, FileChecks checks)
    : store_(store),
      flush_at_(flush_at),
      checks_(checks),
      open_(store.conn(), "SAVEPOINT refresh_file"),
      release_(store.conn(), "RELEASE refresh_file"),
      rollback_to_(store.conn(), "ROLLBACK TO refresh_file") {}

StoredRows FileIndexer::stored_rows(const std::string& source, const std::string& path) {
    if (!empty_at_start_) return StoredRows::Maybe;
    std::string key = source;
    key.push_back('\0');
    key += path;
    if (!examined_.insert(std::hash<std::string>{}(key)).second) rows_only_under_their_files_ = false;
    return rows_only_under_their_files_ ? StoredRows::None : StoredRows::Maybe;
}

void FileIndexer::roll_back() {
    run_once(rollback_to_);
    run_once(release_);
}

IndexFileResult FileIndexer::index(const std::string& source, const std::string& path,
                                   const sources::FileReader& reader,
                                   std::vector<models::ThreadMessage>& batch, Force force,
                                   const sources::ResumableReader& read_from) {
    // An unchanged file is told without a savepoint or an index lookup; the
    // others go the plain way below, which takes the fingerprint again.
    if (force == Force::No && checks_ == FileChecks::RecordsReadOnce) {
        paths::FileFingerprint fingerprint;
        try {
            fingerprint = folders_.of(path);
        } catch (const std::filesystem::filesystem_error&) {
            return {false, 0, std::nullopt};  // vanished since it was listed
        }
        if (known_file_is_current(known_, store_, source, path, fingerprint)) return {false, 0, std::nullopt};
        note_examined(known_, source, path);
    }
    const StoredRows stored = stored_rows(source, path);
    const std::size_t length = batch.size();
    // Once the file's first flush has inserted the records before it, they
    // stay in the batch only to be handed back should the file fail.
    bool flushed = false;
    std::int64_t inserted = 0;
    store::ThreadStore::FullTextMark mark;
    const BatchGrown grown = [&](std::vector<models::ThreadMessage>& records) {
        if (empty_at_start_ && records.back().path != path) rows_only_under_their_files_ = false;
        const std::size_t waiting = flushed ? records.size() - length : records.size();
        if (waiting < flush_at_) return;
        std::vector<models::ThreadMessage> chunk;
        chunk.reserve(waiting);
        if (!flushed) {
            // What a rollback must restore: the file's own deletions stay
            // counted, as they would without the flush.
            mark = store_.full_text_mark();
            chunk.insert(chunk.end(), records.begin(), records.begin() + static_cast<std::ptrdiff_t>(length));
            flushed = true;
        }
        chunk.insert(chunk.end(),
                     std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(length)),
                     std::make_move_iterator(records.end()));
        drop_after(records, length);
        inserted += store_.add_messages(chunk, store::Rebuild::No, store::Commit::No);
    };
    auto abandon = [&] {
        drop_after(batch, length);
        if (flushed) store_.restore_full_text_mark(mark);
    };
    run_once(open_);
    models::RecordErrorScope record_errors;
    try {
        IndexFileResult result =
            index_file(store_, source, path, reader, batch, force, grown, read_from, stored);
        result.record_errors = record_errors.take();
        run_once(release_);
        if (flushed) {
            batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(length));
            result.inserted = inserted;
        }
        return result;
    } catch (const sqlite::DatabaseError&) {
        abandon();
        // SQLite may already have rolled the whole transaction back (a full
        // disk, an I/O error); the savepoint is then gone, and the original
        // failure is the one to pass on.
        try {
            roll_back();
        } catch (const sqlite::DatabaseError&) {
        }
        throw;
    } catch (const std::bad_alloc&) {
        // The allocator's own wording ("std::bad_alloc") means nothing to a user.
        abandon();
        roll_back();
        return {false, 0, std::string("not enough memory to read the file")};
    } catch (const std::exception& error) {
        abandon();
        roll_back();
        std::string text = error.what();
        return {false, 0, text.empty() ? type_name(error) : text};
    } catch (...) {
        abandon();
        roll_back();
        return {false, 0, std::string("unknown error")};
    }
}

IndexFileResult index_file(store::ThreadStore& store, const std::string& source, const std::string& path,
                           const sources::FileReader& reader, std::vector<models::ThreadMessage>& batch,
                           Force force, const BatchGrown& grown, const sources::ResumableReader& read_from,
                           StoredRows stored) {
    paths::FileFingerprint fingerprint;
    try {
        fingerprint = paths::file_fingerprint(path);
    } catch (const std::filesystem::filesystem_error&) {
        return {false, 0, std::nullopt};  // vanished since it was listed
    }
    if (force == Force::No && stored == StoredRows::Maybe &&
        store.file_is_current(source, path, fingerprint.mtime_ns, fingerprint.size)) {
        return {false, 0, std::nullopt};
    }
    std::int64_t count = 0;
    const models::MessageSink append = [&](models::ThreadMessage&& message) {
        batch.push_back(std::move(message));
        ++count;
        if (grown) grown(batch);
        return true;
    };
    if (read_from) {
        if (const std::optional<FileIdentity> identity = file_identity(path)) {
            return read_resumably(store, source, path, read_from, append, count, force, *identity,
                                  fingerprint, stored);
        }
    }
    if (stored == StoredRows::Maybe) store.delete_file_tail(source, path);
    const ReconcileCounts counts = reconcile_file(
        store, source, path, [&](const models::MessageSink& sink) { reader(path, sink); }, append, stored);
    store.mark_file_indexed(source, path, fingerprint.mtime_ns, fingerprint.size, counts.records);
    IndexFileResult result{true, counts.records, std::nullopt};
    result.kept = counts.kept;
    return result;
}

IndexFileResult index_file_safely(store::ThreadStore& store, const std::string& source,
                                  const std::string& path, const sources::FileReader& reader,
                                  std::vector<models::ThreadMessage>& batch, Force force) {
    return FileIndexer(store, std::numeric_limits<std::size_t>::max(), FileChecks::LookupPerFile)
        .index(source, path, reader, batch, force);
}

std::vector<std::string> limited_paths(std::vector<std::string> paths, std::optional<std::int64_t> limit) {
    if (!limit) return paths;
    const auto size = static_cast<std::int64_t>(paths.size());
    const std::int64_t keep = *limit >= 0 ? std::min(*limit, size) : std::max<std::int64_t>(0, size + *limit);
    paths.resize(static_cast<std::size_t>(keep));
    return paths;
}

std::vector<std::string> filtered_paths(const std::vector<std::string>& paths, std::optional<double> days) {
    if (!days) return paths;
    const auto now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double cutoff = now - *days * 86400.0;
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        try {
            const auto fingerprint = paths::file_fingerprint(path);
            if (static_cast<double>(fingerprint.mtime_ns) / 1e9 >= cutoff) kept.push_back(path);
        } catch (const std::filesystem::filesystem_error&) {
            // cannot be examined: dropped
        }
    }
    return kept;
}

}  // namespace wendlow::refresh
