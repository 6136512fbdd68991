#pragma once
// Windsurf's Cascade: its own store (~/.codeium/windsurf/cascade/<id>.pb)
// is encrypted; what can be read is the transcript that a
// post_cascade_response_with_transcript hook is handed and that Windsurf
// writes to ~/.windsurf/transcripts/<trajectory id>.jsonl, on every platform
// (%USERPROFILE% on Windows). Each line is one step {type, status,
// <type>: {...}}: the user's prompts (user_input.user_response) and Cascade's
// answers (planner_response.response) are the conversation; file views,
// edits, commands, searches and listings are not. The lines carry no ids,
// times or title: the session is the file's name, every message is dated by
// the file's last change, the title is the first prompt and the folder is
// the working directory of the first command run.

#include <optional>
#include <string>

#include "sources/builtin_source.hpp"

namespace wendlow::sources {

ListFiles windsurf_paths;
ReadFile read_windsurf;
// One line for the doctor when Cascade's encrypted store holds conversations
// that only the hook's transcripts can show.
UnreadableNote windsurf_unreadable_note;

}  // namespace wendlow::sources
