#include "platform/Rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quillar {

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
        // A folder cannot be hard-linked; rename() refuses a non-empty target folder but would
        // replace an empty one, so this last path checks first.
        struct stat target {};
        if (lstat(to.c_str(), &target) == 0) return EEXIST;
        return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
        int code = errno;
        unlink(to.c_str());
        return code;
    }
    return 0;
}

}  // namespace quillar
