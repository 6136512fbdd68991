#pragma once
// What a row of the table of built-in sources (builtin_sources.hpp) holds,
// and the signatures of the functions it names. A reader's header declares
// its functions with these types (`ListFiles windsurf_paths;` declares
// `std::vector<std::string> windsurf_paths(const Roots&, paths::PathStyle)`)
// without pulling in the table.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/catalogue_roots.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

// The source's files now, in discovery order; never throws for file-system
// reasons.
using ListFiles = std::vector<std::string>(const Roots& roots, paths::PathStyle style);
// Hands the records of one file to `sink` (`source` is the row's name, for
// readers that several rows share). Throws models::ReadError like the
// readers it calls.
using ReadFile = void(const std::string& source, const std::string& path, const models::MessageSink& sink);
// The same records read on from `from` (tail_reading.hpp).
using ReadFileFrom = ReadResume(const std::string& source, const std::string& path, const ReadResume& from,
                                const models::MessageSink& sink);

// A line for the doctor about the source's files that exist but cannot be
// read (an encrypted store); nullopt when there are none.
using UnreadableNote = std::optional<std::string>(const Roots& roots, paths::PathStyle style);

enum class ResumeBy { Nothing, SessionId, SessionFile };

// How the agent's own command line reopens a session: `command` followed by
// the quoted id or transcript file. `session_to_resume` maps a session's id
// (its transcript file, for SessionFile) to what the command takes, nullopt
// for a session the command cannot reopen; null means the id or file itself.
struct ResumeRule {
    ResumeBy by = ResumeBy::Nothing;
    std::string_view command;
    std::optional<std::string> (*session_to_resume)(const std::string& session_id) = nullptr;
};

struct BuiltinSource {
    std::string_view name;
    ListFiles* list = nullptr;
    ReadFile* read = nullptr;
    // Null for the stores read whole whenever they change (databases,
    // whole JSON documents).
    ReadFileFrom* read_from = nullptr;
    ResumeRule resume = {};
    // Also reads the stores that projects keep in their own folders.
    bool looks_in_project_folders = false;
    // A session is one file named by its id, listed in one of several forms
    // (.txt or .jsonl, say): an indexed file of an id that the listing now
    // gives in another form is dropped once a run read that source.
    bool one_file_per_session = false;
    // The environment variables that move the source's files.
    std::array<std::string_view, 2> location_variables{};
    UnreadableNote* unreadable_note = nullptr;
};

}  // namespace wendlow::sources
