/*
 * Copies byte ranges between file descriptors with copy_file_range. When the kernel refuses that
 * pair of files, it falls back to a pread/write loop through a buffer of at most 4 MiB. Both paths
 * work in steps of at most 64 MiB and look at the optional running flag before each step.
 * CopyWholeFile applies this to a whole file, writing through a BoxOutput that is committed only
 * after the last byte.
 */
#include "mp4/StreamCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "mp4/BoxTreeWriter.h"

namespace quillar {
namespace {

constexpr uint64_t kStep = 64ull << 20;           // between two looks at the running flag
constexpr size_t kFallbackBuffer = 4u << 20;      // the buffered path's only memory

bool StillRunning(const std::atomic<bool>* running) {
    // A null flag means the copy cannot be cancelled; a relaxed load suffices because only the
    // flag's own value is read.
    return running == nullptr || running->load(std::memory_order_relaxed);
}

// Buffered copy of [offset, offset + length) to the current position of outFd.
bool BufferedCopy(int inFd, uint64_t& offset, uint64_t length, int outFd) {
    // Sized to the range when it is under 4 MiB, so small copies allocate only what they need.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kFallbackBuffer)));
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        ssize_t r = ::pread(inFd, buffer.data(), want, static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;  // the source ended before the range did
        if (!WriteAll(outFd, buffer.data(), static_cast<size_t>(r))) return false;
        // offset advances through the reference, so BufferedCopyRange's next step starts where
        // this one ended.
        offset += static_cast<uint64_t>(r);
        length -= static_cast<uint64_t>(r);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero-byte write makes no progress and is treated as a failure.
        if (w == 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

namespace detail {
CopyResult BufferedCopyRange(int inFd, uint64_t offset, uint64_t length, int outFd,
                             const std::atomic<bool>* running) {
    while (length > 0) {
        if (!StillRunning(running)) return CopyResult::kCancelled;
        uint64_t step = std::min(length, kStep);
        if (!BufferedCopy(inFd, offset, step, outFd)) return CopyResult::kFailed;
        length -= step;
    }
    return CopyResult::kOk;
}
}  // namespace detail

CopyResult CopyFileRange(int inFd, uint64_t offset, uint64_t length, int outFd,
                         const std::atomic<bool>* running) {
    while (length > 0) {
        if (!StillRunning(running)) return CopyResult::kCancelled;
        // The kernel moves `in`, a copy of the offset, so the source descriptor's own position is
        // untouched; the null output offset uses and advances outFd's position.
        loff_t in = static_cast<loff_t>(offset);
        size_t step = static_cast<size_t>(std::min(length, kStep));
        ssize_t n = ::copy_file_range(inFd, &in, outFd, nullptr, step, 0);
        if (n > 0) {
            offset += static_cast<uint64_t>(n);
            length -= static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0) return CopyResult::kFailed;  // the source ended before the range did
        if (errno == EINTR) continue;
        // After a partial kernel copy, the buffered path continues from the offset and length
        // already advanced.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF || errno == EPERM || errno == ETXTBSY) {
            // This pair of files cannot be copied by the kernel: carry the rest ourselves.
            return detail::BufferedCopyRange(inFd, offset, length, outFd, running);
        }
        return CopyResult::kFailed;
    }
    return CopyResult::kOk;
}

CopyResult CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::atomic<bool>* running) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return CopyResult::kFailed;
    struct stat st {};
    // Directories, devices and other non-regular files are refused.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return CopyResult::kFailed;
    }
    BoxOutput out;
    out.SetRunningFlag(running);
    CopyResult result = CopyResult::kFailed;
    // Cancellation is told apart from failure by asking the output whether the running flag
    // stopped it.
    if (out.Open(target)) {
        // Copy through the descriptor already open, so the size and the bytes are one file's.
        if (out.CopyFromFd(in, 0, static_cast<uint64_t>(st.st_size)) && out.Commit())
            result = CopyResult::kOk;
        else
            result = out.Cancelled() ? CopyResult::kCancelled : CopyResult::kFailed;
    }
    ::close(in);
    return result;
}

}  // namespace quillar
