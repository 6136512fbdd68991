/*
 * Writes one session to a stream as Markdown, HTML or JSON, picking the writer by format at each
 * of three steps. The caller makes one opening call, then one call per message, then one closing
 * call, all with the same format, because the opening leaves HTML elements or a JSON array open
 * that only the closing ends. No state is kept between calls, which is why the caller has to say
 * which message is the first. The header and messages arrive already prepared, with secrets masked
 * by the session rendering code, so the work here is layout and escaping. Each value is escaped
 * for the place it lands in, since HTML text, Markdown text and code blocks follow different
 * rules.
 */
#include "present/session_export.hpp"

#include <algorithm>
#include <cctype>

#include "unicode/unicode.hpp"

namespace wendlow::present {

namespace {

// The page may draw with its own inline style and nothing else: even text
// that escaped its escaping could neither run nor fetch.
constexpr std::string_view HTML_OPENING =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src 'none'; form-action 'none'; base-uri 'none'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n";

// The style has to be inline because the page's policy blocks every other source. The class
// selectors must match the names from html_class and the literal ones in html_message. The
// pre-wrap on .text keeps a message's line breaks and indentation without any added tags. The dark
// scheme only redefines the colour variables, so a new colour needs a value in both blocks.
constexpr std::string_view HTML_STYLE =
    "<style>\n"
    ":root{color-scheme:light dark;--fg:#1f2328;--bg:#ffffff;--dim:#59636e;--line:#d1d9e0;"
    "--user:#0969da;--assistant:#1a7f37;--tool:#8250df;--box:#f6f8fa}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e6edf3;--bg:#0d1117;--dim:#9198a1;--line:#3d444d;"
    "--user:#4493f8;--assistant:#3fb950;--tool:#ab7df8;--box:#151b23}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0 auto;max-width:52rem;padding:1rem;font:16px/1.5 system-ui,-apple-system,'Segoe UI',"
    "sans-serif;color:var(--fg);background:var(--bg)}\n"
    "h1{font-size:1.4rem;margin:0 0 .5rem;overflow-wrap:anywhere}\n"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:.15rem .8rem;margin:0 0 1.5rem;"
    "font-size:.9rem}\n"
    "dt{color:var(--dim)}dd{margin:0;overflow-wrap:anywhere}\n"
    "section,details{border-top:1px solid var(--line);padding:.6rem 0}\n"
    "h2,summary{font-size:.95rem;font-weight:600;margin:0 0 .3rem}\n"
    "summary{cursor:pointer;color:var(--tool)}\n"
    ".user h2{color:var(--user)}.assistant h2{color:var(--assistant)}\n"
    "time{color:var(--dim);font-weight:400;margin-left:.5rem}\n"
    ".text{white-space:pre-wrap;overflow-wrap:anywhere;margin:0}\n"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;margin:0;padding:.5rem;background:var(--box);"
    "border-radius:6px;font:13px/1.45 ui-monospace,SFMono-Regular,Menlo,monospace}\n"
    "code{font:13px ui-monospace,SFMono-Regular,Menlo,monospace}\n"
    "</style>\n";

// Callers escape the result, the dash included. In Markdown it becomes a backslash and a dash,
// which renders as a plain dash.
std::string dash_if_empty(std::string_view text) { return text.empty() ? "-" : std::string(text); }

// Gives for example "3. User" for position 3 and the label "user". The result is not escaped; each
// caller does that for its own format.
std::string message_title(const ShownMessage& message) {
    std::string label(message_label(message));
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a byte of 0x80 or more would be where char is signed.
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return std::to_string(message.position) + ". " + label;
}

// The answer is written into a class attribute without escaping, so it must stay one of these
// fixed names. "other" has no rule of its own in HTML_STYLE and takes the page's normal text
// colour.
std::string_view html_class(models::MessageKind kind) {
    switch (kind) {
        case models::MessageKind::User:
            return "user";
        case models::MessageKind::Assistant:
            return "assistant";
        case models::MessageKind::ToolCall:
        case models::MessageKind::ToolResult:
            return "tool";
        case models::MessageKind::Other:
            break;
    }
    return "other";
}

// Only the value is escaped. The name is written as it stands and must be a fixed label, never
// session data.
void html_field(std::ostream& out, std::string_view name, std::string_view value) {
    out << "<dt>" << name << "</dt><dd>" << html_escaped(dash_if_empty(value)) << "</dd>\n";
}

// As in html_field, the name is trusted to be a literal and only the value is escaped.
void markdown_field(std::ostream& out, std::string_view name, std::string_view value) {
    out << "- **" << name << ":** " << markdown_escaped(dash_if_empty(value)) << "\n";
}

// A code span that holds `text` whatever backticks it has.
std::string markdown_code_span(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A span closes at a backtick run of exactly its fence's length, so one more than the longest
    // run cannot occur inside. Text with a run of two gets a fence of three. The padding spaces
    // keep a backtick at either end of the text apart from the fence, and a renderer strips them
    // again.
    const std::string fence(longest + 1, '`');
    return fence + " " + std::string(text) + " " + fence;
}

// An untitled session is headed by its source and id, as in "source:id". The page is left open
// inside the main element, where the messages go; write_export_closing ends it.
void html_opening(std::ostream& out, const SessionHeader& header) {
    const std::string heading = header.title.empty() ? header.source + ":" + header.session_id : header.title;
    out << HTML_OPENING << "<title>" << html_escaped(heading) << "</title>\n"
        << HTML_STYLE << "</head>\n<body>\n<header>\n<h1>" << html_escaped(heading) << "</h1>\n<dl>\n";
    html_field(out, "Source", header.source);
    html_field(out, "Session", header.session_id);
    html_field(out, "Folder", header.cwd);
    html_field(out, "First message", header.first_timestamp);
    html_field(out, "Last message", header.last_timestamp);
    html_field(out, "Messages", std::to_string(header.message_count));
    for (const std::string& file : header.files) html_field(out, "File", file);
    out << "<dt>Resume</dt><dd>";
    // session_header fills in the reason whenever the command is empty, so the parentheses have
    // content for headers built there.
    if (header.resume_command.empty()) {
        out << "none (" << html_escaped(header.no_resume_reason) << ")";
    } else {
        out << "<code>" << html_escaped(header.resume_command) << "</code>";
    }
    out << "</dd>\n</dl>\n</header>\n<main>\n";
}

void html_message(std::ostream& out, const ShownMessage& message) {
    // The title and time are escaped here once, and the time already holds its own tags. Escaping
    // either again below would show the references and tags as text.
    const std::string title = html_escaped(message_title(message));
    const std::string time =
        message.timestamp.empty() ? "" : "<time>" + html_escaped(message.timestamp) + "</time>";
    // Tool calls and results are often long, so they go into a details element that starts folded
    // and needs no script, which the page's policy would block. The full text is still in the
    // page.
    if (models::is_tool_traffic(message.kind)) {
        out << "<details class=\"tool\"><summary>" << title << time << "</summary><pre>"
            << html_escaped(message.text) << "</pre></details>\n";
        return;
    }
    out << "<section class=\"" << html_class(message.kind) << "\"><h2>" << title << time
        << "</h2><p class=\"text\">" << html_escaped(message.text) << "</p></section>\n";
}

// The field list ends without a blank line, because each message starts with a line break of its
// own.
void markdown_opening(std::ostream& out, const SessionHeader& header) {
    const std::string heading = header.title.empty() ? header.source + ":" + header.session_id : header.title;
    out << "# " << markdown_escaped(heading) << "\n\n";
    markdown_field(out, "Source", header.source);
    markdown_field(out, "Session", header.session_id);
    markdown_field(out, "Folder", header.cwd);
    markdown_field(out, "First message", header.first_timestamp);
    markdown_field(out, "Last message", header.last_timestamp);
    markdown_field(out, "Messages", std::to_string(header.message_count));
    for (const std::string& file : header.files) markdown_field(out, "File", file);
    if (header.resume_command.empty()) {
        out << "- **Resume:** none (" << markdown_escaped(header.no_resume_reason) << ")\n";
    } else {
        // The command goes into a code span rather than through markdown_escaped, since
        // backslashes inside a span are literal and would become part of a copied command.
        out << "- **Resume:** " << markdown_code_span(header.resume_command) << "\n";
    }
}

void markdown_message(std::ostream& out, const ShownMessage& message) {
    const std::string time = message.timestamp.empty() ? "" : " · " + message.timestamp;
    if (models::is_tool_traffic(message.kind)) {
        // The text is written unescaped inside the fence, where Markdown does not interpret it.
        // That holds only because the fence is longer than any backtick run in the text.
        const std::string fence = code_fence_for(message.text);
        // The summary is inside raw HTML, so it needs HTML escaping rather than Markdown escaping.
        // The blank line after it ends the HTML block; without it the fence would be taken as HTML
        // text and not as a code block.
        out << "\n<details>\n<summary>" << html_escaped(message_title(message) + time) << "</summary>\n\n"
            << fence << "text\n"
            << message.text << "\n"
            << fence << "\n\n</details>\n";
        return;
    }
    out << "\n## " << markdown_escaped(message_title(message) + time) << "\n\n"
        << markdown_escaped(message.text) << "\n";
}

}  // namespace

// Names must match exactly, including case. On an unknown name `format` is left untouched, so a
// default set by the caller survives.
bool export_format_named(std::string_view name, ExportFormat& format) {
    if (name == "markdown") {
        format = ExportFormat::Markdown;
    } else if (name == "html") {
        format = ExportFormat::Html;
    } else if (name == "json") {
        format = ExportFormat::Json;
    } else {
        return false;
    }
    return true;
}

std::string_view export_extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Markdown:
            return ".md";
        case ExportFormat::Html:
            return ".html";
        case ExportFormat::Json:
            break;
    }
    return ".json";
}

void write_export_opening(std::ostream& out, ExportFormat format, const SessionHeader& header) {
    switch (format) {
        case ExportFormat::Markdown:
            markdown_opening(out, header);
            return;
        case ExportFormat::Html:
            html_opening(out, header);
            return;
        case ExportFormat::Json:
            // JSON leaves the switch and is written after it. Its object and array stay open until
            // write_export_closing.
            break;
    }
    // The header's keys, then the messages as an array written one by one.
    out << "{\"session\":" << json::to_json_line(header_json(header)) << ",\"messages\":[";
}

// The header is used only for JSON, where each message repeats the session's source and id so that
// it can be read on its own.
void write_export_message(std::ostream& out, ExportFormat format, const SessionHeader& header,
                          const ShownMessage& message, bool first) {
    switch (format) {
        case ExportFormat::Markdown:
            markdown_message(out, message);
            return;
        case ExportFormat::Html:
            html_message(out, message);
            return;
        case ExportFormat::Json:
            break;
    }
    // JSON allows no comma after the last element, and the last message is not known while
    // streaming. The comma is therefore written before each message except the first.
    out << (first ? "\n" : ",\n") << json::to_json_line(message_json(header, message));
}

void write_export_closing(std::ostream& out, ExportFormat format) {
    switch (format) {
        case ExportFormat::Markdown:
            return;
        case ExportFormat::Html:
            out << "</main>\n</body>\n</html>\n";
            return;
        case ExportFormat::Json:
            break;
    }
    // With no messages the array holds just a line break, which is still valid JSON.
    out << "\n]}\n";
}

std::string html_escaped(std::string_view text) {
    std::string out;
    // The extra eighth leaves room for references, so 800 bytes of text reserve 900. It only saves
    // reallocations; the string grows further when needed.
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Decoding whole code points matters for the controls U+0080 to U+009F, which take two
        // bytes in UTF-8 and could not be told from parts of other characters byte by byte.
        // `start` keeps the beginning so the original bytes can be copied.
        const char32_t c = unicode::next_code_point(text, pos);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Carriage return is among the replaced characters, so a Windows line ending shows
                // U+FFFD before its line break.
                if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    return out;
}

std::string markdown_escaped(std::string_view text) {
    // Every ASCII punctuation character may be backslash-escaped in
    // CommonMark; these are the ones that can start markup. & < > become
    // references so that no HTML inside the text takes effect.
    static constexpr std::string_view ESCAPED = "\\`*_{}[]()#+-.!|~";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Going byte by byte is enough here, because every character tested is ASCII and the bytes of
    // a longer UTF-8 sequence are all 0x80 or above.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\n':
                // Two spaces before a line break make it a hard break. Without them a renderer
                // would join the lines into one paragraph.
                out += "  \n";
                break;
            default:
                // Without the cast, bytes of 0x80 and above would be negative where char is signed
                // and would be replaced as control characters.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                    out += "\xEF\xBF\xBD";
                } else {
                    // For example a_b becomes a\_b, and a line starting with "1." becomes "1\.",
                    // which keeps it from turning into a list.
                    if (ESCAPED.find(c) != std::string_view::npos) out += '\\';
                    out += c;
                }
        }
    }
    return out;
}

std::string code_fence_for(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A longest run of four gives a fence of five; text with no backticks gets three, the shortest
    // fence Markdown accepts.
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

}  // namespace wendlow::present
