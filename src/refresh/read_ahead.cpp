// Reading threads and the hand-over of their records.
//
// Each file a thread takes gets a slot: its records in chunks, in the order
// read, and once the reading ended its notes, where it stopped and its
// failure. The run takes a slot's chunks as they come. Threads take files in
// the order of the list, so the file the run waits for is always taken
// before any later one, and a thread waits only on its own slot being full,
// which the run empties: nothing waits in a circle.

#include "refresh/read_ahead.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "models/message_sink.hpp"
#include "paths/file_fingerprint.hpp"

namespace wendlow::refresh {

namespace {

// Records go over in chunks, so that the lock is taken once for many.
constexpr std::size_t CHUNK_RECORDS = 64;
constexpr std::size_t CHUNK_BYTES = 256 * 1024;
// The records one file may hold waiting for the run.
constexpr std::size_t SLOT_BYTES = 512 * 1024;
// Files a thread may read ahead of the run, per thread.
constexpr std::size_t FILES_AHEAD_PER_THREAD = 2;
constexpr unsigned DEFAULT_MAX_THREADS = 4;

std::size_t size_of(const models::ThreadMessage& message) {
    return sizeof message + message.source.size() + message.thread_id.size() + message.message_id.size() +
           message.path.size() + message.timestamp.size() + message.role.size() + message.cwd.size() +
           message.title.size() + message.text.size();
}

// Signals go to the run's own thread, whose handlers say what the index
// holds: a reading thread blocks them all for its life.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

struct ReadAhead::Slot {
    explicit Slot(std::size_t file) : index(file) {}
    std::size_t index;
    std::deque<std::vector<models::ThreadMessage>> chunks;
    std::size_t waiting_bytes = 0;
    bool ended = false;
    bool abandoned = false;  // the run passed it or stopped taking it
    std::condition_variable space;
    models::RecordNotes notes;
    sources::ReadResume stopped;
    std::exception_ptr failure;
};

std::optional<unsigned> parse_read_threads(const std::string& value) {
    if (value.empty() || value.size() > 3) return std::nullopt;
    unsigned count = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (count < 1 || count > MAX_READ_THREADS) return std::nullopt;
    return count;
}

unsigned read_threads_from_environment() {
    if (const char* value = std::getenv(READ_THREADS_VARIABLE)) {
        const std::optional<unsigned> count = parse_read_threads(value);
        if (!count)
            throw std::invalid_argument(std::string(READ_THREADS_VARIABLE) +
                                        " must be a whole number from 1 to " +
                                        std::to_string(MAX_READ_THREADS) + ", not '" + value + "'");
        return *count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, DEFAULT_MAX_THREADS);
}

ReadAhead::ReadAhead(std::vector<std::string> paths, sources::ResumableReader read_from, unsigned threads,
                     std::uint64_t min_bytes)
    : paths_(std::move(paths)),
      read_from_(std::move(read_from)),
      reader_([this](const std::string& path, const sources::ReadResume& from,
                     const models::MessageSink& sink) { return hand_over(path, from, sink); }),
      window_(static_cast<std::size_t>(threads) * FILES_AHEAD_PER_THREAD) {
    if (threads < 1 || paths_.empty()) return;
    // A file that cannot be examined is left to the threads, whose reading
    // fails as the run's own would.
    paths::FolderFingerprints folders;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        bool small = false;
        if (min_bytes > 0) {
            try {
                small = static_cast<std::uint64_t>(folders.of(paths_[i]).size) < min_bytes;
            } catch (const std::filesystem::filesystem_error&) {
            }
        }
        if (!small) picked_.push_back(i);
    }
    if (picked_.empty()) return;
    const SignalsBlocked blocked;  // inherited by each thread started here
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked, or none: the run reads the rest itself.
    }
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [index, slot] : slots_) {
            slot->abandoned = true;
            slot->space.notify_one();
        }
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    // What the threads allocated and the run freed stays with their arenas;
    // given back, it does not add to the peak of the index work after the
    // reading.
    if (!threads_.empty()) malloc_trim(0);
}

void ReadAhead::at(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        if (index == current_) return;
        current_ = index;
        current_taken_ = false;
        while (head_ < picked_.size() && picked_[head_] < index) ++head_;
        next_ = std::max(next_, head_);
        for (auto it = slots_.begin(); it != slots_.end() && it->first < index;) {
            it->second->abandoned = true;
            it->second->space.notify_one();
            it = slots_.erase(it);
        }
        if (!room_for_many()) return;
    }
    work_.notify_all();
}

bool ReadAhead::room_for_many() const {
    return next_ < picked_.size() && next_ + window_ / 2 <= head_ + window_;
}

void ReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A thread that finds the window full sleeps until half of it is
        // free, so that threads far ahead of the run wake once for many
        // files, not once a file.
        if (!stopping_ && !(next_ < picked_.size() && next_ < head_ + window_))
            work_.wait(lock, [&] { return stopping_ || room_for_many(); });
        if (stopping_) return;
        const std::size_t index = picked_[next_++];
        const auto slot = std::make_shared<Slot>(index);
        slots_[index] = slot;
        if (index == current_) ready_.notify_one();
        lock.unlock();
        read_into(*slot);
        lock.lock();
        slot->ended = true;
        if (slot->index == current_) ready_.notify_one();
    }
}

void ReadAhead::read_into(Slot& slot) {
    std::vector<models::ThreadMessage> chunk;
    std::size_t chunk_bytes = 0;
    // False once the run no longer wants this file: the reader stops.
    auto pass_on = [&]() {
        std::unique_lock lock(mutex_);
        slot.space.wait(lock, [&] { return slot.abandoned || slot.waiting_bytes < SLOT_BYTES; });
        if (slot.abandoned) return false;
        slot.chunks.push_back(std::move(chunk));
        slot.waiting_bytes += chunk_bytes;
        if (slot.index == current_) ready_.notify_one();
        lock.unlock();
        chunk.clear();
        chunk_bytes = 0;
        return true;
    };
    models::RecordErrorScope notes;
    sources::ReadResume stopped;
    std::exception_ptr failure;
    bool going = true;
    try {
        stopped = read_from_(paths_[slot.index], sources::ReadResume{}, [&](models::ThreadMessage&& message) {
            chunk_bytes += size_of(message);
            chunk.push_back(std::move(message));
            if (chunk.size() < CHUNK_RECORDS && chunk_bytes < CHUNK_BYTES) return true;
            going = pass_on();
            return going;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // The records read before a failure go over too, as the run's own
    // reading would have handed them on before failing.
    if (going && !chunk.empty()) pass_on();
    const std::lock_guard lock(mutex_);
    slot.notes = notes.take_notes();
    slot.stopped = std::move(stopped);
    slot.failure = failure;
}

sources::ReadResume ReadAhead::hand_over(const std::string& path, const sources::ReadResume& from,
                                         const models::MessageSink& sink) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock lock(mutex_);
        const bool read_here = threads_.empty() || current_taken_ || current_ >= paths_.size() ||
                               paths_[current_] != path || !(from == sources::ReadResume{});
        const bool picked = head_ < picked_.size() && picked_[head_] == current_;
        if (!read_here && picked) {
            current_taken_ = true;
            if (next_ <= head_) {
                // No thread has come to it yet: read here, and no thread will.
                next_ = head_ + 1;
            } else {
                slot = slots_[current_];
            }
        }
    }
    if (!slot) return read_from_(path, from, sink);
    // However the hand-over ends, the thread may stop reading this file.
    struct Abandon {
        ReadAhead& ahead;
        Slot& slot;
        ~Abandon() {
            const std::lock_guard lock(ahead.mutex_);
            slot.abandoned = true;
            slot.space.notify_one();
        }
    } const abandon{*this, *slot};
    for (;;) {
        std::vector<models::ThreadMessage> chunk;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !slot->chunks.empty() || slot->ended; });
            if (slot->chunks.empty()) break;
            chunk = std::move(slot->chunks.front());
            slot->chunks.pop_front();
            for (const models::ThreadMessage& message : chunk) slot->waiting_bytes -= size_of(message);
            slot->space.notify_one();
        }
        for (models::ThreadMessage& message : chunk) {
            // The run's sinks take every record; one that stops early gets
            // the place where the thread's reading stopped.
            if (!sink(std::move(message))) {
                std::unique_lock lock(mutex_);
                slot->abandoned = true;
                slot->space.notify_one();
                ready_.wait(lock, [&] { return slot->ended; });
                return slot->stopped;
            }
        }
    }
    models::note_taken(std::move(slot->notes));
    if (slot->failure) std::rethrow_exception(slot->failure);
    return slot->stopped;
}

}  // namespace wendlow::refresh
