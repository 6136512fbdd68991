// The refresh run: one run over the selected sources, inside one transaction.
//
// A run is one transaction, begun before the first file's savepoint so that
// releasing a savepoint never commits anything by itself. Files are examined
// one by one (file_indexer.cpp). Between files the batch is inserted once it
// holds FLUSH_THRESHOLD records. A file that alone fills it (a Cursor or
// OpenCode database holds tens of thousands of messages) has its records
// inserted inside its savepoint as they come, so memory stays bounded; a
// failed file is rolled back with them, and only the records of files that
// stayed are counted as added. The full-text index
// follows the run's changes row by row, inside the file's savepoint for the
// old rows and with each flush for the new ones, so a run that changes a few
// files pays for those files only. A run that changes a large share of the
// index (the first one above all) leaves it stale instead and rebuilds it
// once after the last file. Then the run commits: other connections see all
// of it at once or nothing.
//
// A run asked to prune removes, before that end, what the index holds of
// files that are gone, with the same upkeep as a changed file.

#include "refresh/pipeline.hpp"

#include <set>

#include "paths/file_fingerprint.hpp"
#include "paths/private_temp_folder.hpp"
#include "refresh/database_ticks.hpp"
#include "refresh/file_indexer.hpp"
#include "refresh/folder_parents.hpp"
#include "refresh/history_copies.hpp"
#include "refresh/index_upkeep.hpp"
#include "refresh/moved_rollouts.hpp"
#include "refresh/moved_stores.hpp"
#include "refresh/read_ahead.hpp"
#include "refresh/reset_index.hpp"
#include "refresh/superseded_files.hpp"
#include "refresh/text_rules_upgrade.hpp"
#include "sources/catalogue.hpp"
#include "sources/jsonl_adapters.hpp"
#include "store/term_index_groups.hpp"

namespace wendlow::refresh {

namespace {

bool has_file_records(store::ThreadStore& store) {
    sqlite::Statement query(store.conn(), "SELECT EXISTS (SELECT 1 FROM indexed_files)");
    return query.step() && query.integer(0) != 0;
}

bool has_file_tails(store::ThreadStore& store) {
    if (!store.has_file_tails()) return false;
    sqlite::Statement query(store.conn(), "SELECT EXISTS (SELECT 1 FROM indexed_file_tails)");
    return query.step() && query.integer(0) != 0;
}

class Run {
public:
    Run(store::ThreadStore& store, std::optional<std::int64_t> limit_files, Force force,
        std::optional<double> days, const RefreshObserver* observer, std::size_t source_total,
        const BatchLimits& limits, unsigned read_threads)
        : store_(store),
          indexer_(store, limits.inside_file, limits.file_checks),
          flush_at_(limits.between_files),
          limit_files_(limit_files),
          force_(force),
          days_(days),
          observer_(observer),
          source_total_(source_total),
          read_threads_(read_threads),
          read_ahead_min_bytes_(limits.read_ahead_min_bytes),
          reads_every_file_(force == Force::Yes || !has_file_records(store)),
          fills_empty_index_(!store.has_messages()) {
        store_.set_full_text_upkeep(store::FullTextUpkeep::InStep, FTS_IN_STEP_SHARE);
        if (fills_empty_index_) store_.begin_fill_of_empty_index();
        if (!limits.look_up_new_files && fills_empty_index_ && !has_file_records(store) &&
            !has_file_tails(store))
            indexer_.start_on_empty_index();
    }
    ~Run() { store_.set_full_text_upkeep(store::FullTextUpkeep::Rebuild); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void source(const std::string& name, std::vector<std::string> paths, const sources::FileReader& reader,
                const sources::ResumableReader& read_from, bool one_file_per_session = false) {
        std::vector<std::string> listed;
        if (one_file_per_session) listed = paths;
        const auto files = filtered_paths(limited_paths(std::move(paths), limit_files_), days_);
        // When every file is to be read, threads read the next ones while
        // this one is written.
        std::optional<ReadAhead> ahead;
        if (read_from && read_threads_ > 1 && files.size() > 1 && reads_every_file_)
            ahead.emplace(files, read_from, read_threads_, read_ahead_min_bytes_);
        const sources::ResumableReader& reads_from = ahead ? ahead->reader() : read_from;
        ++source_position_;
        if (source_position_ == 1) phase(RefreshPhase::Reading);
        if (observer_ && observer_->source_started)
            observer_->source_started(name, source_position_, source_total_, files.size());
        const bool count_records = observer_ && observer_->record_read;
        const sources::FileReader& counted = count_records ? counting(reader) : reader;
        const sources::ResumableReader& counted_from =
            count_records && reads_from ? counting_from(reads_from) : reads_from;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& path = files[i];
            if (ahead) ahead->at(i);
            const IndexFileResult result = indexer_.index(name, path, counted, batch_, force_, counted_from);
            if (observer_ && observer_->file_done) observer_->file_done(name, path, result);
            if (result.error) {
                report.errored[name] += 1;
                report.errors.push_back({name, path, *result.error});
            } else if (result.read) {
                for (const std::string& error : result.record_errors)
                    report.errors.push_back({name, path, error});
                report.counts[name] += result.count;
                report.added += result.inserted + result.kept;
                ++files_read_;
            } else {
                report.skipped[name] += 1;
            }
            // A file that flushed inside itself held the batch full: the rest
            // of its records go now, as they would have without that flush.
            if (batch_.size() >= flush_at_ || result.inserted > 0) flush();
        }
        if (one_file_per_session && report.counts.count(name) != 0) {
            flush();
            files_read_ += drop_superseded_session_files(store_, name, listed);
        }
    }

    // The folders the sessions indexed so far ran in, this run's included.
    // Only those holding a store that the sources looking inside projects
    // read: their listings find nothing in the others. The folders of every
    // message, a small read, are looked at first; the seek per session that
    // gives each session's own folder is made only when one of them holds a
    // store. Folders under a missing folder are passed over unlooked at.
    std::vector<std::string> session_cwds() {
        flush();
        const std::vector<std::string> holding =
            sources::folders_holding_project_stores(folders_with_existing_parents(store_.message_cwds()));
        if (holding.empty()) return {};
        const std::set<std::string> wanted(holding.begin(), holding.end());
        std::vector<std::string> folders;
        for (std::string& cwd : store_.session_cwds())
            if (wanted.count(cwd) != 0) folders.push_back(std::move(cwd));
        return folders;
    }

    // A store now read under a new source name, once it is indexed so.
    void drop_stores_under_old_names() {
        flush();
        const std::int64_t dropped = drop_stores_indexed_under_old_names(store_);
        files_read_ += dropped;  // their rows changed like a read file's
    }

    // A Codex rollout archived or compressed, once this run read it anew.
    void drop_moved_rollouts() {
        if (report.counts.count("codex") == 0) return;
        flush();
        files_read_ += drop_moved_codex_rollouts(store_);
    }

    // The prompt history's copies of what the index holds from transcripts,
    // looked for when this run read a file of Claude Code's.
    void drop_history_copies() {
        if (report.counts.count("claude") == 0) return;
        flush();
        if (drop_history_copies_of_indexed_sessions(store_) > 0) ++files_read_;
    }

    // Removes the records and messages of every indexed file that is gone.
    void prune() {
        flush();
        phase(RefreshPhase::Pruning);
        bool claude_transcripts = false;
        for (const store::IndexedFile& file : store::indexed_file_records(store_.conn())) {
            if (!paths::file_is_gone(file.path)) continue;
            store_.delete_file(file.source, file.path);
            report.pruned[file.source] += 1;
            ++files_read_;  // its rows changed like a read file's
            claude_transcripts = claude_transcripts ||
                                 (file.source == "claude" && !sources::is_claude_history_file(file.path));
        }
        // Their prompts come back from the prompt history.
        if (claude_transcripts) read_histories_again(store_);
    }

    void finish() {
        flush();
        report.rebuilt_fts = finish_index_upkeep(store_, files_read_ > 0, observer_);
        if (fills_empty_index_) store_.end_fill_of_empty_index();
        phase(RefreshPhase::Committing);
        store_.commit();
        phase(RefreshPhase::Done);
    }

    RefreshReport report;

private:
    void phase(RefreshPhase next) const {
        if (observer_ && observer_->phase_started) observer_->phase_started(next);
    }

    // The reader, telling the observer of every record it hands on.
    const sources::FileReader& counting(const sources::FileReader& reader) {
        counting_ = [this, &reader](const std::string& path, const models::MessageSink& sink) {
            reader(path, [&](models::ThreadMessage&& message) {
                observer_->record_read();
                return sink(std::move(message));
            });
        };
        return counting_;
    }

    // The same for a reader that goes on from where a file's last reading
    // stopped: a tail read ticks only for the records it adds.
    const sources::ResumableReader& counting_from(const sources::ResumableReader& reader) {
        counting_from_ = [this, &reader](const std::string& path, const sources::ReadResume& from,
                                         const models::MessageSink& sink) {
            return reader(path, from, [&](models::ThreadMessage&& message) {
                observer_->record_read();
                return sink(std::move(message));
            });
        };
        return counting_from_;
    }

    void flush() {
        if (batch_.empty()) return;
        report.added += store_.add_messages(batch_, store::Rebuild::No, store::Commit::No);
        batch_.clear();
    }

    store::ThreadStore& store_;
    FileIndexer indexer_;
    std::size_t flush_at_;
    std::optional<std::int64_t> limit_files_;
    Force force_;
    std::optional<double> days_;
    const RefreshObserver* observer_;
    std::size_t source_total_;
    std::size_t source_position_ = 0;
    unsigned read_threads_;
    std::uint64_t read_ahead_min_bytes_;
    bool reads_every_file_;
    bool fills_empty_index_;
    std::vector<models::ThreadMessage> batch_;
    std::int64_t files_read_ = 0;
    sources::FileReader counting_;
    sources::ResumableReader counting_from_;
};

// The journal of one run. A first fill writes the whole index in one
// transaction: under WAL every page of it passes through the -wal file, which
// grows as large as the index, and is written a second time by the checkpoint.
// Into an empty index the rollback journal holds next to nothing, as the run
// only adds pages, so such a run uses it when no other connection has the
// index open, and the index returns to WAL when the run ends, committed or
// not. A run killed halfway leaves a hot journal that the next opening rolls
// back. Meanwhile other processes cannot read the index: they wait out the
// busy wait and fail with "database is locked", where under WAL they would
// have found it empty.
class FirstFillJournal {
public:
    explicit FirstFillJournal(store::ThreadStore& store)
        : store_(store), switched_(store.leave_wal_for_first_fill()) {}
    ~FirstFillJournal() {
        if (switched_) store_.return_to_wal();
    }
    FirstFillJournal(const FirstFillJournal&) = delete;
    FirstFillJournal& operator=(const FirstFillJournal&) = delete;

private:
    store::ThreadStore& store_;
    bool switched_;
};

}  // namespace

std::vector<std::string> unknown_selected_sources(const std::vector<std::string>& selected,
                                                  const profiles::ProfileMap& profiles) {
    std::vector<std::string> unknown;
    for (const auto& name : selected) {
        if (!sources::is_builtin_source(name) && profiles.find(name) == profiles.end())
            unknown.push_back(name);
    }
    return unknown;
}

RefreshReport refresh_store(store::ThreadStore& store, const std::vector<std::string>& selected,
                            const profiles::ProfileMap& profiles, const std::string& home,
                            std::optional<std::int64_t> limit_files, Force force, std::optional<double> days,
                            const std::vector<std::string>& include_paths, const RefreshObserver* observer,
                            const BatchLimits& limits, Prune prune, Reset reset) {
    // Copies of stores left by a run that was killed outright.
    paths::remove_abandoned_temp_folders();
    const unsigned read_threads =
        limits.read_threads != 0 ? limits.read_threads : read_threads_from_environment();
    // The write lock is taken at once. A run reads before it writes, and
    // SQLite cannot wait for a lock that it needs to turn a read into a write:
    // a deferred run would fail at once when another process writes, instead
    // of waiting up to 5 seconds for it. Readers are not held up either way.
    const FirstFillJournal journal(store);
    static const std::function<void()> no_tick;
    const DatabaseTicks ticks(store.conn(), observer ? observer->tick : no_tick);
    store.begin(store::TransactionLock::Immediate);
    try {
        // Emptied inside the run's transaction: until the run commits, other
        // processes read the old index, and an interrupted run leaves it.
        if (reset == Reset::Yes) reset_index(store, observer);
        // The files given with --include once, read on by the runs after.
        std::vector<std::string> remembered;
        if (include_paths.empty() && selects_every_default_source(selected)) {
            for (std::string& path : store::indexed_paths_of_source(store.conn(), "custom"))
                if (!paths::file_is_gone(path)) remembered.push_back(std::move(path));
        }
        const std::vector<std::string>& custom_paths = include_paths.empty() ? remembered : include_paths;
        Run run(store, limit_files, force, days, observer, selected.size() + (custom_paths.empty() ? 0 : 1),
                limits, read_threads);
        run.report.marked_for_text_rules = mark_files_for_new_text_rules(store);
        run.report.unspaced_rows_filled = store.fill_unspaced_rows_once();
        run.report.role_rows_filled = store::fill_row_roles_once(store.conn());
        // Asked once, when the first source that keeps its store inside
        // projects comes: by then the sources before it in this run count too,
        // and so do the folders given with --include.
        std::optional<std::vector<std::string>> project_dirs;
        for (const auto& name : selected) {
            if (!project_dirs && sources::looks_in_project_folders(name)) {
                project_dirs = run.session_cwds();
                const auto included = sources::included_folders(include_paths);
                project_dirs->insert(project_dirs->end(), included.begin(), included.end());
            }
            // A profile cannot take a built-in name through `sources add`; one
            // written by hand is ignored, so a built-in source always reads its
            // own files with its own reader.
            const std::optional<sources::ResolvedSource> source = sources::resolve_source(
                name, profiles, home, project_dirs.value_or(std::vector<std::string>{}));
            if (!source) {
                store.rollback();
                // An unknown name ends the run, but not the reset asked for
                // with it, which empties the index on its own.
                if (reset == Reset::Yes) store.reset();
                RefreshReport stopped = std::move(run.report);
                stopped.unknown_source = name;
                return stopped;
            }
            run.source(name, source->list_files(), source->read_file, source->read_from,
                       source->builtin != nullptr && source->builtin->one_file_per_session);
        }
        if (!custom_paths.empty()) {
            const sources::ResolvedSource included = sources::include_source(custom_paths);
            run.source(included.name, included.list_files(), included.read_file, included.read_from);
        }
        run.drop_stores_under_old_names();
        run.drop_history_copies();
        run.drop_moved_rollouts();
        if (prune == Prune::Yes) run.prune();
        run.finish();
        return std::move(run.report);
    } catch (...) {
        // Nothing of an abandoned run may reach a later commit of the caller
        // (a search goes on to stamp its sources).
        try {
            store.rollback();
        } catch (const sqlite::DatabaseError&) {
        }
        throw;
    }
}

bool selects_every_default_source(const std::vector<std::string>& selected) {
    const std::set<std::string> names(selected.begin(), selected.end());
    for (std::string_view name : sources::DEFAULT_SOURCE_NAMES)
        if (names.count(std::string(name)) == 0) return false;
    return true;
}

std::vector<std::string> refreshed_source_names(const std::vector<std::string>& selected,
                                                const std::vector<std::string>& include_paths) {
    std::vector<std::string> names = selected;
    if (!include_paths.empty()) names.push_back("custom");
    return names;
}

}  // namespace wendlow::refresh
