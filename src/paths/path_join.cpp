/*
 * Offers two ways to extend a folder: join_path sends it through normalize_path_text first, while
 * append_path leaves the joining to std::filesystem. Beneath the first lies join_components, which
 * normalize_path_text itself calls to rebuild its text.
 */
#include "paths/path_join.hpp"

#include <filesystem>

#include "paths/path_order.hpp"

namespace wendlow::paths {

namespace fs = std::filesystem;

std::string join_components(const std::vector<std::string>& parts, char separator) {
    // The loop alone would turn the root's single empty component into "".
    if (parts.size() == 1 && parts[0].empty()) return std::string(1, separator);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string join_path(const std::string& dir, const std::string& name) {
    std::string base = normalize_path_text(dir);
    // Adding a separator to an empty base would turn a relative name into an absolute one.
    if (base.empty()) return name;
    if (base.back() != fs::path::preferred_separator) base += fs::path::preferred_separator;
    return base + name;
}

std::string join_path(const std::string& dir, std::initializer_list<const char*> names) {
    // Normalized again at every step, so that "." followed by ".config"
    // becomes ".config" rather than "./.config".
    std::string out = dir;
    for (const char* name : names) out = join_path(out, name);
    return out;
}

std::string append_path(const std::string& base, const std::string& name) {
    fs::path result(base);
    // An absolute `name` replaces the base here, whereas join_path would glue it on.
    result /= name;
    return result.string();
}

std::string append_path(const std::string& base, std::initializer_list<const char*> names) {
    fs::path result(base);
    for (const char* name : names) result /= name;
    return result.string();
}

}  // namespace wendlow::paths
