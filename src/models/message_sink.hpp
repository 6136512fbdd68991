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

// Collects the record errors noted on this thread while it lives.
class RecordErrorScope {
public:
    RecordErrorScope();
    ~RecordErrorScope();
    RecordErrorScope(const RecordErrorScope&) = delete;
    RecordErrorScope& operator=(const RecordErrorScope&) = delete;
    std::vector<std::string> take();

private:
    friend void note_record_error(std::string message);
    std::vector<std::string> errors_;
    RecordErrorScope* outer_;
};

}  // namespace wendlow::models
