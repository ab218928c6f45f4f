#pragma once
// Renaming that never replaces: the move fails when the target name is taken, with no window
// between the check and the move in which another file could appear.
#include <filesystem>

namespace quillar {

// Renames `from` to `to` within one volume. Returns 0 on success, else an errno value: EEXIST
// when `to` exists, EXDEV when the two are on different volumes (nothing is copied).
// Uses renameat2(RENAME_NOREPLACE); where the file system lacks it, a hard link to the new name
// (which fails on an existing name) followed by removal of the old one.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quillar
