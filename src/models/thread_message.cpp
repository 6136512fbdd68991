/*
 * Joins a message's identifying fields, line number last, into one string.
 */
#include "models/thread_message.hpp"

namespace wendlow::models {

std::string ThreadMessage::doc_key() const {
    std::string key;
    // The 24 covers three colons and at most 20 characters of line number.
    key.reserve(source.size() + path.size() + message_id.size() + 24);
    key.append(source).append(":").append(path).append(":").append(message_id).append(":");
    key.append(std::to_string(line));
    return key;
}

}  // namespace wendlow::models
