#pragma once
// The normalized message record: what every adapter yields and the index stores.

#include <cstdint>
#include <string>

#include "json/json.hpp"

namespace wendlow::models {

struct ThreadMessage {
    std::string source;
    std::string thread_id;
    std::string message_id;
    std::string path;
    std::int64_t line = 0;
    std::string timestamp;
    std::string role;
    std::string cwd;
    std::string title;
    std::string text;
    json::Json metadata = json::Json::object();

    // "{source}:{path}:{message_id}:{line}": the message's unique key in the index.
    std::string doc_key() const;
};

}  // namespace wendlow::models
