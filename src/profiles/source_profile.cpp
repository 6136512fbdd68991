/*
 * Converts one source profile between its JSON object and the struct, and holds the rule for
 * source names. Reading is forgiving and never judges the name: the profile file loaders call
 * from_dict first and then test the name with matches_source_name_rule. Saving goes through
 * to_dict, whose keys must stay the same as those from_dict reads, or a saved setting is lost on
 * the next load.
 */
#include "profiles/source_profile.hpp"

#include "json/value_rules.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::profiles {

namespace {

using json::Json;
using json::JsonKind;

// A hand-written profile file uses the readers' own value rules: absent, null,
// false, zero and empty values mean "not given", and scalars read as text.
using json::is_blank;
using json::text_form;

// A blank or absent value leaves `field` untouched, so whatever default SourceProfile gives it
// survives.
void take_text(const Json& object, const char* key, std::string& field) {
    const Json* value = object.find(key);
    if (!json::is_blank(value)) field = json::text_form(*value);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

SourceProfile SourceProfile::from_dict(const Json& object) {
    SourceProfile profile;
    take_text(object, "name", profile.name);
    // Accepts either an array or a lone scalar, so "paths": "/a" reads like "paths": ["/a"]. An
    // object has no reading as a path and adds nothing.
    if (const Json* paths = object.find("paths"); !json::is_blank(paths)) {
        if (paths->is_array()) {
            // A null element names no path at all, so it is dropped rather
            // than turned into a path that cannot exist.
            for (const Json& element : paths->items)
                if (!element.is_null()) profile.paths.push_back(json::text_form(element));
        } else if (!paths->is_object()) {
            // A single path written without the array around it.
            profile.paths.push_back(json::text_form(*paths));
        }
    }
    take_text(object, "format", profile.format);
    take_text(object, "session_key", profile.session_key);
    take_text(object, "message_key", profile.message_key);
    take_text(object, "role_key", profile.role_key);
    take_text(object, "text_key", profile.text_key);
    take_text(object, "timestamp_key", profile.timestamp_key);
    take_text(object, "cwd_key", profile.cwd_key);
    take_text(object, "title_key", profile.title_key);
    take_text(object, "resume_template", profile.resume_template);
    return profile;
}

// Every key is written, even for an empty field. The order here does not reach the profile file,
// which is written with sorted keys.
Json SourceProfile::to_dict() const {
    Json object = Json::object();
    object.set("name", Json::string(name));
    Json path_list = Json::array();
    for (const std::string& path : paths) path_list.push(Json::string(path));
    object.set("paths", std::move(path_list));
    object.set("format", Json::string(format));
    object.set("session_key", Json::string(session_key));
    object.set("message_key", Json::string(message_key));
    object.set("role_key", Json::string(role_key));
    object.set("text_key", Json::string(text_key));
    object.set("timestamp_key", Json::string(timestamp_key));
    object.set("cwd_key", Json::string(cwd_key));
    object.set("title_key", Json::string(title_key));
    object.set("resume_template", Json::string(resume_template));
    return object;
}

// The empty test must come before front(), which is undefined on an empty view. Letters and digits
// are ASCII only, so a byte of a multi-byte UTF-8 character is refused: "my-app_2" passes, "2app"
// and "é" do not.
bool matches_source_name_rule(std::string_view name) {
    if (name.empty() || !is_ascii_letter(name.front())) return false;
    for (char c : name)
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
    return true;
}

// Throws InvalidValueError for a malformed name first, so the reserved message only ever repeats a
// plain ASCII name. The reserved lookup is an exact, case-sensitive match, and the file loaders do
// not make it.
void validate_source_name(const std::string& name, const std::set<std::string>& reserved) {
    if (!matches_source_name_rule(name))
        throw InvalidValueError(
            "Source name must start with a letter and contain only letters, numbers, _ or -");
    if (reserved.contains(name)) throw InvalidValueError("Source name is reserved: " + name);
}

}  // namespace wendlow::profiles
