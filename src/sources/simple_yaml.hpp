#pragma once
// The top-level scalars of a small YAML mapping, such as Copilot's
// workspace.yaml: "key: value" lines, quoted values, block scalars ("|", ">")
// and plain values continued on indented lines. Nested mappings, lists and
// anchors are not read: their keys give no value.

#include <map>
#include <string>
#include <string_view>

namespace wendlow::sources {

std::map<std::string, std::string> yaml_top_level_scalars(std::string_view text);

}  // namespace wendlow::sources
