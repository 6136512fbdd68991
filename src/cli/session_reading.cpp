/*
 * Checks the reading options, turns a result id into a session key, and streams the chosen
 * messages of that session to a visitor. Most selections take two reads: scan_session records
 * positions and match indexes without keeping any text, then for_each_selected_message reads again
 * and visits only the ranges picked from that record. Both reads need the same key and tool
 * setting, because the second compares each position with the first. Without a pass, only a head
 * limit is applied.
 */
#include "cli/session_reading.hpp"

#include <iostream>

#include "cli/brief.hpp"
#include "present/redaction.hpp"

namespace wendlow::cli {

std::optional<std::string> reading_options_problem(const CliArgs& args) {
    const std::pair<const char*, const std::optional<std::int64_t>*> counts[] = {
        {"--head", &args.head}, {"--tail", &args.tail}, {"--around", &args.around}};
    int given = 0;
    // A negative count is reported at once, before the number of options is judged, so --head -1
    // with --tail 5 yields the message about --head. Zero is accepted.
    for (const auto& [name, value] : counts) {
        if (!*value) continue;
        ++given;
        if (**value < 0) return std::string("argument ") + name + ": must be zero or more";
    }
    if (given > 1) return std::string("choose one of --head, --tail and --around");
    if (args.around && !args.match) return std::string("--around needs --match");
    return std::nullopt;
}

std::optional<store::SessionKey> session_key_or_message(store::ThreadStore& store,
                                                        const std::string& result_id,
                                                        const std::optional<std::string>& source) {
    // Only SessionLookupError becomes a printed line and nullopt; other exceptions go on to the
    // caller.
    try {
        return resolve_session_key(store, result_id, source);
    } catch (const SessionLookupError& e) {
        std::cerr << present::terminal_safe(e.what()) << "\n";
        return std::nullopt;
    }
}

SessionPass scan_session(store::ThreadStore& store, const store::SessionKey& key, present::ToolTraffic tools,
                         const std::vector<std::string>& words) {
    SessionPass pass;
    present::for_each_shown_message(
        store, key.source, key.session_id, tools, [&](present::ShownMessage&& message) {
            // The index is taken before the position is appended, so it names the slot this
            // message is about to get: a match in the third message records 2. Without words, hits
            // stays empty.
            if (!words.empty() && !present::match_ranges(message.text, words).empty())
                pass.hits.push_back(static_cast<std::int64_t>(pass.positions.size()));
            pass.positions.push_back(message.position);
            return true;
        });
    return pass;
}

std::int64_t for_each_selected_message(store::ThreadStore& store, const store::SessionKey& key,
                                       present::ToolTraffic tools, const SessionPass& pass, bool have_pass,
                                       const present::SelectionRequest& selection,
                                       const std::function<bool(present::ShownMessage&&)>& visit,
                                       const std::function<bool(std::int64_t)>& gap) {
    std::int64_t visited = 0;
    if (!have_pass) {
        const std::optional<std::int64_t> limit = selection.head;
        // A limit of 0 has to end here, since the test below comes after the visit and would let
        // one message through.
        if (limit && *limit <= 0) return 0;
        present::for_each_shown_message(store, key.source, key.session_id, tools,
                                        [&](present::ShownMessage&& message) {
                                            ++visited;
                                            if (!visit(std::move(message))) return false;
                                            return !limit || visited < *limit;
                                        });
        return visited;
    }
    const auto count = static_cast<std::int64_t>(pass.positions.size());
    const auto ranges = present::selected_ranges(count, pass.hits, selection);
    std::int64_t shown_up_to = 0;  // index after the last message visited
    bool going = true;
    for (const auto& range : ranges) {
        // Named copies: a lambda may not capture a structured binding in
        // every compiler this builds with (clang 14 for the fuzz targets).
        const std::int64_t begin = range.first;
        const std::int64_t end = range.second;
        // Ranges are half-open indexes into pass.positions. With 10 positions and ranges 2 to 4
        // and 7 to 10, gap is told 2, then 3, and nothing after the last range.
        if (begin > shown_up_to && gap && !gap(begin - shown_up_to)) return visited;
        std::int64_t index = begin;
        present::for_each_shown_message(
            store, key.source, key.session_id, tools,
            [&](present::ShownMessage&& message) {
                // Rows stored after the pass (a refresh meanwhile) are not shown.
                if (index >= end || message.position != pass.positions[static_cast<std::size_t>(index)])
                    return false;
                ++index;
                ++visited;
                // Tells a visitor's refusal, which ends the whole walk, from a finished range or a
                // position mismatch, which ends only this read.
                going = visit(std::move(message));
                return going && index < end;
            },
            pass.positions[static_cast<std::size_t>(begin)]);
        if (!going) return visited;
        shown_up_to = end;
    }
    if (!ranges.empty() && shown_up_to < count && gap) gap(count - shown_up_to);
    return visited;
}

}  // namespace wendlow::cli
