#pragma once
// The resume template language: literal text with "{field!conversion:spec}"
// placeholders, "{{" and "}}" for literal braces, and specs that may hold
// placeholders of their own.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::present {

// One piece of a parsed template: literal text, optionally followed by a
// placeholder.
struct TemplatePiece {
    std::string literal;
    bool has_field = false;
    std::string field_name;
    std::string conversion;  // one character (UTF-8), empty when none was given
    std::string spec;        // raw, still holding any nested placeholders
    bool spec_has_placeholders = false;
};

// A template that does not follow the syntax; what() describes the fault.
struct TemplateSyntaxError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Parses the whole text. Throws TemplateSyntaxError on the first fault.
std::vector<TemplatePiece> parse_resume_template(std::string_view text);

// Expands the template with the three field values as given (the caller has
// already quoted them for the shell). Answers nullopt on any fault: syntax, an
// unknown field, attribute or index access, an unknown conversion, a spec
// outside the supported form, or a placeholder nested two specs deep.
std::optional<std::string> expand_resume_template(std::string_view text, const std::string& source,
                                                  const std::string& session_id, const std::string& cwd);

}  // namespace wendlow::present
