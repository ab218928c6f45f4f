#pragma once
// The desktop trash, as freedesktop.org defines it (Trash 1.0).
//
// A file on the volume of the home trash goes to $XDG_DATA_HOME/Trash (by default
// ~/.local/share/Trash); a file on another volume goes to that volume's own trash,
// $topdir/.Trash/$uid when the administrator prepared a shared .Trash folder (a real folder with
// the sticky bit), else $topdir/.Trash-$uid. The file is only ever renamed into the trash, never
// copied and deleted, so a failure leaves it where it was. Each trashed file gets a .trashinfo
// file with its original path and the deletion time so the desktop can restore it.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillar {

// Moves `path` (a file or a folder) to the trash. On failure returns false, leaves the file
// untouched and, when `error` is given, says why. `trashedAs`, when given, receives the path of
// the file inside the trash's files/ folder.
bool MoveToTrash(const std::filesystem::path& path, std::string* error = nullptr,
                 std::filesystem::path* trashedAs = nullptr);

// The home trash folder: $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash.
std::filesystem::path HomeTrashFolder();

// Percent-encodes a path for the Path= key (everything but unreserved characters and "/").
std::string EncodeTrashPath(std::string_view path);

}  // namespace quillar
