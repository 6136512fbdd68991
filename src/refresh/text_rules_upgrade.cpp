#include "refresh/text_rules_upgrade.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "extract/text_flatten.hpp"
#include "store/text_rules_state.hpp"

namespace wendlow::refresh {

namespace {

// The sources whose stored text a version changed; none listed means every
// source's. A change in one reader reads again only that reader's files.
struct RulesChange {
    int version;
    std::vector<std::string_view> sources;
};

const std::array<RulesChange, 6>& rules_changes() {
    static const std::array<RulesChange, 6> changes = {{
        {2, {}},
        // Kimi's turn times and titles; the prompt logs of Amp and Claude
        // Code; Cursor's bubbles that share an id; Cline's wrapped prompts;
        // Copilot's session names. (The Go OpenCode's stores, once read as
        // Crush's, are new files of their own source: refresh/moved_stores.)
        {3, {"kimi", "amp", "claude", "cursor", "cline", "copilot"}},
        // Claude Code's tool calls and results marked as tool traffic.
        {4, {"claude"}},
        // Cursor's epoch-millisecond times as ISO text; a workspace's folder.
        {5, {"cursor"}},
        // Claude Code's sub-agent rows out of the parent's session.
        {6, {"claude"}},
        // Titles: Claude Code's summary and slash commands, droid's named
        // sessions, Codex's first prompt.
        {7, {"claude", "droid", "codex"}},
    }};
    return changes;
}

}  // namespace

std::int64_t mark_files_for_new_text_rules(store::ThreadStore& store) {
    sqlite::Database& db = store.conn();
    const std::int64_t stored = store::stored_text_rules_version(db);
    // An index made by a newer build is left as it is.
    if (stored >= extract::TEXT_RULES_VERSION) return 0;
    std::vector<std::string_view> sources;
    bool every_source = false;
    for (const RulesChange& change : rules_changes()) {
        if (change.version <= stored) continue;
        if (change.sources.empty()) every_source = true;
        // A source that several versions changed is marked, and counted, once.
        for (std::string_view source : change.sources) {
            if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
        }
    }
    std::int64_t marked = 0;
    if (every_source) {
        marked = store::mark_every_file_for_reading(db);
    } else {
        for (std::string_view source : sources) marked += store::mark_source_files_for_reading(db, source);
    }
    store::set_text_rules_version(db, extract::TEXT_RULES_VERSION);
    return marked;
}

}  // namespace wendlow::refresh
