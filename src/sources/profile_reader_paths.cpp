// Path expansion for custom profiles. Patterns are expanded one component at a
// time from a set of base directories: a literal component is joined and kept
// when it exists, a wildcard component is matched against a directory
// listing, and "**" replaces each base by itself and every directory below it.
// Only existing files survive at the end.

#include "sources/profile_reader_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "paths/file_listing.hpp"
#include "paths/home_tilde.hpp"
#include "paths/path_join.hpp"
#include "paths/path_order.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

namespace fs = std::filesystem;

namespace {

bool is_real_directory(const fs::directory_entry& entry) {
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    return !ec && fs::is_directory(status);
}

// Entry names of a directory ("" is the current directory); none when it
// cannot be read.
std::vector<fs::directory_entry> entries_of(const std::string& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir),
                              fs::directory_options::skip_permission_denied, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    return entries;
}

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// The base itself and every non-hidden directory below it, not following
// links to directories (which could loop).
void add_directories_below(const std::string& base, std::vector<std::string>& out) {
    for (const fs::directory_entry& entry : entries_of(base)) {
        std::string name = entry.path().filename().string();
        if (is_hidden(name) || !is_real_directory(entry)) continue;
        std::string path = paths::append_path(base, name);
        out.push_back(path);
        add_directories_below(path, out);
    }
}

// Every non-hidden entry below the base, for a trailing "**".
void add_entries_below(const std::string& base, std::vector<std::string>& out) {
    for (const fs::directory_entry& entry : entries_of(base)) {
        std::string name = entry.path().filename().string();
        if (is_hidden(name)) continue;
        std::string path = paths::append_path(base, name);
        out.push_back(path);
        if (is_real_directory(entry)) add_entries_below(path, out);
    }
}

bool exists_as_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path.empty() ? fs::path(".") : fs::path(path), ec);
}

bool exists_at_all(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool is_file_following_links(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

std::vector<std::string_view> components_of(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// One code point of a pattern set, or a range of them.
struct SetItem {
    char32_t low;
    char32_t high;
};

}  // namespace

bool has_wildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern_utf8, std::string_view name_utf8) {
    const std::u32string pattern = unicode::to_u32(unicode::decode_utf8_lossy(pattern_utf8));
    const std::u32string name = unicode::to_u32(unicode::decode_utf8_lossy(name_utf8));

    // Matches one pattern token at `p` against one character; sets `next` to
    // the position after the token. Never called on "*".
    auto match_one = [&](std::size_t p, char32_t c, std::size_t& next) -> bool {
        if (pattern[p] == U'?') {
            next = p + 1;
            return true;
        }
        if (pattern[p] == U'[') {
            std::size_t j = p + 1;
            bool negate = false;
            if (j < pattern.size() && pattern[j] == U'!') {
                negate = true;
                ++j;
            }
            std::size_t items_start = j;
            if (j < pattern.size() && pattern[j] == U']') ++j;
            while (j < pattern.size() && pattern[j] != U']') ++j;
            if (j < pattern.size()) {
                std::vector<SetItem> items;
                for (std::size_t k = items_start; k < j; ++k) {
                    if (k + 2 < j && pattern[k + 1] == U'-') {
                        items.push_back({pattern[k], pattern[k + 2]});
                        k += 2;
                    } else {
                        items.push_back({pattern[k], pattern[k]});
                    }
                }
                bool in_set = std::any_of(items.begin(), items.end(), [c](const SetItem& item) {
                    return item.low <= c && c <= item.high;
                });
                next = j + 1;
                return in_set != negate;
            }
            // No closing bracket: the "[" is an ordinary character.
        }
        next = p + 1;
        return pattern[p] == c;
    };

    std::size_t p = 0, n = 0;
    std::size_t star_p = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == U'*') {
            star_p = ++p;
            star_n = n;
        } else if (p < pattern.size() && match_one(p, name[n], next)) {
            p = next;
            ++n;
        } else if (star_p != std::u32string::npos) {
            p = star_p;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

std::vector<std::string> glob_files(const std::string& pattern) {
    std::vector<std::string_view> parts = components_of(pattern);
    std::vector<std::string> bases;
    std::size_t first = 0;
    if (!pattern.empty() && pattern.front() == '/') {
        bases.push_back("/");
        first = 1;
    } else {
        bases.push_back("");
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        const std::string part(parts[i]);
        const bool last = i + 1 == parts.size();
        if (part.empty()) continue;  // "a//b" and a trailing "/"
        std::vector<std::string> next;
        if (part == "**") {
            for (const std::string& base : bases) {
                next.push_back(base);
                if (last)
                    add_entries_below(base, next);
                else
                    add_directories_below(base, next);
            }
        } else if (has_wildcard(part)) {
            const bool pattern_hidden = is_hidden(part);
            for (const std::string& base : bases)
                for (const fs::directory_entry& entry : entries_of(base)) {
                    std::string name = entry.path().filename().string();
                    if (is_hidden(name) && !pattern_hidden) continue;
                    if (!wildcard_match(part, name)) continue;
                    std::string path = paths::append_path(base, name);
                    if (last || exists_as_directory(path)) next.push_back(std::move(path));
                }
        } else {
            for (const std::string& base : bases) {
                std::string path = paths::append_path(base, part);
                if (last ? exists_at_all(path) : exists_as_directory(path)) next.push_back(std::move(path));
            }
        }
        bases = std::move(next);
        if (bases.empty()) break;
    }
    std::vector<std::string> files;
    for (std::string& path : bases)
        if (!path.empty() && is_file_following_links(path)) files.push_back(std::move(path));
    return files;
}

}  // namespace wendlow::sources
