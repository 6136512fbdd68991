#pragma once
// How readers hand out records: one at a time to a sink, in order. A sink
// returns false to stop early; the reader then releases its file or database
// at once. A reader opens its file only when it starts handing out records.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/thread_message.hpp"

namespace wendlow::models {

using MessageSink = std::function<bool(ThreadMessage&&)>;

// A transcript file that cannot be opened or read; the consumer records it
// against that file. The message names the path and the reason.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A part of a file (one thread of a database, say) that cannot be read while
// the rest of the file can: the reader names it here and goes on, and the
// file's other records are kept. The refresh shows each as an error line of
// the file. Outside a RecordErrorScope the note goes nowhere.
void note_record_error(std::string message);

// The same for one session of the file that cannot be read: besides the error
// line, the rows the index holds for that session are kept as they are, since
// what is wrong is this reading, not the session.
void note_session_error(std::string thread_id, std::string message);

// The sessions noted unreadable so far in the innermost RecordErrorScope.
std::vector<std::string> unread_sessions();

// What a scope collected: the error lines in the order noted, and the
// sessions among them noted unreadable.
struct RecordNotes {
    std::vector<std::string> errors;
    std::vector<std::string> unread_sessions;
};

// Notes taken from a scope of another thread (a file read ahead there) added
// to this thread's innermost scope, as if they had been noted here.
void note_taken(RecordNotes notes);

// Collects the record errors noted on this thread while it lives.
class RecordErrorScope {
public:
    RecordErrorScope();
    ~RecordErrorScope();
    RecordErrorScope(const RecordErrorScope&) = delete;
    RecordErrorScope& operator=(const RecordErrorScope&) = delete;
    std::vector<std::string> take();
    // Everything collected, the scope left empty.
    RecordNotes take_notes();

private:
    friend void note_record_error(std::string message);
    friend void note_session_error(std::string thread_id, std::string message);
    friend std::vector<std::string> unread_sessions();
    friend void note_taken(RecordNotes notes);
    std::vector<std::string> errors_;
    std::vector<std::string> unread_sessions_;
    RecordErrorScope* outer_;
};

}  // namespace wendlow::models
