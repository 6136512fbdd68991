#include "paths/file_listing.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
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
void walk_by_iterator(const fs::path& dir, const std::string& dir_text, const NameTest& matches,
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
            walk_by_iterator(entry.path(), child, matches, out);
        }
    }
}

#ifndef _WIN32
struct FolderEntry {
    std::string name;
    bool enter = false;
};

// The same walk on descriptors: each folder is opened by its name in the
// folder above, as `find` does, where the walk by iterator opens every folder
// by its whole path and makes a path object for each entry. The entries of a
// folder are read first and taken in byte order of their names, so that the
// paths come out already in path order (a folder's own path, then what lies
// below it, then the next name) and the sort after finds nothing to move.
// The type comes from the listing where the file system gives one; a link is
// listed by its name and never entered.
void walk_by_descriptor(int folder, const std::string& dir_text, const NameTest& matches,
                        std::vector<std::string>& out) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool enter = false;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            enter = ::fstatat(::dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        } else {
            enter = entry->d_type == DT_DIR;
        }
        entries.push_back({name, enter});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::string child = dir_text;
    if (child.empty() || child.back() != '/') child += '/';
    const std::size_t stem = child.size();
    for (const FolderEntry& entry : entries) {
        child.resize(stem);
        child += entry.name;
        if (matches(entry.name)) out.push_back(child);
        if (!entry.enter) continue;
        const int below =
            ::openat(::dirfd(listing), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) walk_by_descriptor(below, child, matches, out);
    }
    ::closedir(listing);
}
#endif

enum class RootText { Normalized, AsWritten };
enum class Walk { Fastest, ByIterator };

std::vector<std::string> list_below(const std::string& dir, const NameTest& matches, PathStyle style,
                                    RootText root_text = RootText::Normalized, Walk how = Walk::Fastest) {
    std::vector<std::string> out;
    std::string root = root_text == RootText::Normalized ? normalize_path_text(dir) : dir;
    if (root.empty()) return out;
#ifndef _WIN32
    if (how == Walk::Fastest) {
        const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return out;
        walk_by_descriptor(folder, root, matches, out);
        sort_paths(out, style);
        return out;
    }
#endif
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    walk_by_iterator(fs::path(root), root, matches, out);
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

std::vector<std::string> list_files_below_by_iterator(
    const std::string& dir, const std::function<bool(const std::string& name)>& keep, PathStyle style,
    bool as_written) {
    return list_below(dir, keep, style, as_written ? RootText::AsWritten : RootText::Normalized,
                      Walk::ByIterator);
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !ec;
}

}  // namespace wendlow::paths
