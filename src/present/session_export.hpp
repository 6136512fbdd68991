#pragma once
// A session written as a document: Markdown that reads well where Markdown
// is rendered, one self-contained HTML page, or one JSON document. Each is
// written in three steps (opening with the header, one message at a time,
// closing), so a session of any length is written without being held.
//
// Transcript text is outside input: in HTML every character of it that
// markup could take as its own is written as a character reference, and the
// page allows no script, no network and no form; in Markdown it is written
// where neither Markdown nor HTML inside it takes effect.

#include <ostream>
#include <string>
#include <string_view>

#include "present/session_render.hpp"

namespace wendlow::present {

enum class ExportFormat { Markdown, Html, Json };

// "markdown", "html", "json" to a format; false for any other name.
bool export_format_named(std::string_view name, ExportFormat& format);
// The file name ending of a format: ".md", ".html", ".json".
std::string_view export_extension(ExportFormat format);

void write_export_opening(std::ostream& out, ExportFormat format, const SessionHeader& header);
// `first` is true for the first message written.
void write_export_message(std::ostream& out, ExportFormat format, const SessionHeader& header,
                          const ShownMessage& message, bool first);
void write_export_closing(std::ostream& out, ExportFormat format);

// The text with &, <, >, " and ' as character references and every control
// character but tab and line break as U+FFFD.
std::string html_escaped(std::string_view text);

// The text with Markdown's and HTML's own characters escaped, so that it
// reads as it stands when rendered.
std::string markdown_escaped(std::string_view text);

// A fence of backticks longer than any run of backticks in `text`, at least
// three.
std::string code_fence_for(std::string_view text);

}  // namespace wendlow::present
