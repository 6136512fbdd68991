#pragma once
// Reading a custom source profile: the expansion of its paths into transcript
// files, and the reader that turns each JSONL row into one message record by
// the profile's key paths.

#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "profiles/source_profile.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

// The files a profile names now, sorted component by component and without
// repeats: "~" and "~user" expanded, directories listed for every *.jsonl at
// any depth, existing files taken as they are, wildcard patterns ("*", "?",
// "[...]", "**") expanded to existing files. Missing paths give nothing.
// Never throws for file-system problems; unreadable places are passed over.
std::vector<std::string> source_profile_paths(const profiles::SourceProfile& profile);

// Hands each record of one file to `sink`, in file order, until the sink
// answers false. A profile whose format is not "jsonl" gives nothing.
// Throws models::ReadError when the file cannot be opened or read.
void source_profile_messages(const profiles::SourceProfile& profile, const std::string& path,
                             const models::MessageSink& sink);
// The same from where an earlier reading stopped (see tail_reading.hpp).
ReadResume source_profile_messages_from(const profiles::SourceProfile& profile, const std::string& path,
                                        const ReadResume& from, const models::MessageSink& sink);

// The value at a "."-separated key path (object members by exact name, array
// elements by decimal index), or nullptr when any step is missing. A null
// value counts as missing, so the result is never a null. The pointer points
// into `value`.
const json::Json* value_at_path(const json::Json& value, std::string_view key_path);

// The text of a scalar: nullptr or null gives "", a string itself, booleans
// "True"/"False", numbers their text form; arrays and objects their flattened,
// compacted readable text.
std::string scalar_text(const json::Json* value);

}  // namespace wendlow::sources
