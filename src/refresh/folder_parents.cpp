#include "refresh/folder_parents.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace wendlow::refresh {

namespace {

// The folder `path` is written in, without its trailing separators; nullopt
// for a path that names none.
std::optional<std::string_view> written_parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty()) return std::nullopt;  // "/x": the root is always there
    return parent;
}

class ParentCheck {
public:
    // Whether `folder` may be a folder: false only when it, or a folder it is
    // written in, is known not to be one. Resolving a path walks every folder
    // it is written in, so when one of them is missing, so is the path.
    bool parent_may_hold(std::string_view folder) {
        const auto parent = written_parent(folder);
        return !parent || is_folder(*parent);
    }

private:
    bool is_folder(std::string_view folder) {
        const auto known = answers_.find(std::string(folder));
        if (known != answers_.end()) return known->second;
        bool answer = parent_may_hold(folder);
        if (answer) {
            std::error_code error;
            answer = std::filesystem::is_directory(std::string(folder), error);
        }
        answers_.emplace(std::string(folder), answer);
        return answer;
    }

    std::unordered_map<std::string, bool> answers_;
};

}  // namespace

std::vector<std::string> folders_with_existing_parents(const std::vector<std::string>& folders) {
    ParentCheck check;
    std::vector<std::string> kept;
    kept.reserve(folders.size());
    for (const std::string& folder : folders)
        if (check.parent_may_hold(folder)) kept.push_back(folder);
    return kept;
}

}  // namespace wendlow::refresh
