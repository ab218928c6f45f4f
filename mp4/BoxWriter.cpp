/*
 * Writes an output file through a temporary file beside it: Open creates the temporary, Write
 * buffers small pieces and sends large ones straight to the descriptor, and CopyFromFd streams
 * file ranges into it after flushing the buffer, so the bytes stay in order. Commit flushes,
 * closes and renames the temporary over the target. Discard, which the destructor also runs,
 * deletes an uncommitted temporary. Any failure clears ok_, and from then until the next Open
 * every write, copy and commit fails.
 */
#include "mp4/BoxWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/TemporaryFiles.h"

namespace quillar {
namespace {

// 256 KiB (262144 bytes): the buffer's capacity, and the write size from which Write bypasses the
// buffer.
constexpr size_t kBufferLimit = 256u << 10;

}  // namespace

// A target without a folder part gives an empty folder: the cleanup then runs on "." while the
// empty folder goes to CreateTemporaryFile as it is.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    const std::filesystem::path folder = target.parent_path();
    // Temporaries that killed runs left in the folder go before a new one is made.
    RemoveStaleTemporaries(folder.empty() ? std::filesystem::path(".") : folder);
    return CreateTemporaryFile(folder, ".part", temporary);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::filesystem::path& target) {
    // Drops any temporary left by an earlier Open before the state is reset for the new target.
    Discard();
    target_ = target;
    committed_ = false;
    cancelled_ = false;
    position_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferLimit);
    fd_ = CreateTemporaryBeside(target, temporary_);
    ok_ = fd_ >= 0;
    return ok_;
}

void OutputFile::Fail() {
    ok_ = false;
}

bool OutputFile::Flush() {
    if (!ok_) return false;
    if (!buffer_.empty()) {
        if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
            Fail();
            return false;
        }
        buffer_.clear();
    }
    return true;
}

bool OutputFile::Write(const void* bytes, size_t size) {
    if (!ok_) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Example: with 200 KiB buffered, a 100 KiB write flushes first and is then buffered; a 300
    // KiB write also flushes first, so it reaches the file after the buffered bytes.
    if (buffer_.size() + size > kBufferLimit && !Flush()) return false;
    if (size >= kBufferLimit) {
        if (!WriteAll(fd_, p, size)) {
            Fail();
            return false;
        }
    } else {
        buffer_.insert(buffer_.end(), p, p + size);
    }
    position_ += size;
    return true;
}

bool OutputFile::WriteU16(uint16_t value) {
    uint8_t b[2];
    WriteU16BE(b, value);
    return Write(b, 2);
}

bool OutputFile::WriteU32(uint32_t value) {
    uint8_t b[4];
    WriteU32BE(b, value);
    return Write(b, 4);
}

bool OutputFile::WriteBoxHeader(uint32_t size, std::string_view type) {
    char t[4] = {' ', ' ', ' ', ' '};
    std::memcpy(t, type.data(), std::min<size_t>(4, type.size()));
    return WriteU32(size) && Write(t, 4);
}

bool OutputFile::CopyFromFd(int fd, uint64_t offset, uint64_t length) {
    // Flushing first keeps buffered bytes ahead of the copied range, and it also fails the call
    // when the file has already failed.
    if (!Flush()) return false;
    CopyResult r = CopyFileRange(fd, offset, length, fd_, running_);
    if (r != CopyResult::kOk) {
        cancelled_ = r == CopyResult::kCancelled;
        Fail();
        return false;
    }
    position_ += length;
    return true;
}

bool OutputFile::CopyFrom(const std::filesystem::path& source, uint64_t offset, uint64_t length) {
    if (!ok_) return false;
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail();
        return false;
    }
    bool done = CopyFromFd(fd, offset, length);
    ::close(fd);
    return done;
}

bool OutputFile::Commit() {
    if (!Flush()) {
        Discard();
        return false;
    }
    int fd = fd_;
    // fd_ is cleared before close so that Discard never closes the descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0) {  // a delayed write error (a full card) shows up here
        Fail();
        Discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Fail();
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    ok_ = false;
}

}  // namespace quillar
