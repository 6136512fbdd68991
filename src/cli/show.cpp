// `show`: one whole session from the index, read in conversation order and
// written as it is read, to a terminal (wrapped, coloured, paged when it
// does not fit) or plain to a pipe or as JSON lines.

#include <iostream>

#include "cli/brief.hpp"
#include "cli/commands.hpp"
#include "cli/pager.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/session_reading.hpp"
#include "json/json.hpp"
#include "pick/text_cells.hpp"
#include "present/redaction.hpp"
#include "present/session_render.hpp"
#include "present/session_selection.hpp"

namespace wendlow::cli {

namespace {

constexpr std::size_t TEXT_INDENT = 2;

// The message's text lines: wrapped to the width on a terminal, else one
// line as stored; matches painted.
void write_message(PagedOutput& out, const present::ShownMessage& message,
                   const std::vector<std::string>& words, present::TextStyle style) {
    write_line(out, present::message_heading(message, style));
    // Cleaned before matching, because the ranges are offsets into this very string, which is also
    // the one cut and painted below.
    const std::string text = present::terminal_safe(message.text);
    const auto ranges = present::match_ranges(text, words);
    const std::string indent(TEXT_INDENT, ' ');
    // Wrapping needs more than 12 columns: at 13 the text gets 11 cells beside the indent, at 12
    // it goes out unwrapped. The test also keeps the subtraction below from going under zero.
    if (!out.may_page || out.columns <= TEXT_INDENT + 10) {
        write_line(out, indent + present::painted_matches(text, 0, ranges, style));
    } else {
        const pick::Wrapped wrapped = pick::wrap_cells(text, out.columns - TEXT_INDENT, SIZE_MAX);
        for (const auto& [begin, end] : wrapped.lines) {
            // The offset begin goes along with each piece so that the ranges, which count from the
            // start of the whole text, still line up with it.
            if (!write_line(
                    out, indent + present::painted_matches(std::string_view(text).substr(begin, end - begin),
                                                           begin, ranges, style)))
                return;
        }
    }
    write_line(out, "");
}

}  // namespace

// Options are checked before the profiles and the index are touched, and a problem there gives
// status 2; a failed profile load or an unresolved id gives 1. After an optional pass over the
// session, the same reader feeds either JSON lines or the text output.
int cmd_show(const CliArgs& args) {
    if (const std::optional<std::string> problem = reading_options_problem(args)) {
        std::cerr << "wendlow show: error: " << *problem << "\n";
        return 2;
    }
    auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    store::ThreadStore store(args.db);
    const std::optional<store::SessionKey> key = session_key_or_message(store, args.result_id, args.source);
    if (!key) return 1;
    const present::ToolTraffic tools =
        args.no_tools ? present::ToolTraffic::Leave : present::ToolTraffic::Keep;
    const std::vector<std::string> words =
        args.match ? present::match_words(*args.match) : std::vector<std::string>{};
    // --head alone can be counted while reading. --tail and --around depend on what comes later in
    // the session, and with match words the first hit must be known before output starts.
    const bool needs_pass = args.tail || args.around || !words.empty();
    SessionPass pass;
    if (needs_pass) pass = scan_session(store, *key, tools, words);
    const present::SelectionRequest selection{args.head, args.tail, args.around};

    if (args.json) {
        const present::SessionHeader header =
            present::session_header(key->source, key->session_id, {}, nullptr);
        std::string line;
        auto write_json = [&](present::ShownMessage&& message) {
            line = json::to_json_line(present::message_json(header, message));
            line += '\n';
            std::cout << line;
            return static_cast<bool>(std::cout);
        };
        // No gap callback is given, so standard output carries message objects only. This branch
        // returns 0 even when no message was written.
        for_each_selected_message(store, *key, tools, pass, needs_pass, selection, write_json, nullptr);
        std::cout << std::flush;
        return 0;
    }

    pick::ensure_utf8_ctype();
    const present::TextStyle style = present::stdout_text_style();
    const present::SessionHeader header = present::session_header(
        key->source, key->session_id, store.session_outline(key->source, key->session_id), &*profiles);
    PagedOutput out = paged_output_for_stdout();
    // A hit is an index, not a position: hits {2} with positions {0, 3, 7} gives the pattern for
    // "[7] ".
    if (!pass.hits.empty())
        out.start_pattern =
            line_start_pattern("[" + std::to_string(pass.positions[pass.hits.front()]) + "] ");
    for (const std::string& line : present::header_lines(header)) write_line(out, line);
    write_line(out, "");
    const std::int64_t shown = for_each_selected_message(
        store, *key, tools, pass, needs_pass, selection,
        [&](present::ShownMessage&& message) {
            write_message(out, message, words, style);
            return !out.closed;
        },
        [&](std::int64_t left_out) {
            return write_line(out, present::gap_line(left_out, style)) && write_line(out, "");
        });
    // The match value is present here, since reading_options_problem turns away --around without
    // --match.
    if (args.around && pass.hits.empty())
        write_line(out, "No message matches: " + present::terminal_safe(*args.match));
    finish_output(out);
    // Showing nothing gives 1 only when the header counts no messages either, so --head 0 on a
    // session that has messages returns 0.
    return (args.around && pass.hits.empty()) || (shown == 0 && header.message_count == 0) ? 1 : 0;
}

}  // namespace wendlow::cli
