#pragma once
// The refresh run that `refresh`, `index`, `start` and `search` share: the
// incremental run over the selected sources' files inside one transaction,
// and its printed report.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/message_sink.hpp"
#include "models/thread_message.hpp"
#include "profiles/source_profile.hpp"
#include "refresh/file_indexer.hpp"
#include "refresh/read_ahead.hpp"
#include "sources/registry.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// One file whose reading failed.
struct RefreshFileError {
    std::string source;
    std::string path;
    std::string error;

    bool operator==(const RefreshFileError&) const = default;
};

// The counts and errors of one run. Maps are ordered by source name in code
// point order, the order of the printed report.
struct RefreshReport {
    std::int64_t added = 0;                       // records handed to the index
    std::map<std::string, std::int64_t> counts;   // messages read, per source (files read)
    std::map<std::string, std::int64_t> skipped;  // files unchanged or no longer examinable
    std::map<std::string, std::int64_t> errored;  // files whose reading failed
    std::vector<RefreshFileError> errors;         // in order of failure
    std::string unknown_source;                   // set when the run stopped at it
    bool rebuilt_fts = false;
    // With Prune::Yes: indexed files that no longer exist, whose records
    // and messages the run removed, per source.
    std::map<std::string, std::int64_t> pruned;
    // Indexed files that the run marked to be read again because the index
    // was made under older text rules (0 in every later run).
    std::int64_t marked_for_text_rules = 0;
    // Rows put into messages_unspaced when an older index gained it; -1 when it had it.
    std::int64_t unspaced_rows_filled = -1;
    // Rows given their role bits when an older index gained them; -1 when it had them.
    std::int64_t role_rows_filled = -1;
};

// A report shows at most this many file errors; the rest are only counted.
inline constexpr std::size_t MAX_REPORTED_ERRORS = 10;

// The batch is inserted once it holds this many records: between files, or
// inside a file as it reads.
inline constexpr std::size_t FLUSH_THRESHOLD = 1000;

// A run keeps the full-text index in step row by row while the rows it took
// out of it and put into it stay within this share of the rows indexed
// before the run; past it, and on an empty index, one rebuild at the end of
// the run is cheaper.
inline constexpr double FTS_IN_STEP_SHARE = 0.25;

// Segment merging at the end of a run that kept the index in step: enough
// to keep up with the few small segments such a run adds, small next to the
// run itself.
inline constexpr int FTS_TIDY_PAGES = 64;
// Small segments pile up behind a merge of large ones that the tidy budget
// finishes only slowly; past this many segments a run merges this many
// pages more, which keeps the count near the bound.
inline constexpr std::int64_t FTS_SEGMENT_BOUND = 32;
inline constexpr int FTS_CATCH_UP_PAGES = 4096;
// After a rebuild the index is merged into one segment (optimize_fts). A
// rebuild leaves a few large segments side by side on one level; the small
// segments of the next runs climb the levels and join them, and the second
// small run after a first fill of a million messages rewrote 380 MB of them.
// One segment sits alone on the top level, which the small ones reach only
// after many runs.

// How many records a run holds before it inserts them: between files, and
// inside a file that alone fills the batch (never fewer than between files).
// Tests set small ones.
// How the run tells unchanged files is kept here too, for the tests that
// compare its way with the plain one.
struct BatchLimits {
    std::size_t between_files = FLUSH_THRESHOLD;
    std::size_t inside_file = FLUSH_THRESHOLD;
    FileChecks file_checks = FileChecks::RecordsReadOnce;
    // Threads that read files ahead of the writing one in a run that reads
    // every file (a first fill, --force); 1 reads them in the run's own
    // thread, 0 takes read_threads_from_environment().
    unsigned read_threads = 0;
    // Files smaller than this are read by the run's own thread even then.
    std::uint64_t read_ahead_min_bytes = READ_AHEAD_MIN_BYTES;
    // Whether a run that starts on an empty index still asks the store
    // about each new file (the plain way, which tests compare it with).
    bool look_up_new_files = false;
};

struct RefreshObserver;

// Whether a run also removes what the index holds of files that are gone.
enum class Prune { No, Yes };

// Whether a run first empties the index (--reset), inside its transaction.
enum class Reset { No, Yes };

// The selected names, in order and with repeats, that are neither built-in
// sources nor profile names.
// True when `selected` names every default source: the run of a plain
// `refresh`, `start` or search.
bool selects_every_default_source(const std::vector<std::string>& selected);

std::vector<std::string> unknown_selected_sources(const std::vector<std::string>& selected,
                                                  const profiles::ProfileMap& profiles);

// One run: every selected source's files (cut to the first `limit_files`,
// a negative value dropping that many from the end, then to those modified in
// the last `days`), then the `include_paths` files as source "custom"; a
// run of every default source without `include_paths` reads again the
// files once given with --include (the index's "custom" files that are still
// there), so that one that grew is read on and none is left behind. The
// whole run is one transaction on `store`, committed at the end; a run that
// meets an unknown source name rolls back and returns with `unknown_source`
// set. A file that fails to read is reported and leaves the index as it was
// for that file. With Prune::Yes the run then removes, whatever their source,
// the records and messages of indexed files that no longer exist. An index
// made under older text rules first has every indexed file marked to be read
// again (text_rules_upgrade.hpp). With Reset::Yes the run begins by
// emptying the index in the same transaction: other connections see the old
// index until the run commits, and a run that fails or is interrupted leaves
// it; an unknown source name still leaves the index emptied. Throws
// sqlite::DatabaseError when the index fails; the run is then rolled back and
// nothing of it remains.
RefreshReport refresh_store(store::ThreadStore& store, const std::vector<std::string>& selected,
                            const profiles::ProfileMap& profiles, const std::string& home,
                            std::optional<std::int64_t> limit_files, Force force, std::optional<double> days,
                            const std::vector<std::string>& include_paths,
                            const RefreshObserver* observer = nullptr, const BatchLimits& limits = {},
                            Prune prune = Prune::No, Reset reset = Reset::No);

// What a run is doing, for a progress display. Resetting is the --reset that
// a command runs before the run; Done follows the run's commit.
enum class RefreshPhase { Resetting, Reading, Pruning, Rebuilding, Merging, Committing, Done };

// Watches a run as it goes, for a progress display; either hook may be empty.
// The run's results do not depend on it.
struct RefreshObserver {
    // A source's files were listed: its place among the run's sources (from
    // 1), their number, and its number of files after the --limit-files and
    // --days cuts.
    std::function<void(const std::string& source, std::size_t position, std::size_t sources,
                       std::size_t files)>
        source_started;
    // One of its files was examined, read or not.
    std::function<void(const std::string& source, const std::string& path, const IndexFileResult& result)>
        file_done;
    // The run moved on to another phase.
    std::function<void(RefreshPhase phase)> phase_started;
    // The file being read gave one more record.
    std::function<void()> record_read;
    // Work goes on inside a long step (a large file, the index work at the
    // end): called every few milliseconds of database work, so that a
    // display can keep its clock moving.
    std::function<void()> tick;
};

// The report: the summary lines on `out`, at most ten error lines and the
// omitted-errors line on `err`.
void print_refresh_report(const RefreshReport& report, const std::string& db_path, std::ostream& out,
                          std::ostream& err);
void print_refresh_report(const RefreshReport& report, const std::string& db_path);

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.ffffff+00:00" (the fraction left
// out when it is zero): the stamp of mark_sources_checked.
std::string now_utc_iso();

// The names a completed run stamps: the selected ones, then "custom" when
// files were included.
std::vector<std::string> refreshed_source_names(const std::vector<std::string>& selected,
                                                const std::vector<std::string>& include_paths);

}  // namespace wendlow::refresh
