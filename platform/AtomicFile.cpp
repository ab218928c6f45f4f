#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillar {

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Fail(const std::string& what, int err) {
    error_ = what + ": " + std::strerror(err);
    Abandon();
    return false;
}

bool AtomicFile::Open(const std::filesystem::path& target) {
    Abandon();
    error_.clear();
    target_ = target;
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX.part")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps creates the file exclusively under a name no other writer holds.
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) return Fail("cannot create a file beside " + target.string(), errno);
    fd_ = fd;
    temporary_ = name.data();
    // mkostemps gives 0600; a finished output gets the mode of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) return Fail("cannot set the mode of " + temporary_.string(), errno);
    return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot write " + temporary_.string(), errno);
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
    if (::fsync(fd_) != 0) return Fail("cannot flush " + temporary_.string(), errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        error_ = "cannot close " + target_.string() + ": " + std::strerror(err);
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        error_ = "cannot rename into " + target_.string() + ": " + std::strerror(err);
        return false;
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder =
        target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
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
