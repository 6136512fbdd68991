#pragma once
// The visible text of message content written as parts, for the agents whose
// parts may carry no type (Gemini's and Qwen's {text}, {text, thought: true},
// {functionCall}) as well as those that type them ({type: "text", text}).

#include <string>

#include "json/json.hpp"

namespace wendlow::sources {

// A string content as it is; of an array (or a single object), the plain
// strings and the `text` of each part that is untyped or typed as text and
// is no thought. Tool calls, tool results, images and thinking stay out. The
// pieces become one text as every reader's content does (content_to_text).
std::string visible_parts_text(const json::Json* content);

}  // namespace wendlow::sources
