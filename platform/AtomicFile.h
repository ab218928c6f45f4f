#pragma once
// Writing a file so that it appears under its name only when complete: the bytes go into a new
// temporary file beside the target (platform/TemporaryFiles.h: a short unique name carrying the
// process id, created exclusively, never through a symbolic link), which is flushed to disk and
// renamed over the target on Commit. Every failure, and destruction without Commit, removes the
// temporary file, so the target keeps its old contents (or stays absent). Open first removes the
// stale temporaries that dead processes left in the folder. One thread uses an object at a time.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillar {

class AtomicFile {
  public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file ".quillar-<pid>-<random>.part" in the target's folder, with the
    // permissions of the file it replaces, else those a new file gets (0666 less the umask).
    // False with the reason in error() when it cannot.
    bool Open(const std::filesystem::path& target);
    // Appends bytes; false (and the file is abandoned) when a write fails.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Flushes the file to disk and renames it over the target. False (nothing changed at the
    // target) when that fails or an earlier write failed.
    bool Commit();
    // Removes the temporary file; the target is left as it was.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    // What failed, with the system's reason; empty while all went well.
    const std::string& error() const { return error_; }
    // The system's error number of the failure (ENOSPC, EROFS, EIO, ...); 0 while all went well.
    int errorNumber() const { return errno_; }

  private:
    bool Fail(const std::string& what, int err);

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::string error_;
    int errno_ = 0;
};

}  // namespace quillar
