#pragma once
// What the readers of the later agents share: finding a session file's
// companions from its own path, folders written as file:// URIs, and times
// written as digits in a string.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::sources {

// The folder holding `path` ("" when it has none), in the host's style.
std::string parent_folder(const std::string& path);

// True when the file name ends in `extension` (".json"), compared without case.
bool has_extension(const std::string& path, std::string_view extension);

// The folder a file:// URI names (percent-decoded; "file:///c%3A/p" gives
// "c:/p"); any other text is taken as a folder already.
std::string folder_of_file_uri(const std::string& uri);

// A time as the index keeps it (dates::timestamp_text), where a string of
// digits ("1739118823126", as some agents write milliseconds) counts as the
// number it spells.
std::string time_text(const json::Json* value);

}  // namespace wendlow::sources
