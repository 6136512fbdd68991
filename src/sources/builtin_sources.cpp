// The listers, readers and resume ids that the rows of BUILTIN_SOURCES name
// and that no reader file of their own declares: mostly the bridges from the
// table's uniform signatures to the readers' own.

#include "sources/builtin_sources.hpp"

#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "sources/agent_readers.hpp"
#include "sources/aider_reader.hpp"
#include "sources/cline_reader.hpp"
#include "sources/codex_locations.hpp"
#include "sources/crush_reader.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/goose_reader.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/opencode_reader.hpp"
#include "sources/zed_reader.hpp"

namespace wendlow::sources {

namespace {

// Serves the rows whose transcripts sit at a fixed place below the home directory (claude, pi, omp
// and droid), which is why those rows name no location variable. The names are joined in the order
// given, so {".pi", "agent", "sessions"} gives .pi/agent/sessions below roots.home.
std::vector<std::string> jsonl_below_home(const Roots& roots, paths::PathStyle style,
                                          std::initializer_list<const char*> names) {
    return paths::list_jsonl_below(paths::join_path(roots.home, names), style);
}

}  // namespace

std::vector<std::string> codex_paths(const Roots& roots, paths::PathStyle style) {
    // The fallback already ends in .codex, so a value of CODEX_HOME stands for that folder itself,
    // not for the home directory above it. The variable's name has to agree with
    // location_variables in the codex row.
    return codex_rollout_paths(env_or(roots, "CODEX_HOME", paths::join_path(roots.home, {".codex"})), style);
}

std::vector<std::string> claude_paths(const Roots& roots, paths::PathStyle style) {
    auto files = jsonl_below_home(roots, style, {".claude", "projects"});
    // The prompt history lies beside the projects folder, not below it, so the listing above can't
    // have found it and adding it here makes no duplicate. It goes last, after the session files.
    std::string history = paths::join_path(roots.home, {".claude", "history.jsonl"});
    if (paths::path_exists(history)) files.push_back(history);
    return files;
}

std::vector<std::string> cursor_paths(const Roots& roots, paths::PathStyle style) {
    // Candidates for every platform are gathered without asking which one is running; a folder
    // that does not exist is dropped in the loop below.
    std::vector<std::string> users{
        paths::join_path(roots.home, {"Library", "Application Support", "Cursor", "User"}),
        paths::join_path(roots.xdg_config, {"Cursor", "User"}),
        paths::join_path(roots.home, {".config", "Cursor", "User"})};
    for (const auto& root : roots.appdata) users.push_back(paths::join_path(root, {"Cursor", "User"}));
    // Has to run before anything is listed: when roots.xdg_config is the .config folder of the
    // home directory, the second and third candidates are the same folder, and each database in it
    // would otherwise be listed twice.
    paths::remove_duplicate_paths(users, style);
    std::vector<std::string> files;
    for (const auto& user : users) {
        if (!paths::path_exists(user)) continue;
        // Within one user folder the global database comes first, then those of its workspaces.
        // Either may be missing without affecting the other.
        std::string global = paths::join_path(user, {"globalStorage", "state.vscdb"});
        if (paths::path_exists(global)) files.push_back(global);
        auto workspaces =
            paths::list_named_below(paths::join_path(user, {"workspaceStorage"}), "state.vscdb", style);
        files.insert(files.end(), workspaces.begin(), workspaces.end());
    }
    return files;
}

std::vector<std::string> pi_paths(const Roots& roots, paths::PathStyle style) {
    return jsonl_below_home(roots, style, {".pi", "agent", "sessions"});
}

std::vector<std::string> omp_paths(const Roots& roots, paths::PathStyle style) {
    return jsonl_below_home(roots, style, {".omp", "agent", "sessions"});
}

// Every history.jsonl first, then the thread files.
std::vector<std::string> amp_paths(const Roots& roots, paths::PathStyle style) {
    // The nullptr stands where opencode_paths passes its check for messages: here no file is
    // turned away for what it holds.
    auto files = one_file_per_dir(data_dirs(roots, "amp", style), "history.jsonl", nullptr, style);
    auto threads = amp_thread_paths(roots, style);
    files.insert(files.end(), threads.begin(), threads.end());
    return files;
}

std::vector<std::string> droid_paths(const Roots& roots, paths::PathStyle style) {
    return jsonl_below_home(roots, style, {".factory", "sessions"});
}

// A database without messages is left out of the listing.
std::vector<std::string> opencode_paths(const Roots& roots, paths::PathStyle style) {
    // The check runs during the listing itself, so a database that has since received its first
    // message appears the next time the files are listed.
    return one_file_per_dir(
        data_dirs(roots, "opencode", style), "opencode.db",
        [](const std::string& file) { return opencode_db_has_messages(file); }, style);
}

// The first parameter is the source name that the ReadFile signature calls for. It stays unnamed
// in the bridges whose reader serves a single source.
void read_codex(const std::string&, const std::string& path, const models::MessageSink& sink) {
    codex_messages(path, sink);
}

// The returned value marks where this reading stopped; handed back as `from`, it lets the next
// reading of the same file go on from there.
ReadResume read_codex_from(const std::string&, const std::string& path, const ReadResume& from,
                           const models::MessageSink& sink) {
    return codex_messages_from(path, from, sink);
}

void read_claude(const std::string&, const std::string& path, const models::MessageSink& sink) {
    // claude_paths mixes two kinds of file in one list, so the path alone decides which reader
    // gets it.
    if (is_claude_history_file(path)) {
        claude_history_messages(path, sink);
    } else {
        claude_messages(path, sink);
    }
}

ReadResume read_claude_from(const std::string&, const std::string& path, const ReadResume& from,
                            const models::MessageSink& sink) {
    // Has to split the files by the same test as read_claude. As the choice depends on the path
    // alone, a resume point goes back to the reader that made it.
    if (is_claude_history_file(path)) return claude_history_messages_from(path, from, sink);
    return claude_messages_from(path, from, sink);
}

void read_cursor(const std::string&, const std::string& path, const models::MessageSink& sink) {
    cursor_messages(path, sink);
}

// One reader serves pi, omp and droid, so the source name is passed on to tell them apart. The
// order changes on the way, from (source, path) to (path, source); both are strings, so a mix-up
// would still compile.
void read_agent_jsonl(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    agent_jsonl_messages(path, source, sink);
}

ReadResume read_agent_jsonl_from(const std::string& source, const std::string& path, const ReadResume& from,
                                 const models::MessageSink& sink) {
    return agent_jsonl_messages_from(path, source, from, sink);
}

void read_amp(const std::string&, const std::string& path, const models::MessageSink& sink) {
    // Any path that is not a thread file goes to the history reader, which matches the two kinds
    // of file amp_paths lists.
    if (is_amp_thread_file(path)) {
        amp_thread_messages(path, sink);
    } else {
        amp_history_messages(path, sink);
    }
}

// Amp's thread files are whole JSON documents, rewritten as a thread goes
// on: read whole, with nothing to go on from (offset 0).
ReadResume read_amp_from(const std::string&, const std::string& path, const ReadResume& from,
                         const models::MessageSink& sink) {
    if (!is_amp_thread_file(path)) return amp_history_messages_from(path, from, sink);
    // `from` is not looked at on this branch, so every call hands the thread's messages to the
    // sink from the beginning again.
    amp_thread_messages(path, sink);
    return ReadResume{};
}

void read_opencode(const std::string&, const std::string& path, const models::MessageSink& sink) {
    opencode_messages(path, sink);
}

void read_copilot(const std::string&, const std::string& path, const models::MessageSink& sink) {
    copilot_messages(path, sink);
}

void read_gemini(const std::string&, const std::string& path, const models::MessageSink& sink) {
    gemini_messages(path, sink);
}

void read_qwen(const std::string&, const std::string& path, const models::MessageSink& sink) {
    qwen_messages(path, sink);
}

void read_kimi(const std::string&, const std::string& path, const models::MessageSink& sink) {
    kimi_messages(path, sink);
}

void read_crush(const std::string&, const std::string& path, const models::MessageSink& sink) {
    crush_messages(path, sink);
}

void read_goose(const std::string&, const std::string& path, const models::MessageSink& sink) {
    goose_messages(path, sink);
}

// Kilo's databases go through the reader for OpenCode's kind of store, with the source name passed
// along so that the records are not taken for OpenCode's own.
void read_kilo(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    opencode_store_messages(path, source, sink);
}

void read_cline(const std::string&, const std::string& path, const models::MessageSink& sink) {
    cline_messages(path, sink);
}

// Shares Cline's task reader in the same way; a change to that reader affects this source too.
void read_roo(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    cline_task_messages(path, source, sink);
}

void read_continue(const std::string&, const std::string& path, const models::MessageSink& sink) {
    continue_messages(path, sink);
}

void read_aider(const std::string&, const std::string& path, const models::MessageSink& sink) {
    aider_messages(path, sink);
}

void read_zed(const std::string&, const std::string& path, const models::MessageSink& sink) {
    zed_messages(path, sink);
}

// Uses the Crush store reader under this row's own name, while read_crush calls the variant that
// takes no name.
void read_opencode_go(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    crush_store_messages(path, source, sink);
}

// A sub-agent's session reopens as the conversation that ran it.
std::optional<std::string> claude_session_to_resume(const std::string& session_id) {
    return claude_parent_session_id(session_id);
}

// Amp reopens its threads ("T-..."); the prompts of its history are no thread.
std::optional<std::string> amp_session_to_resume(const std::string& session_id) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "T-12ab" passes, while "xT-12ab" and an empty id give nullopt.
    if (session_id.rfind("T-", 0) != 0) return std::nullopt;
    return session_id;
}

// A Gemini checkpoint reopens with "/chat resume <tag>" inside Gemini only.
std::optional<std::string> gemini_session_to_resume(const std::string& session_id) {
    // Any id that is not a checkpoint's comes back unchanged.
    if (is_gemini_checkpoint_id(session_id)) return std::nullopt;
    return session_id;
}

// Only Cline's command-line sessions ("1784094124598_rruoq") can be resumed;
// a task of the VS Code extension (its id all digits) reopens from its panel.
std::optional<std::string> cline_session_to_resume(const std::string& session_id) {
    // One character that is not a digit is enough. "1784094124598_rruoq" passes over 13 digits and
    // is returned at the underscore; "1784094124598" alone runs to the end and gives nullopt, as
    // does an empty id.
    for (char c : session_id)
        if (c < '0' || c > '9') return session_id;
    return std::nullopt;
}

}  // namespace wendlow::sources
