/*
 * Writes through a temporary file that replaces the target only on Commit. Open creates the
 * temporary beside the target, Write appends to it, and Commit flushes, closes and renames it.
 * Every failure goes through Fail or clears temporary_ itself, so no temporary is left behind; fd_
 * >= 0 means a file is open, and a non-empty temporary_ means a file still has to be removed.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/TemporaryFiles.h"

namespace quillar {

AtomicFile::~AtomicFile() { Abandon(); }

// Always returns false, so callers can return it directly; Abandon closes and removes the
// temporary, leaving the target untouched.
bool AtomicFile::Fail(const std::string& what, int err) {
    error_ = what + ": " + std::strerror(err);
    errno_ = err;
    Abandon();
    return false;
}

bool AtomicFile::Open(const std::filesystem::path& target) {
    // Opening again drops any earlier temporary; its target is not touched.
    Abandon();
    error_.clear();
    errno_ = 0;
    target_ = target;
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    RemoveStaleTemporaries(folder);
    const int fd = CreateTemporaryFile(folder, ".part", temporary_);
    if (fd < 0) return Fail("cannot create a file in " + folder.string(), errno);
    fd_ = fd;
    // A replaced file keeps its permissions (not following a link); a new one has those of any
    // new file, which the creation already gave.
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the target is not S_ISREG and its mode is
    // not copied; & 07777 keeps the permission, setuid, setgid and sticky bits.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(fd_, st.st_mode & 07777) != 0)
        return Fail("cannot set the mode of " + temporary_.string(), errno);
    return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked; the loop goes on from where it stopped and retries
    // after EINTR.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot write " + target_.string(), errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    // Flushing before the rename keeps the renamed file from showing incomplete contents after a
    // crash.
    if (::fsync(fd_) != 0) return Fail("cannot write " + target_.string(), errno);
    const int fd = fd_;
    // fd_ is cleared before close, so a failing close is never followed by a second close from
    // Abandon.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        error_ = "cannot write " + target_.string() + ": " + std::strerror(err);
        errno_ = err;
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        error_ = "cannot rename into " + target_.string() + ": " + std::strerror(err);
        errno_ = err;
        return false;
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder =
        target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    // Failing to open or flush the folder is ignored: the rename has already happened, so Commit
    // still reports success.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace quillar
