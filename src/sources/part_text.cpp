/*
 * Reduces message content, whether a bare string, a single part or an array of parts, to visible
 * text by gathering the kept strings in one array and flattening it.
 */
#include "sources/part_text.hpp"

#include "extract/key_tables.hpp"
#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

void keep_part(const Json& part, Json& kept) {
    if (part.is_string()) {
        kept.push(part);
        return;
    }
    if (!part.is_object() || !json::is_blank(part.find("thought"))) return;
    const Json* type = part.find("type");
    // A part without any type passes, so {"text": "hi"} is kept, while a type that is not a string
    // drops it.
    if (type != nullptr && !(type->is_string() && extract::is_text_part_type(type->text))) return;
    const Json* text = part.find("text");
    if (text != nullptr && text->is_string()) kept.push(*text);
}

}  // namespace

std::string visible_parts_text(const Json* content) {
    if (content == nullptr) return {};
    if (content->is_string()) return extract::content_to_text(*content);
    Json kept = Json::array();
    if (content->is_array()) {
        for (const Json& part : content->items) keep_part(part, kept);
    } else {
        keep_part(*content, kept);
    }
    return extract::content_to_text(kept);
}

}  // namespace wendlow::sources
