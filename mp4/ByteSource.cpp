/*
 * Backs the box reader's byte access. The base class builds exact reads on each source's clamped
 * View, and there are two sources: a memory mapping of a whole file and a vector in memory. Both
 * sources clamp through the same helper.
 */
#include "mp4/ByteSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quillar {

namespace {

// Example: with size 100, offset 90 and length 20 give 10 bytes, and offset 100 gives an empty
// span.
std::span<const uint8_t> Clamp(const uint8_t* base, uint64_t size, uint64_t offset, uint64_t length) {
    if (offset >= size) return {};
    uint64_t available = size - offset;
    if (length > available) length = available;
    return {base + offset, static_cast<size_t>(length)};
}

}  // namespace

bool ByteSource::Read(uint64_t offset, void* out, size_t length) const {
    std::span<const uint8_t> view = ViewExact(offset, length);
    if (view.size() != length) return false;
    if (length) std::memcpy(out, view.data(), length);
    return true;
}

std::span<const uint8_t> ByteSource::ViewExact(uint64_t offset, uint64_t length) const {
    // Compares length with the room left instead of adding it to offset, so a huge length cannot
    // wrap the sum.
    if (offset > Size() || length > Size() - offset) return {};
    return View(offset, length);
}

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Made with new because the constructor is private.
    std::unique_ptr<MappedFile> file(new MappedFile());
    file->path_ = path;
    file->size_ = static_cast<uint64_t>(st.st_size);
    // An empty file is not mapped: base_ stays null and every view of it is empty.
    if (file->size_ > 0) {
        void* base = ::mmap(nullptr, static_cast<size_t>(file->size_), PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        file->base_ = static_cast<const uint8_t*>(base);
    }
    // The mapping keeps the file alive; the descriptor is not needed any more.
    ::close(fd);
    return file;
}

MappedFile::~MappedFile() {
    if (base_) ::munmap(const_cast<uint8_t*>(base_), static_cast<size_t>(size_));
}

std::span<const uint8_t> MappedFile::View(uint64_t offset, uint64_t length) const {
    return Clamp(base_, size_, offset, length);
}

std::span<const uint8_t> MemorySource::View(uint64_t offset, uint64_t length) const {
    return Clamp(bytes_.data(), bytes_.size(), offset, length);
}

}  // namespace quillar
