#pragma once
// A byte source that reads a file with pread in page-sized pieces and keeps what it read for the
// life of the source. Scanning a card touches only a few kilobytes at the head and the end of
// each movie; reading them outright avoids mapping every file and the page faults, read-around
// and unmapping that come with it. The kernel is told the access is random, so a small read at
// the head does not set off read-ahead into the media data behind it: a cold file costs the
// pages the parse asks for and no more.
//
// Views stay valid as long as the source lives. Any thread may read; reads are serialised.
//
// Reading through pread rather than a mapping also matters when a card is pulled out or a file
// shrinks while it is open: a read then fails and the parse fails cleanly, where touching a
// mapped page past the new end of the file would kill the process with SIGBUS.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mp4/ByteSource.h"

namespace quillar {

class BlockReadSource final : public ByteSource {
  public:
    // Null when the file cannot be opened or is not a regular file.
    static std::unique_ptr<BlockReadSource> Open(const std::string& path);
    ~BlockReadSource() override;
    BlockReadSource(const BlockReadSource&) = delete;
    BlockReadSource& operator=(const BlockReadSource&) = delete;

    uint64_t Size() const override { return size_; }
    // The bytes [offset, offset + length) clamped to the end of the file; empty when the offset
    // lies at or beyond the end or the file cannot be read there.
    std::span<const uint8_t> View(uint64_t offset, uint64_t length) const override;
    const std::string& Path() const override { return path_; }
    // Reads [offset, offset + length) in one piece; when the file ends at most kTailSpan bytes
    // after it, the rest of the file comes with it (a movie's header box is followed by its
    // telemetry block and the end marker).
    void Prefetch(uint64_t offset, uint64_t length) const override;

    // Reads are whole pages; a piece read holds at least one.
    static constexpr uint64_t kPageSize = 4096;
    static constexpr uint64_t kTailSpan = 16 * 1024;
    // Bytes and read calls so far (tests, benchmarks).
    uint64_t BytesRead() const;
    uint64_t ReadCalls() const;

  private:
    struct Piece {
        uint64_t offset = 0;
        uint64_t length = 0;
        std::unique_ptr<uint8_t[]> bytes;  // not cleared before the read fills it
    };
    BlockReadSource() = default;
    bool ReadAt(uint64_t offset, uint8_t* out, uint64_t length) const;
    // The piece holding [offset, offset + length) (length > 0, inside the file), read when no
    // piece holds it yet; null when the read fails. Called with lock_ held.
    const Piece* Cover(uint64_t offset, uint64_t length) const;

    int fd_ = -1;
    uint64_t size_ = 0;
    std::string path_;
    mutable std::mutex lock_;            // guards pieces_ and the counters
    mutable std::deque<Piece> pieces_;   // in the order read; a deque keeps views valid
    mutable uint64_t bytesRead_ = 0, readCalls_ = 0;
};

}  // namespace quillar
