#pragma once
// A byte source that reads a file with pread in aligned 64 KiB blocks and keeps what it read for
// the life of the source. Scanning a card touches only a few kilobytes at the head and the end of
// each movie; reading them outright avoids mapping every file and the page faults, read-around
// and unmapping that come with it, and reads no more of a cold file than the parse asks for.
//
// Views stay valid as long as the source lives. Any thread may read; reads are serialised.
//
// Reading through pread rather than a mapping also matters when a card is pulled out or a file
// shrinks while it is open: a read then fails and the parse fails cleanly, where touching a
// mapped page past the new end of the file would kill the process with SIGBUS.
#include <cstdint>
#include <deque>
#include <map>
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

    static constexpr uint64_t kBlockSize = 64 * 1024;

  private:
    BlockReadSource() = default;
    const std::vector<uint8_t>* Block(uint64_t index) const;
    bool ReadAt(uint64_t offset, uint8_t* out, uint64_t length) const;

    int fd_ = -1;
    uint64_t size_ = 0;
    std::string path_;
    mutable std::mutex lock_;  // guards blocks_ and spans_
    mutable std::map<uint64_t, std::vector<uint8_t>> blocks_;  // by block index
    mutable std::deque<std::vector<uint8_t>> spans_;           // views across blocks
};

}  // namespace quillar
