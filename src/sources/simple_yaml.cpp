/*
 * Reads the top-level "key: value" pairs of a small part of YAML into a map of strings. The text
 * is cut into lines, and each key line takes the indented and blank lines after it as its body.
 * The first character of the value then decides how it is read: as a block, as plain text that may
 * run on, or as a quoted string. The line views point into the caller's text, which must outlive
 * the call; the map holds copies.
 */
#include "sources/simple_yaml.hpp"

#include <algorithm>
#include <vector>

namespace wendlow::sources {

namespace {

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Files with CRLF endings would otherwise keep a "\r" at the end of their values.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string double_quoted(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char next = body[++i];
        // Only \n and \t are translated; any other escaped character stands for itself, which
        // covers \" and \\.
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

std::string single_quoted(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        // Two single quotes in a row stand for one: it''s becomes it's.
        if (body[i] == '\'' && i + 1 < body.size() && body[i + 1] == '\'') ++i;
    }
    return out;
}

// A plain value ends before " #", YAML's comment mark.
std::string plain(std::string_view value) {
    // The space is required, so "a#b" stays whole while "a #b" gives "a".
    const auto comment = value.find(" #");
    return std::string(trim(comment == std::string_view::npos ? value : value.substr(0, comment)));
}

std::string scalar(std::string_view value) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return double_quoted(value.substr(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return single_quoted(value.substr(1, value.size() - 2));
    return plain(value);
}

}  // namespace

std::map<std::string, std::string> yaml_top_level_scalars(std::string_view text) {
    std::map<std::string, std::string> out;
    const std::vector<std::string_view> lines = split_lines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        // Testing for an empty line first makes line[0] here and line.back() below valid. Indented
        // lines met here belong to no key.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '#' || line[0] == '-') continue;
        // The space is part of the mark, so "site: a:b" splits after "site" and a line such as
        // "a:b" is no key.
        const auto colon = line.find(": ");
        const bool bare = colon == std::string_view::npos && line.back() == ':';
        if (colon == std::string_view::npos && !bare) continue;
        const std::string key(trim(line.substr(0, bare ? line.size() - 1 : colon)));
        const std::string_view value = bare ? std::string_view() : trim(line.substr(colon + 2));
        // The indented lines that follow belong to this key.
        std::vector<std::string_view> body;
        // The body is consumed even for a bare key, which keeps nested entries from being read as
        // top-level ones. A bare key itself gets no entry in the map.
        while (i < lines.size() &&
               (lines[i].empty() || lines[i][0] == ' ' || lines[i][0] == '\t' || is_blank_line(lines[i]))) {
            body.push_back(lines[i++]);
        }
        while (!body.empty() && is_blank_line(body.back())) body.pop_back();
        if (!value.empty() && (value[0] == '|' || value[0] == '>')) {
            std::size_t indent = std::string_view::npos;
            // The smallest indent is removed from every line, so deeper lines keep the difference:
            // "  a" and "    b" under "|" give "a", a line break and "  b".
            for (std::string_view part : body)
                if (!is_blank_line(part)) indent = std::min(indent, part.find_first_not_of(" \t"));
            std::string joined;
            for (std::size_t k = 0; k < body.size(); ++k) {
                if (k > 0) joined += value[0] == '|' ? '\n' : ' ';
                // Blank lines took no part in the minimum and may be shorter than it, where substr
                // would throw; they add only their separator.
                if (!is_blank_line(body[k])) joined += body[k].substr(indent);
            }
            out[key] = std::move(joined);
        } else if (!value.empty() && value[0] != '"' && value[0] != '\'') {
            std::string joined = plain(value);
            // Continuation lines are joined by single spaces, each losing its own comment: "one"
            // followed by "  two # x" gives "one two".
            for (std::string_view part : body)
                if (!is_blank_line(part)) joined += " " + plain(part);
            out[key] = std::move(joined);
        } else if (!value.empty()) {
            out[key] = scalar(value);
        }
    }
    return out;
}

}  // namespace wendlow::sources
