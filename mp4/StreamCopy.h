#pragma once
// Copying ranges of media data from one file into another without holding them in memory.
//
// The kernel copies the bytes itself (copy_file_range, which on some filesystems only shares
// the blocks); where it cannot (older kernels, some filesystem pairs), a bounded buffer of a
// few MiB carries the bytes with pread/write. Nothing here keeps more than that buffer.
// Any thread may call these; a file descriptor is used by one thread at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quillar {

enum class CopyResult {
    kOk,
    kFailed,     // a read or write failed (out of space included), or the source ended early
    kCancelled,  // the running flag was cleared between two steps of the copy
};

// Copies `length` bytes that start at `offset` in the file open on `inFd` to the current
// position of `outFd` (which then moves past them). The source position is not used or moved.
// `running`, when given, is checked between steps of at most 64 MiB.
CopyResult CopyFileRange(int inFd, uint64_t offset, uint64_t length, int outFd,
                         const std::atomic<bool>* running = nullptr);

// Copies a whole file to `target` through a temporary name beside it, renamed into place only
// when complete; a failure or cancellation leaves `target` as it was and no temporary file.
// The source is opened read-only.
CopyResult CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::atomic<bool>* running = nullptr);

// Writes all `n` bytes at the current position of `fd`, retrying short writes and EINTR;
// false on any error (out of space included).
bool WriteAll(int fd, const uint8_t* p, size_t n);

namespace detail {
// The buffered path on its own, as CopyFileRange takes it when the kernel cannot copy.
CopyResult BufferedCopyRange(int inFd, uint64_t offset, uint64_t length, int outFd,
                             const std::atomic<bool>* running);
}  // namespace detail

}  // namespace quillar
