// Highlighting of matches in snippets on a terminal. The brackets the index
// put around each match stay, so the text between the escape codes is exactly
// the piped text.

#include "present/search_render.hpp"
#include "present/snippet_marks.hpp"

namespace wendlow::present {

std::string highlighted_snippet(std::string_view snippet, const std::vector<std::string>& terms,
                                TextStyle style) {
    if (style == TextStyle::Plain) return std::string(snippet);
    std::string out;
    out.reserve(snippet.size() + 16);
    std::size_t pos = 0;
    for (const SnippetMark& mark : snippet_marks(snippet, terms)) {
        out.append(snippet.substr(pos, mark.open + 1 - pos));
        out.append(painted(snippet.substr(mark.open + 1, mark.close - mark.open - 1), SGR_MATCH, style));
        out.push_back(']');
        pos = mark.close + 1;
    }
    out.append(snippet.substr(pos));
    return out;
}

}  // namespace wendlow::present
