#pragma once
// Checks and files for the fuzz entries that read or write through the file system: the input as a file
// in memory (memfd, reopened by its /proc path) and a private scratch folder for outputs.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillar::fuzz {

// The bytes as a regular file that lives as long as the object; Path() opens it anew.
class MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size) {
        fd_ = memfd_create("quillar-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// A folder of this process under the temporary folder, emptied for each input.
inline std::filesystem::path ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("quillar-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("quillar-fuzz-" + std::to_string(::getpid())),
                                        ec);
        });
        return p;
    }();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(e.path(), ec);
    return folder;
}

// Stops the run where a check fails: the fuzzer reports the input as a crash.
[[noreturn]] inline void Fault(const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
    std::abort();
}

}  // namespace quillar::fuzz

#define QUILLAR_FUZZ_FAULT() ::quillar::fuzz::Fault(__FILE__, __LINE__)

namespace quillar::fuzz {

}  // namespace quillar::fuzz
