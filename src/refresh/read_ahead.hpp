#pragma once
// A source's files read ahead on threads of their own while the run indexes
// the earlier ones. Reading and parsing a file need nothing of the index, so
// they may go on beside it; everything written stays on the run's one
// connection, in the run's one transaction, in the order of the files.
//
// The run still asks for every file as it would without threads: the reader
// that ReadAhead hands it gives the records the thread read, in the order the
// thread read them, the notes of unreadable parts (models::note_record_error)
// into the asking thread's scope, and the thread's failure rethrown, so that
// what the run does with a file does not change. Any other question (a file
// read on from a saved place, a file asked for twice) is answered by
// reading it there and then.
//
// Small files are read by the run itself (READ_AHEAD_MIN_BYTES). Memory
// stays bounded: a thread reads only files within a window after the
// one the run has come to, and stops handing over records once the records
// waiting for the run from its file reach a bound, until the run takes them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sources/tail_reading.hpp"

namespace wendlow::refresh {

// The environment variable that sets how many threads read ahead.
inline constexpr const char* READ_THREADS_VARIABLE = "WENDLOW_REFRESH_THREADS";
inline constexpr unsigned MAX_READ_THREADS = 64;

// The number of reading threads: WENDLOW_REFRESH_THREADS when set (1: files
// are read by the run's own thread alone), else the machine's cores less
// one for the writing thread, at least 1 and at most 4. Throws
// std::invalid_argument naming the variable when its value is not a whole
// number from 1 to MAX_READ_THREADS.
unsigned read_threads_from_environment();

// The number of reading threads a value of the variable asks for; nullopt
// when it asks for none that can be.
std::optional<unsigned> parse_read_threads(const std::string& value);

// Files smaller than this are read by the run itself: handing a file over
// costs more than reading a few kilobytes, and most transcripts of a
// long-time user are that small, while the time goes to the large ones.
inline constexpr std::uint64_t READ_AHEAD_MIN_BYTES = 64 * 1024;

class ReadAhead {
public:
    // Starts `threads` threads reading `paths` from their start through
    // `read_from`, each file of at least `min_bytes` (0: every file). With
    // fewer than 1 thread, or when none can be started, every file is read
    // when it is asked for.
    ReadAhead(std::vector<std::string> paths, sources::ResumableReader read_from, unsigned threads,
              std::uint64_t min_bytes = READ_AHEAD_MIN_BYTES);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The run has come to paths[index]: no file before it will be asked for.
    void at(std::size_t index);

    // The reader to give the run in place of `read_from`.
    const sources::ResumableReader& reader() const { return reader_; }

private:
    struct Slot;

    void work();
    void read_into(Slot& slot);
    bool room_for_many() const;
    sources::ReadResume hand_over(const std::string& path, const sources::ReadResume& from,
                                  const models::MessageSink& sink);

    std::vector<std::string> paths_;
    sources::ResumableReader read_from_;
    sources::ResumableReader reader_;
    std::size_t window_ = 0;
    // The places in paths_ of the files read ahead, ascending; the others
    // the run reads itself.
    std::vector<std::size_t> picked_;

    std::mutex mutex_;
    std::condition_variable work_;   // a thread may take another file, or stop
    std::condition_variable ready_;  // the run's file has more for it
    std::size_t current_ = 0;        // the file the run has come to
    std::size_t head_ = 0;           // the first of picked_ not before it
    std::size_t next_ = 0;           // the next of picked_ a thread takes
    bool current_taken_ = false;     // the run already asked for the current file
    bool stopping_ = false;
    std::map<std::size_t, std::shared_ptr<Slot>> slots_;
    std::vector<std::thread> threads_;
};

}  // namespace wendlow::refresh
