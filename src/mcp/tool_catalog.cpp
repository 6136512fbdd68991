// What tools/list tells an agent: each tool's name, title, description and
// the JSON Schemas of its input and of its structured result. The result
// schemas describe the very objects the commands print with --json.

#include "mcp/read_session.hpp"
#include "mcp/tools.hpp"
#include "sources/catalogue.hpp"

namespace wendlow::mcp {

namespace {

using json::Json;

// {built-in names} is a marker, not text for the agent: search_input_schema puts the names in its
// place before parsing. In a raw string the \" pairs reach the JSON parser as they stand, where
// they are escaped quotes. The 1000 of limit is both the maximum and part of the description, and
// the two have to agree.
const char* const SEARCH_INPUT = R"({
  "type": "object",
  "properties": {
    "query": {"type": "string", "description": "What to look for: a question or a description in plain words (\"when did we fix the flaky login test?\"), or words such as an error message, a file name or a topic. How sessions are ranked is set by rank."},
    "source": {"type": "string", "description": "Only sessions of these sources, separated by commas: {built-in names}, custom, or a custom profile's name."},
    "not_source": {"type": "string", "description": "Leave out the sessions of these sources, separated by commas."},
    "role": {"type": "string", "description": "Only matches in what the user typed (\"user\") or in the replies (\"assistant\")."},
    "since": {"type": "string", "description": "Only matches from this date (2024-05-31), time (2024-05-31T14:00, local unless it ends in Z or an offset) or age (90m, 36h, 7d, 2w, 3mo) on."},
    "until": {"type": "string", "description": "Only matches up to this date (the whole day), time or age."},
    "cwd": {"type": "string", "description": "Only sessions whose working directory is this directory or below it (absolute, or relative to the server's directory)."},
    "limit": {"type": "integer", "default": 10, "maximum": 1000, "description": "Most sessions to return, at most 1000."},
    "rank": {"type": "string", "enum": ["relevance", "staged"], "default": "relevance", "description": "relevance (the default) ranks sessions for a question or a description in plain words: small words such as \"when did we\" weigh nothing and each word also finds its other forms. staged ranks sessions holding every word exactly first, for short keyword queries."},
    "fresh": {"type": "boolean", "default": false, "description": "Refresh the relevant sources before searching. Slower; use it when a recent session is missing."}
  },
  "required": ["query"],
  "additionalProperties": false
})";

// One entry of best_snippets; search_output_schema places it there. Each of its eight properties
// is required, so a value that is not known still needs its key.
const char* const SNIPPET = R"({
  "type": "object",
  "properties": {
    "message_id": {"type": "string"},
    "timestamp": {"type": "string"},
    "role": {"type": "string"},
    "snippet": {"type": "string"},
    "source_path": {"type": "string"},
    "source_line": {"type": "integer"},
    "match_type": {"type": "string"},
    "score": {"type": "number"}
  },
  "required": ["message_id", "timestamp", "role", "snippet", "source_path", "source_line", "match_type", "score"]
})";

// One entry of results. The empty items of best_snippets accept anything and only hold the place
// until search_output_schema sets SNIPPET there. resume_command is the one property of actions
// that may be absent; the two index fields must be present but may be null.
const char* const SEARCH_RESULT = R"({
  "type": "object",
  "properties": {
    "result_id": {"type": "string", "description": "source:session_id; pass it to brief or resume."},
    "source": {"type": "string"},
    "session_id": {"type": "string"},
    "thread_id": {"type": "string"},
    "cwd": {"type": "string"},
    "title": {"type": "string"},
    "last_timestamp": {"type": "string"},
    "score": {"type": "number"},
    "matched_terms": {"type": "array", "items": {"type": "string"}},
    "best_snippets": {"type": "array", "items": {}},
    "source_path": {"type": "string"},
    "source_line": {"type": "integer"},
    "actions": {
      "type": "object",
      "properties": {"resume_command": {"type": "string"}, "open_source": {"type": "string"}},
      "required": ["open_source"]
    },
    "index_checked_at": {"type": ["string", "null"]},
    "index_age_seconds": {"type": ["integer", "null"]}
  },
  "required": ["result_id", "source", "session_id", "thread_id", "cwd", "title", "last_timestamp", "score",
               "matched_terms", "best_snippets", "source_path", "source_line", "actions", "index_checked_at",
               "index_age_seconds"]
})";

// The outer object of a search answer, whose empty items are filled with SEARCH_RESULT. The index
// fields stand beside the results, so the age of the index can be told even when nothing was
// found.
const char* const SEARCH_OUTPUT = R"({
  "type": "object",
  "properties": {
    "results": {"type": "array", "items": {}},
    "index_checked_at": {"type": ["string", "null"], "description": "When the least recently refreshed source was last refreshed (ISO 8601), or null."},
    "index_age_seconds": {"type": ["integer", "null"], "description": "Seconds since index_checked_at, or null."}
  },
  "required": ["results", "index_checked_at", "index_age_seconds"]
})";

// Shared by brief and resume, so a change here changes both. Whether source is given decides how
// result_id is read: alone, a:b means session b of source a; with a source, a:b is the session id
// itself, colon included.
const char* const SESSION_INPUT = R"({
  "type": "object",
  "properties": {
    "result_id": {"type": "string", "description": "A search result's result_id (source:session_id), or a bare session id."},
    "source": {"type": "string", "description": "The source when result_id is a bare session id; the whole result_id is then the session id."}
  },
  "required": ["result_id"],
  "additionalProperties": false
})";

// All keys are required and none may be null: a source without a resume command gives an empty
// string here, where read_session gives null.
const char* const BRIEF_OUTPUT = R"({
  "type": "object",
  "properties": {
    "source": {"type": "string"},
    "session_id": {"type": "string"},
    "title": {"type": "string"},
    "cwd": {"type": "string"},
    "message_count": {"type": "integer"},
    "first_timestamp": {"type": "string"},
    "last_timestamp": {"type": "string"},
    "source_path": {"type": "string"},
    "resume_command": {"type": "string", "description": "Empty when the source has no resume command."},
    "first_user_message": {"type": "string"},
    "last_user_message": {"type": "string"},
    "last_assistant_message": {"type": "string"}
  },
  "required": ["source", "session_id", "title", "cwd", "message_count", "first_timestamp", "last_timestamp",
               "source_path", "resume_command", "first_user_message", "last_user_message",
               "last_assistant_message"]
})";

// note is not in required: it comes only when the folder is gone, so a client has to test for the
// key and not for an empty text.
const char* const RESUME_OUTPUT = R"({
  "type": "object",
  "properties": {
    "source": {"type": "string"},
    "session_id": {"type": "string"},
    "resume_command": {"type": "string", "description": "A shell command line that reopens the session in its agent."},
    "note": {"type": "string", "description": "Present when the session's folder no longer exists, so the command's cd would fail."}
  },
  "required": ["source", "session_id", "resume_command"]
})";

const char* const NO_INPUT = R"({"type": "object", "properties": {}, "additionalProperties": false})";

// format and note are described but not required, so an entry may lack them.
const char* const SOURCES_OUTPUT = R"({
  "type": "object",
  "properties": {
    "sources": {
      "type": "array",
      "items": {
        "type": "object",
        "properties": {
          "source": {"type": "string"},
          "kind": {"type": "string", "enum": ["builtin", "custom"]},
          "format": {"type": "string"},
          "paths": {"type": "integer"},
          "examples": {"type": "array", "items": {"type": "string"}},
          "note": {"type": "string", "description": "Only on a profile that hides a built-in source of the same name: how to read both."}
        },
        "required": ["source", "kind", "paths", "examples"]
      }
    }
  },
  "required": ["sources"]
})";

// Two statuses with different values: a source is ok or degraded, the index is not_ready, partial,
// ready or error. Every key of index is required, error among them, so it has to be there also
// when nothing went wrong. In a source's entry, kind and note may be missing.
const char* const DOCTOR_OUTPUT = R"({
  "type": "object",
  "properties": {
    "sources": {
      "type": "array",
      "items": {
        "type": "object",
        "properties": {
          "source": {"type": "string"},
          "kind": {"type": "string"},
          "paths": {"type": "integer"},
          "readable_paths": {"type": "integer"},
          "paths_with_messages": {"type": "integer"},
          "errors": {"type": "array", "items": {"type": "object", "properties": {"path": {"type": "string"}, "error": {"type": "string"}}}},
          "status": {"type": "string", "enum": ["ok", "degraded"]},
          "note": {"type": "string", "description": "Only on a profile that hides a built-in source of the same name: how to read both."}
        },
        "required": ["source", "paths", "readable_paths", "paths_with_messages", "errors", "status"]
      }
    },
    "index": {
      "type": "object",
      "properties": {
        "db": {"type": "string"},
        "exists": {"type": "boolean"},
        "status": {"type": "string", "enum": ["not_ready", "partial", "ready", "error"]},
        "messages": {"type": "integer"},
        "sources": {"type": "array"},
        "missing_indexed_sources": {"type": "array", "items": {"type": "string"}},
        "freshness": {"type": "object"},
        "action": {"type": "string"},
        "error": {"type": "string"}
      },
      "required": ["db", "exists", "status", "messages", "sources", "missing_indexed_sources", "freshness", "action", "error"]
    },
    "ready": {"type": "boolean"}
  },
  "required": ["sources", "index", "ready"]
})";

// No argument is required, so {} is a valid call. source is an array here, while the search tool
// takes one comma-separated string. days is a number, not an integer: 0.5 stands for the last
// twelve hours. prune is not narrowed by source.
const char* const REFRESH_INPUT = R"({
  "type": "object",
  "properties": {
    "source": {"type": "array", "items": {"type": "string"}, "description": "Sources to refresh, in order. Without it, every built-in source."},
    "days": {"type": "number", "description": "Only read files modified in the last N days."},
    "prune": {"type": "boolean", "description": "Also remove from the index the files that no longer exist (deleted sessions), whatever their source. Without it they stay searchable."}
  },
  "additionalProperties": false
})";

// counts, skipped, errored and pruned are maps keyed by source, so the schema can fix only the
// type of their values. pruned is the one key not required, since it comes only with prune;
// errors_omitted is required even when it is 0.
const char* const REFRESH_OUTPUT = R"({
  "type": "object",
  "properties": {
    "db": {"type": "string"},
    "added": {"type": "integer", "description": "Messages written to the index."},
    "counts": {"type": "object", "additionalProperties": {"type": "integer"}, "description": "Messages read per source, from changed files."},
    "skipped": {"type": "object", "additionalProperties": {"type": "integer"}, "description": "Unchanged files per source."},
    "errored": {"type": "object", "additionalProperties": {"type": "integer"}, "description": "Files per source that could not be read."},
    "errors": {
      "type": "array",
      "items": {
        "type": "object",
        "properties": {"source": {"type": "string"}, "path": {"type": "string"}, "error": {"type": "string"}},
        "required": ["source", "path", "error"]
      }
    },
    "errors_omitted": {"type": "integer"},
    "pruned": {"type": "object", "additionalProperties": {"type": "integer"}, "description": "With prune: files per source that no longer existed and were removed from the index."}
  },
  "required": ["db", "added", "counts", "skipped", "errored", "errors", "errors_omitted"]
})";

// Each call parses the text again and returns a new tree, so a caller may change its copy, as
// search_output_schema does, without touching another tool's schema.
Json schema(const char* text) { return json::parse_json(text); }

// The built-in names the source filter takes, as the source table lists them.
Json search_input_schema() {
    // Works on a copy, since the literal cannot be edited, and fills in the names before parsing,
    // while the schema is still plain text. The names land inside a JSON string without escaping,
    // so they must not hold a quote or a backslash.
    std::string text = SEARCH_INPUT;
    std::string names;
    for (std::string_view name : sources::SOURCE_NAMES)
        names += (names.empty() ? "" : ", ") + std::string(name);
    // The marker has to stand in SEARCH_INPUT letter for letter. If it did not, find would return
    // npos and replace would throw std::out_of_range. Only the first occurrence is replaced.
    const std::string_view marker = "{built-in names}";
    text.replace(text.find(marker), marker.size(), names);
    return json::parse_json(text);
}

// The search output's arrays take their item schemas from the pieces above,
// so each shape is written once.
Json search_output_schema() {
    // Built from the inside out: the snippet schema goes into the result, then the result into the
    // output. The result is moved in that last step, so changes to it have to come before. The
    // keys looked up on the way must keep their names in the schema texts.
    Json result = schema(SEARCH_RESULT);
    result.find("properties")->find("best_snippets")->set("items", schema(SNIPPET));
    Json output = schema(SEARCH_OUTPUT);
    output.find("properties")->find("results")->set("items", std::move(result));
    return output;
}

}  // namespace

// Fills each entry in the field order of ToolSpec, with read_only and run last. run is left empty
// in every entry, so a function must be put there before a tool is called; calling an empty
// std::function throws std::bad_function_call. Agents act on the descriptions, so numbers in them
// have to follow the code that carries them out.
std::vector<ToolSpec> tool_descriptions() {
    std::vector<ToolSpec> tools;
    // The limit of three snippets is told only in this text; the schema sets no maximum for
    // best_snippets. The text also names brief, index_age_seconds and fresh, so renaming one of
    // them means changing it here as well.
    tools.push_back(
        {"search",
         "Search earlier agent sessions",
         "Full-text search over the transcripts of earlier coding-agent sessions on this machine. Returns "
         "sessions, best first, each with a result_id, title, working directory, last activity, up to three "
         "matching snippets (credentials masked) and, where the agent supports it, a resume command. Use it "
         "when the user refers to earlier work or when a past session may hold the answer. Pass a result_id "
         "to brief for a summary. index_age_seconds tells how old the index is; set fresh to true when a "
         "recent session is missing. The first search on an empty index builds it, which can take a while.",
         search_input_schema(),
         search_output_schema(),
         true,
         {}});
    // The cut to 320 characters is stated in this text and not in BRIEF_OUTPUT, so a new length
    // has to be changed here too.
    tools.push_back(
        {"brief",
         "Summarize one session",
         "A compact summary of one session named by a search result's result_id: title, working "
         "directory, message count, first and last activity, transcript path, resume command, and "
         "the first and last user messages and the last assistant message (each cut to 320 "
         "characters, credentials masked). Fails with a message when the id names no session or, "
         "as a bare session id, sessions of several sources.",
         schema(SESSION_INPUT),
         schema(BRIEF_OUTPUT),
         true,
         {}});
    // RESUME_OUTPUT requires resume_command, so a source that has none is a failure here and not
    // an empty string as in brief.
    tools.push_back({"resume",
                     "Command that reopens a session",
                     "The shell command that reopens a session (named by its result_id) in its own agent, "
                     "for the user to run. Fails with a message for sources that have no resume command "
                     "(for example Cursor and Amp) and for ids that name no session.",
                     schema(SESSION_INPUT),
                     schema(RESUME_OUTPUT),
                     true,
                     {}});
    // The cap of five examples is not part of the schema; paths there is the count of files, not a
    // list.
    tools.push_back({"sources",
                     "Agent stores on this machine",
                     "Every built-in source and custom source profile with the number of transcript files "
                     "found and up to five example paths. Use it to learn which agents have sessions here.",
                     schema(NO_INPUT),
                     schema(SOURCES_OUTPUT),
                     true,
                     {}});
    // index.action is worded as a shell command, so the description maps its two refresh forms to
    // calls of the refresh tool. If the action texts change, this mapping has to follow.
    tools.push_back({"doctor",
                     "Health of the stores and the index",
                     "Checks that every agent store can be read and that the index holds what the stores "
                     "hold: per-source file counts and read errors, indexed message counts, files not yet "
                     "indexed or changed since, and the action to take (index.action; \"run: wendlow "
                     "refresh\" means call the refresh tool, \"run: wendlow refresh --prune\" means call "
                     "it with prune true). ready is true when the index is complete.",
                     schema(NO_INPUT),
                     schema(DOCTOR_OUTPUT),
                     true,
                     {}});
    // The one entry with read_only false, because a refresh writes wendlow's own index and, with
    // prune, removes files from it.
    tools.push_back({"refresh",
                     "Update the index",
                     "Reads the transcripts that changed since the last refresh into wendlow's own index "
                     "(agents' stores are only read, never written) and returns the counts: messages added, "
                     "messages read per source, unchanged files skipped, files that failed with their first "
                     "errors. Incremental and usually fast; the first run over a large history can take "
                     "minutes.",
                     schema(REFRESH_INPUT),
                     schema(REFRESH_OUTPUT),
                     false,
                     {}});
    // Its schemas come from read_session.cpp, where they stand next to the code that fills the
    // page. The 64 KiB repeats READ_SESSION_MAX_TEXT_BYTES; a page passes that size only when its
    // first message alone is larger.
    tools.push_back({"read_session",
                     "Read one session's messages",
                     "The messages of one session (named by a result_id, a bare session id or a unique "
                     "beginning of one) in conversation order, a page at a time: each with its position, "
                     "time, role, kind (user, assistant, tool_call, tool_result) and text, credentials "
                     "masked. Pages hold at most limit messages and 64 KiB of text; pass next_offset to "
                     "read on. Give query to start at the first message holding one of its words, for "
                     "example the words of the search that found the session.",
                     read_session_input_schema(),
                     read_session_output_schema(),
                     true,
                     {}});
    return tools;
}

}  // namespace wendlow::mcp
