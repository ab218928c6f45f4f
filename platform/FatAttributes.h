#pragma once
// FAT file attributes. Recorders mark some files hidden on their FAT/exFAT cards; a file moved
// where the recorder must see it gets the hidden attribute cleared. Other file systems have no
// such attribute and are left alone.
#include <filesystem>
#include <string>

namespace quillar {

// True when `path` lies on a vfat or exfat file system.
bool IsOnFatFileSystem(const std::filesystem::path& path);

// Clears the hidden attribute of `path` on vfat/exfat. Succeeds without doing anything on
// other file systems. On failure returns false and, when `error` is given, describes why.
bool ClearHiddenAttribute(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace quillar
