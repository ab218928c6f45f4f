#pragma once
// The bytes under the box reader: a read-only memory-mapped file, or a buffer in memory (tests,
// fuzzing). The reader asks for views of ranges; a view is clamped to the end of the source, so
// the caller compares the length it got with the length it needs before touching the bytes.
//
// A source is immutable once made. Views stay valid for the life of the source. Any thread may
// read a source; the movie record that owns it is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillar {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Size of the whole source in bytes (64-bit: files of 4 GiB and more are measured exactly).
    virtual uint64_t Size() const = 0;
    // The bytes [offset, offset + length) clamped to the end of the source; empty when the
    // offset lies at or beyond the end.
    virtual std::span<const uint8_t> View(uint64_t offset, uint64_t length) const = 0;
    // The path the source was opened from ("" for a memory buffer). Box nodes point at it so
    // that the writer can reopen the file.
    virtual const std::string& Path() const = 0;
    // A hint that [offset, offset + length) is about to be viewed piece by piece: a source that
    // reads on demand reads it at once. Does nothing by default.
    virtual void Prefetch(uint64_t offset, uint64_t length) const {
        (void)offset;
        (void)length;
    }

    // Copies exactly `length` bytes from `offset` into `out`; false (and nothing copied) when
    // the source ends before.
    bool Read(uint64_t offset, void* out, size_t length) const;
    // The whole range, or an empty span when it does not fit in the source.
    std::span<const uint8_t> ViewExact(uint64_t offset, uint64_t length) const;
};

// A read-only mapping of a whole file. An empty file maps to an empty source.
class MappedFile final : public ByteSource {
public:
    // Null when the file cannot be opened, is not a regular file, or cannot be mapped.
    static std::unique_ptr<MappedFile> Open(const std::string& path);
    ~MappedFile() override;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    uint64_t Size() const override { return size_; }
    std::span<const uint8_t> View(uint64_t offset, uint64_t length) const override;
    const std::string& Path() const override { return path_; }

private:
    MappedFile() = default;
    std::string path_;
    const uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
};

// Bytes held in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes, std::string path = {})
        : bytes_(std::move(bytes)), path_(std::move(path)) {}

    uint64_t Size() const override { return bytes_.size(); }
    std::span<const uint8_t> View(uint64_t offset, uint64_t length) const override;
    const std::string& Path() const override { return path_; }

private:
    std::vector<uint8_t> bytes_;
    std::string path_;
};

}  // namespace quillar
