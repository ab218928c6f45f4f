#pragma once
// The one writer of box trees: fast start, join and split all write a parsed movie's tree back
// out through it, each with its own few rules (BoxTreeRules), and all of them into a BoxOutput.
//
// A BoxOutput never leaves a partial file under the output name: it writes through
// platform/AtomicFile, whose temporary file is renamed over the output name by Commit once
// everything is written and flushed. A file that is never committed (an error, a cancellation,
// an exception) is removed when the object goes. Small writes are gathered in a buffer; media
// ranges go from their source files in large kernel copies (copy_file_range, with a read/write
// fallback where the kernel refuses, StreamCopy.h). Source files are opened once per output,
// however many boxes come from them. Errors are sticky: after the first failed write every
// further call fails, so a writer may check once at the end. One thread uses an output at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mp4/ByteOrder.h"
#include "mp4/Mp4Reader.h"
#include "platform/AtomicFile.h"

namespace quillar {

class BoxOutput {
public:
    BoxOutput() = default;
    ~BoxOutput();
    BoxOutput(const BoxOutput&) = delete;
    BoxOutput& operator=(const BoxOutput&) = delete;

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

    // Appends `length` bytes from `offset` of the file at `source`, opened read-only (once for
    // the life of the output).
    bool CopyFrom(const std::filesystem::path& source, uint64_t offset, uint64_t length);
    // The same from a descriptor the caller keeps open (its position is not used).
    bool CopyFromFd(int fd, uint64_t offset, uint64_t length);
    // Reads `size` bytes at `offset` of `source` (through the same open descriptor) into `to`.
    bool ReadFrom(const std::filesystem::path& source, uint64_t offset, void* to, size_t size);

    // Bytes written so far (buffered ones included).
    uint64_t Position() const { return position_; }
    bool Ok() const { return ok_; }
    bool Cancelled() const { return cancelled_; }

    // Writes out the buffer, flushes the file and renames it over the output name.
    bool Commit();
    // Removes the temporary file (also done by the destructor unless committed).
    void Discard();

    const std::filesystem::path& target() const { return file_.target(); }
    const std::filesystem::path& temporary() const { return file_.temporary(); }
    // What failed, with the system's reason, when known.
    const std::string& error() const { return error_; }

private:
    bool Flush();
    bool Fail(const std::string& what, int err);
    int Source(const std::filesystem::path& source);
    void CloseSources();

    AtomicFile file_;
    int fd_ = -1;  // the temporary file, opened a second time for writing and kernel copies
    bool ok_ = false;
    bool cancelled_ = false;
    uint64_t position_ = 0;
    uint64_t writtenBack_ = 0;  // bytes the disk was asked to start writing
    std::vector<uint8_t> buffer_;
    std::vector<std::pair<std::string, int>> sources_;  // few: one per joined part
    std::string error_;
    const std::atomic<bool>* running_ = nullptr;
};

// What a writer changes when it writes a tree back. Without rules the tree is written as the
// reader found it (with the payloads the caller changed in the nodes' copies).
struct BoxTreeRules {
    // Boxes left out with everything below them (the split: the other camera's track).
    std::function<bool(const sTAGNODE&)> skip;
    // The "mdat" payload: its size and how it is written. Without these: the node's payload
    // size and its source bytes with those of every chained part (StreamSourceBytes).
    std::function<uint64_t(const sTAGNODE&)> mdatPayloadSize;
    std::function<bool(const sTAGNODE&, BoxOutput&)> writeMdat;
    // A leaf written changed: gets a copy of the payload to edit (same size). False fails.
    std::function<bool(const sTAGNODE&, std::vector<uint8_t>&)> editLeaf;
    // Fast start: a child "mdat" is held back and written right after the next "moov" (or at
    // the end of its parent when no "moov" follows).
    bool mdatAfterMoov = false;
    // Join: the "mdat" payload must land where the first part's did, since the chunk offsets
    // were raised from there.
    bool mdatAtSourceOffset = false;
};

class BoxTreeWriter {
public:
    explicit BoxTreeWriter(BoxTreeRules rules = {}) : rules_(std::move(rules)) {}

    // Size of a node's box as Write writes it (the root: the sum of its children; a skipped
    // box: 0). Each node's size is found once and kept, so the tree must not change size
    // between this and Write.
    uint64_t Size(const sTAGNODE& node);
    // Writes a node (its header, unless it is the root) and everything below it. False when a
    // write fails or a box would not come out at the size its header states.
    bool Write(const sTAGNODE& node, BoxOutput& out);

private:
    bool WriteNode(const sTAGNODE& node, BoxOutput& out);

    BoxTreeRules rules_;
    std::unordered_map<const sTAGNODE*, uint64_t> sizes_;
};

// Size of the "gps0" box for a record count (79n + 48 KV20, 91n + 57 KV21).
uint64_t TelemetryBoxSize(uint64_t recordCount, Family family);
// The records a "gps0" node stands for, its joined parts included.
uint64_t RecordCountOf(const sTAGNODE& gps);
// Streams the node's source payload, then every chained node's, into the output.
bool StreamSourceBytes(const sTAGNODE& node, BoxOutput& out);
// Writes the "gps0" payload: "CSODAT", the source's header, the record count, the node's
// records and those of every chained node, "CSOEND".
bool WriteTelemetryBox(const sTAGNODE& node, BoxOutput& out);

// The root node of a parsed movie.
inline bool IsTreeRoot(const sTAGNODE& node) { return node.depth == 0 && node.Type().empty(); }

}  // namespace quillar
