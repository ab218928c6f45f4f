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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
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
    while (length > 0) {
        const ssize_t n =
            ::pread(fd_, out, static_cast<size_t>(length), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

const std::vector<uint8_t>* BlockReadSource::Block(uint64_t index) const {
    auto it = blocks_.find(index);
    if (it != blocks_.end()) return &it->second;
    const uint64_t start = index * kBlockSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(kBlockSize, size_ - start)));
    if (!ReadAt(start, bytes.data(), bytes.size())) return nullptr;
    return &blocks_.emplace(index, std::move(bytes)).first->second;
}

std::span<const uint8_t> BlockReadSource::View(uint64_t offset, uint64_t length) const {
    if (offset >= size_) return {};
    length = std::min(length, size_ - offset);
    if (length == 0) return {};
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t first = offset / kBlockSize;
    const uint64_t last = (offset + length - 1) / kBlockSize;
    if (first == last) {
        const std::vector<uint8_t>* block = Block(first);
        if (!block) return {};
        return {block->data() + (offset - first * kBlockSize), static_cast<size_t>(length)};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!ReadAt(offset, bytes.data(), length)) return {};
    spans_.push_back(std::move(bytes));
    return {spans_.back().data(), spans_.back().size()};
}

}  // namespace quillar
