#pragma once
// The program's folders under the user's base folders (XDG base directories). Any thread.
#include <filesystem>

namespace quillar {

// "<base>/quillar" where <base> is the variable `variable` when it holds an absolute path, else
// "<home>/<homeRelative>" ($HOME, else the password database). Empty when neither is known.
std::filesystem::path XdgFolder(const char* variable, const char* homeRelative);

// The folder for temporary and cached files: $XDG_CACHE_HOME/quillar, else ~/.cache/quillar.
// Not created here.
std::filesystem::path CacheFolder();

}  // namespace quillar
