/*
 * Reads a regular file with pread in page-aligned pieces and keeps every piece until the source is
 * destroyed, so View can return spans into that memory. View and Prefetch clamp the range to the
 * size taken at open, take the lock and go through Cover, which reuses a piece holding the whole
 * range or reads a new one through ReadAt.
 */
#include "mp4/BlockReadSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillar {

std::unique_ptr<BlockReadSource> BlockReadSource::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Directories and devices are refused, so the size kept below is a regular file's length at
    // open time.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Only the pages asked for: no read-ahead from the head into the media data.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    std::unique_ptr<BlockReadSource> source(new BlockReadSource());
    source->fd_ = fd;
    source->size_ = static_cast<uint64_t>(st.st_size);
    source->path_ = path;
    return source;
}

BlockReadSource::~BlockReadSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool BlockReadSource::ReadAt(uint64_t offset, uint8_t* out, uint64_t length) const {
    ++readCalls_;
    while (length > 0) {
        const ssize_t n =
            ::pread(fd_, out, static_cast<size_t>(length), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A zero return means the file ended early, for instance because it shrank, and fails the
        // whole read.
        if (n <= 0) return false;
        bytesRead_ += static_cast<uint64_t>(n);
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

const BlockReadSource::Piece* BlockReadSource::Cover(uint64_t offset, uint64_t length) const {
    for (const Piece& p : pieces_)
        if (offset >= p.offset && offset + length <= p.offset + p.length) return &p;
    const uint64_t first = offset / kPageSize * kPageSize;
    // E.g. offset 5000, length 100: first = 4096, end = 8192 (or the file size if smaller), and
    // View returns the bytes from 904 in that piece.
    const uint64_t end = std::min(size_, (offset + length + kPageSize - 1) / kPageSize * kPageSize);
    Piece piece;
    piece.offset = first;
    piece.length = end - first;
    piece.bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(piece.length));
    if (!ReadAt(first, piece.bytes.get(), piece.length)) return nullptr;
    pieces_.push_back(std::move(piece));
    return &pieces_.back();
}

std::span<const uint8_t> BlockReadSource::View(uint64_t offset, uint64_t length) const {
    if (offset >= size_) return {};
    length = std::min(length, size_ - offset);
    if (length == 0) return {};
    std::lock_guard<std::mutex> guard(lock_);
    const Piece* piece = Cover(offset, length);
    if (!piece) return {};
    return {piece->bytes.get() + (offset - piece->offset), static_cast<size_t>(length)};
}

void BlockReadSource::Prefetch(uint64_t offset, uint64_t length) const {
    if (offset >= size_) return;
    length = std::min(length, size_ - offset);
    // E.g. size 100000, offset 80000, length 5000: 15000 bytes would remain, which is at most
    // kTailSpan, so length becomes 20000 and the tail comes in the same read.
    if (size_ - (offset + length) <= kTailSpan) length = size_ - offset;
    if (length == 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    Cover(offset, length);
}

uint64_t BlockReadSource::BytesRead() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bytesRead_;
}

uint64_t BlockReadSource::ReadCalls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return readCalls_;
}

}  // namespace quillar
