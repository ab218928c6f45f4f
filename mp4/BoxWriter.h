#pragma once
// The output side of joining and splitting: a file written under a temporary name beside its
// final name, and the big-endian box helpers the writers use.
//
// An OutputFile never leaves a partial file under the output name: bytes go to a hidden
// temporary file in the same folder, which Commit() renames over the output name once
// everything is written. A file that is never committed (an error, a cancellation, an
// exception) is removed when the object goes. Small writes are buffered; media ranges are
// streamed from their source files with the kernel's copy (StreamCopy.h). Errors are sticky:
// after the first failed write every further call fails, so a writer may check once at the end.
// One thread uses an OutputFile at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mp4/StreamCopy.h"

namespace quillar {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `target`. False when the folder cannot take it.
    bool Open(const std::filesystem::path& target);

    // Checked between steps of every media copy; a cleared flag fails the file as cancelled.
    void SetRunningFlag(const std::atomic<bool>* running) { running_ = running; }

    bool Write(const void* bytes, size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);
    // A box header: 32-bit size and four-character type.
    bool WriteBoxHeader(uint32_t size, std::string_view type);

    // Appends `length` bytes from `offset` of the file at `source`, opened read-only.
    bool CopyFrom(const std::filesystem::path& source, uint64_t offset, uint64_t length);
    // The same from a descriptor the caller keeps open (its position is not used).
    bool CopyFromFd(int fd, uint64_t offset, uint64_t length);

    // Bytes written so far (buffered ones included).
    uint64_t Position() const { return position_; }
    bool Ok() const { return ok_; }
    bool Cancelled() const { return cancelled_; }

    // Writes out the buffer and renames the temporary file over the output name.
    bool Commit();
    // Removes the temporary file (also done by the destructor unless committed).
    void Discard();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

private:
    bool Flush();
    void Fail();

    int fd_ = -1;
    bool ok_ = false;
    bool cancelled_ = false;
    bool committed_ = false;
    uint64_t position_ = 0;
    std::vector<uint8_t> buffer_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    const std::atomic<bool>* running_ = nullptr;
};

// Opens a hidden file with a fresh name in the folder of `target` for writing (O_EXCL) and
// stores its path in `temporary`. Returns the descriptor or -1.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary);

// Big-endian reads and writes on leaf payload copies. The caller checks the bounds.
inline uint32_t ReadU32BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t ReadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void WriteU32BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void WriteU16BE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace quillar
