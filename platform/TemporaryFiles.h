#pragma once
// The program's temporary files and folders, and the removal of those left behind by runs that
// ended without cleaning up (a crash, kill -9, a power cut).
//
// Every temporary name has one pattern: ".quillar-<pid>-<12 hex digits>" followed by a suffix
// (".part" beside an output, ".mp4" or ".d" in the cache folder). The name is short (under 48
// bytes) whatever the output is called, carries the process that owns it, and is created
// exclusively without following a symbolic link, so a name that somebody else holds is never
// opened or overwritten. A name of this pattern whose process no longer runs is stale: the next
// run removes it. Nothing else is ever removed. Any thread.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillar {

// A fresh name of the pattern for this process: ".quillar-<pid>-<random>" + suffix.
std::string NewTemporaryName(std::string_view suffix);

// The owning process of a name of the pattern (any suffix of up to 8 letters, digits or dots);
// nothing for any other name.
std::optional<pid_t> TemporaryNameOwner(std::string_view name);

// Creates a new empty file of the pattern in `folder` (O_EXCL | O_NOFOLLOW, mode 0666 less the
// umask) and returns its descriptor, storing the path in `path`; -1 with errno set when it
// cannot.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string_view suffix,
                        std::filesystem::path& path);

// Creates a new folder of the pattern (suffix ".d") in `parent`, which is created when missing.
// Empty with the reason in `error` when it cannot.
std::filesystem::path CreateTemporaryFolder(const std::filesystem::path& parent,
                                            std::string* error = nullptr);

// Whether process `pid` still runs (it may belong to another user).
bool ProcessRuns(pid_t pid);

// Removes the files and folders of the pattern in `folder` (not below it) whose owning process
// no longer runs. Symbolic links of the pattern are removed, never followed. Returns how many
// were removed.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace quillar
