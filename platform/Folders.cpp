/*
 * Builds the program's per-user folders from an XDG variable or the home folder, with "quillar"
 * appended; nothing is created, and an unknown home gives an empty path.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillar {
namespace fs = std::filesystem;

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

fs::path HomeFolder() {
    if (const char* home = NonEmptyEnv("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

fs::path XdgFolder(const char* variable, const char* homeRelative) {
    // A relative value such as "cache" is ignored, so the home fallback applies.
    if (const char* v = NonEmptyEnv(variable); v && v[0] == '/') return fs::path(v) / "quillar";
    fs::path home = HomeFolder();
    if (home.empty()) return {};
    return home / homeRelative / "quillar";
}

fs::path CacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

}  // namespace quillar
