#pragma once
// Folders sifted by their parents before each is looked at: a folder whose
// parent folder is missing cannot be there either, so thousands of session
// folders under one folder this machine lacks cost one look, not one each.

#include <string>
#include <vector>

namespace wendlow::refresh {

// The folders of `folders` (in order, repeats kept) whose parent folder, as
// written, is a folder now, or that name no parent ("/", "x"). Every folder
// that is a folder now is kept. Each parent is looked at once, and only when
// its own parent is a folder.
std::vector<std::string> folders_with_existing_parents(const std::vector<std::string>& folders);

}  // namespace wendlow::refresh
