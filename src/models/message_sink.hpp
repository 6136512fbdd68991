#pragma once
// How readers hand out records: one at a time to a sink, in order. A sink
// returns false to stop early; the reader then releases its file or database
// at once. A reader opens its file only when it starts handing out records.

#include <functional>
#include <stdexcept>
#include <string>

#include "models/thread_message.hpp"

namespace wendlow::models {

using MessageSink = std::function<bool(ThreadMessage&&)>;

// A transcript file that cannot be opened or read; the consumer records it
// against that file. The message names the path and the reason.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace wendlow::models
