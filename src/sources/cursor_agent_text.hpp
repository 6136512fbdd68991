#pragma once
// The text kept of one block of a Cursor agent transcript, taken a line at a
// time so that a block of any length is read in bounded memory. Used by
// cursor_agent_reader.cpp; cursor_user_text and cursor_assistant_text there
// are the same on a whole block.

#include <string>
#include <string_view>

#include "extract/text_flatten.hpp"

namespace wendlow::sources {

// A user block: the text of its <user_query> elements when it has one; else
// every line outside the context Cursor attaches (<attached_files>,
// <code_selection>, <git_diff_from_branch_to_main>, <user_info>, ...) and
// its "[Image]" marks.
struct CursorUserText {
    void add_line(std::string_view line);
    std::string finish();

    extract::TextCompactor query{extract::MAX_MESSAGE_CHARS};
    extract::TextCompactor rest{extract::MAX_MESSAGE_CHARS};
    bool in_query = false;
    bool saw_query = false;
    std::string wrapper;  // the element being skipped, "" outside one
};

// An assistant block less its thinking, tool calls, tool results and images.
// "<think>...</think>" is delimited. "[Thinking] " opens a summary whose end
// nothing marks: it is a run of "**Heading**" lines and paragraphs (one line
// each, blank lines between), so a line that follows a paragraph line
// directly, and is no heading, is where the answer begins. A "[Tool call]"
// runs to the next blank line (a patch to its "*** End Patch").
struct CursorAssistantText {
    void add_line(std::string_view line);
    std::string finish();

    enum class Mode { Text, Thinking, Think, ToolCall, Patch };
    enum class Last { Blank, Heading, Paragraph };
    extract::TextCompactor text{extract::MAX_MESSAGE_CHARS};
    Mode mode = Mode::Text;
    Last last = Last::Blank;
};

}  // namespace wendlow::sources
