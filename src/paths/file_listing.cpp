#include "paths/file_listing.hpp"

#include <filesystem>
#include <functional>

#include "unicode/unicode.hpp"

namespace fs = std::filesystem;

namespace wendlow::paths {

namespace {

using NameTest = std::function<bool(const std::string&)>;

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Depth-first walk by hand rather than recursive_directory_iterator, so that a
// directory that cannot be read is skipped on its own and the walk goes on.
void walk(const fs::path& dir, const std::string& dir_text, const NameTest& matches,
          std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::string child = dir_text;
        if (child.empty() || child.back() != fs::path::preferred_separator)
            child += fs::path::preferred_separator;
        child += name;
        if (matches(name)) out.push_back(child);
        // A link to a directory is listed by its name but not entered. Both
        // tests read the type the directory listing already gave, where the
        // file system gives one: asking symlink_status() would cost a system
        // call per file, about half of a refresh that finds nothing changed.
        std::error_code link_ec;
        std::error_code dir_ec;
        if (!entry.is_symlink(link_ec) && !link_ec && entry.is_directory(dir_ec) && !dir_ec) {
            walk(entry.path(), child, matches, out);
        }
    }
}

enum class RootText { Normalized, AsWritten };

std::vector<std::string> list_below(const std::string& dir, const NameTest& matches, PathStyle style,
                                    RootText root_text = RootText::Normalized) {
    std::vector<std::string> out;
    std::string root = root_text == RootText::Normalized ? normalize_path_text(dir) : dir;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return out;
    walk(fs::path(root), root, matches, out);
    sort_paths(out, style);
    return out;
}

}  // namespace

std::vector<std::string> list_jsonl_below(const std::string& dir, PathStyle style) {
    if (style == PathStyle::Windows) {
        return list_below(
            dir, [](const std::string& name) { return ends_with(unicode::unicode_lower(name), ".jsonl"); },
            style);
    }
    return list_below(
        dir, [](const std::string& name) { return ends_with(name, ".jsonl"); }, style);
}

std::vector<std::string> list_jsonl_below_as_written(const std::string& dir, PathStyle style) {
    if (style == PathStyle::Windows) {
        return list_below(
            dir, [](const std::string& name) { return ends_with(unicode::unicode_lower(name), ".jsonl"); },
            style, RootText::AsWritten);
    }
    return list_below(
        dir, [](const std::string& name) { return ends_with(name, ".jsonl"); }, style, RootText::AsWritten);
}

std::vector<std::string> list_named_below(const std::string& dir, const std::string& name, PathStyle style) {
    if (style == PathStyle::Windows) {
        std::string wanted = unicode::unicode_lower(name);
        return list_below(
            dir, [wanted](const std::string& n) { return unicode::unicode_lower(n) == wanted; }, style);
    }
    return list_below(
        dir, [name](const std::string& n) { return n == name; }, style);
}

std::vector<std::string> list_files_below(const std::string& dir,
                                          const std::function<bool(const std::string& name)>& keep,
                                          PathStyle style) {
    return list_below(dir, keep, style);
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !ec;
}

}  // namespace wendlow::paths
