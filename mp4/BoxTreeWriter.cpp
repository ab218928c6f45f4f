/*
 * Writes a parsed box tree into a new file. BoxOutput buffers small writes, copies media ranges
 * from source files with kernel copies, keeps the first error and stays failed after it, and only
 * Commit hands the finished temporary file to the atomic file. BoxTreeWriter measures each node
 * once with Size and caches it by address; WriteNode then writes the header from that size, the
 * payload from the node's copy, a rule or the source file, then the children, and checks that
 * every box came out at exactly its stated size.
 */
#include "mp4/BoxTreeWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "mp4/StreamCopy.h"

namespace quillar {
namespace {

// Writes smaller than this are gathered; one of this size or more goes straight to the file after
// the buffer is flushed.
constexpr size_t kBufferLimit = 256u << 10;
constexpr uint64_t kWritebackStep = 8ull << 20;
// Box headers carry a 32-bit size and no larger form is written.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxRecords = 0xFFFF;  // the telemetry block stores its count in 16 bits

}  // namespace

// ---- BoxOutput -------------------------------------------------------------------------------

BoxOutput::~BoxOutput() { Discard(); }

bool BoxOutput::Fail(const std::string& what, int err) {
    // Only the first failure's message is kept; later calls on an already failed output leave
    // error_ as it is. Returning false lets callers write return Fail(...).
    if (ok_ || error_.empty()) error_ = err != 0 ? what + ": " + std::strerror(err) : what;
    ok_ = false;
    return false;
}

bool BoxOutput::Open(const std::filesystem::path& target) {
    // Every field is reset, so one output can be opened again after a commit or a failure.
    Discard();
    error_.clear();
    cancelled_ = false;
    position_ = 0;
    writtenBack_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferLimit);
    if (!file_.Open(target)) {
        error_ = file_.error();
        return false;
    }
    // The atomic file holds the name and the final flush and rename; the bytes go through a
    // second descriptor of the same file, which the kernel's copy needs. The name was just
    // created exclusively; it must still be that empty file of ours (not a link put in its way).
    fd_ = ::open(file_.temporary().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        st.st_uid != ::geteuid()) {
        const int err = fd_ < 0 ? errno : EEXIST;
        ok_ = true;
        Fail("cannot open " + file_.temporary().string(), err);
        Discard();
        return false;
    }
    ok_ = true;
    return true;
}

int BoxOutput::Source(const std::filesystem::path& source) {
    // A linear search by path string; a failed open is not remembered, and -1 leaves open's errno
    // for the caller's message.
    for (const auto& [path, fd] : sources_)
        if (path == source.native()) return fd;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Its media data is read from start to end: a larger read-ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    sources_.emplace_back(source.native(), fd);
    return fd;
}

void BoxOutput::CloseSources() {
    for (const auto& entry : sources_) ::close(entry.second);
    sources_.clear();
}

bool BoxOutput::Flush() {
    if (!ok_) return false;
    if (!buffer_.empty()) {
        if (!WriteAll(fd_, buffer_.data(), buffer_.size()))
            return Fail("cannot write " + target().string(), errno);
        buffer_.clear();
    }
    return true;
}

bool BoxOutput::Write(const void* bytes, size_t size) {
    if (!ok_) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // E.g. with 200 KiB buffered, a 100 KiB write flushes the buffer and is then buffered; a 300
    // KiB write flushes and goes out directly, so bytes keep their order either way.
    if (buffer_.size() + size > kBufferLimit && !Flush()) return false;
    if (size >= kBufferLimit) {
        if (!WriteAll(fd_, p, size)) return Fail("cannot write " + target().string(), errno);
    } else {
        buffer_.insert(buffer_.end(), p, p + size);
    }
    position_ += size;
    return true;
}

bool BoxOutput::WriteU16(uint16_t value) {
    uint8_t b[2];
    WriteU16BE(b, value);
    return Write(b, 2);
}

bool BoxOutput::WriteU32(uint32_t value) {
    uint8_t b[4];
    WriteU32BE(b, value);
    return Write(b, 4);
}

bool BoxOutput::WriteBoxHeader(uint32_t size, std::string_view type) {
    char t[4] = {' ', ' ', ' ', ' '};
    std::memcpy(t, type.data(), std::min<size_t>(4, type.size()));
    return WriteU32(size) && Write(t, 4);
}

bool BoxOutput::CopyFromFd(int fd, uint64_t offset, uint64_t length) {
    // Buffered bytes go out first so they land before the copied ones; on a failed output this
    // returns false at once.
    if (!Flush()) return false;
    // In steps, after each of which the disk is asked to start writing what the step copied:
    // the output then goes to the disk while the rest is copied, instead of all of it at the
    // final flush.
    while (length > 0) {
        const uint64_t step = std::min(length, kWritebackStep);
        const CopyResult r = CopyFileRange(fd, offset, step, fd_, running_);
        if (r != CopyResult::kOk) {
            cancelled_ = r == CopyResult::kCancelled;
            return Fail(cancelled_ ? "stopped" : "cannot copy into " + target().string(),
                        cancelled_ ? 0 : errno);
        }
        position_ += step;
        offset += step;
        length -= step;
        // E.g. a 20 MiB copy from position 0 requests [0, 8 MiB) and [8 MiB, 16 MiB); the last 4
        // MiB stay below the step and are left to a later copy or the final flush.
        if (position_ - writtenBack_ >= kWritebackStep) {
            // Only a request: a refusal (a file system without it) leaves the final flush
            // to do the work.
            ::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                              static_cast<off_t>(position_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
            writtenBack_ = position_;
        }
    }
    return true;
}

bool BoxOutput::CopyFrom(const std::filesystem::path& source, uint64_t offset, uint64_t length) {
    if (!ok_) return false;
    const int fd = Source(source);
    if (fd < 0) return Fail("cannot open " + source.string(), errno);
    return CopyFromFd(fd, offset, length);
}

bool BoxOutput::ReadFrom(const std::filesystem::path& source, uint64_t offset, void* to,
                         size_t size) {
    if (!ok_) return false;
    const int fd = Source(source);
    if (fd < 0) return Fail("cannot open " + source.string(), errno);
    auto* p = static_cast<uint8_t*>(to);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Returns false without Fail: the output stays usable and error() stays empty, so the
        // caller decides what the short read means.
        if (n <= 0) return false;  // the source is shorter than its boxes say: not this file's fault
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BoxOutput::Commit() {
    if (!Flush()) {
        Discard();
        return false;
    }
    CloseSources();
    const int fd = fd_;
    // Cleared before the close so that Discard, on the failure paths below, does not close it a
    // second time.
    fd_ = -1;
    if (::close(fd) != 0) {  // a delayed write error (a full card) shows up here
        Fail("cannot write " + target().string(), errno);
        Discard();
        return false;
    }
    if (!file_.Commit()) {
        Fail(file_.error(), 0);
        Discard();
        return false;
    }
    ok_ = false;  // nothing more goes into a committed file
    return true;
}

void BoxOutput::Discard() {
    CloseSources();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    file_.Abandon();
    ok_ = false;
}

// ---- The tree --------------------------------------------------------------------------------

uint64_t TelemetryBoxSize(uint64_t recordCount, Family family) {
    // The fixed part is the 8-byte box header, "CSODAT", the copied source header (26 or 35
    // bytes), the 16-bit count and "CSOEND": 8 + 6 + 26 + 2 + 6 = 48 and 8 + 6 + 35 + 2 + 6 = 57.
    return family == Family::KV20 ? recordCount * kKV20RecordSize + 48
                                  : recordCount * kKV21RecordSize + 57;
}

uint64_t RecordCountOf(const sTAGNODE& gps) {
    return gps.joinedRecordCount != 0 ? gps.joinedRecordCount : gps.recordCount;
}

bool StreamSourceBytes(const sTAGNODE& node, BoxOutput& out) {
    // Visits the node, then node.firstPart, then each part's nextPart; a part without a source
    // path fails the whole stream.
    for (const sTAGNODE* p = &node; p != nullptr; p = (p == &node ? node.firstPart : p->nextPart)) {
        if (p->source == nullptr || p->source->empty()) return false;
        if (!out.CopyFrom(*p->source, p->sourcePayloadOffset, p->sourcePayloadSize)) return false;
    }
    return out.Ok();
}

bool WriteTelemetryBox(const sTAGNODE& node, BoxOutput& out) {
    const bool kv20 = node.telemetryFamily == Family::KV20;
    const size_t headerBytes = kv20 ? 26 : 35;
    const uint64_t recordsAt = kv20 ? kKV20RecordsOffset : kKV21RecordsOffset;
    const uint64_t recordSize = kv20 ? kKV20RecordSize : kKV21RecordSize;
    const uint64_t count = RecordCountOf(node);
    if (count > kMaxRecords) return false;

    uint8_t head[kKV21RecordsOffset];
    if (node.source == nullptr || !out.ReadFrom(*node.source, node.sourcePayloadOffset, head, recordsAt))
        return false;
    if (std::memcmp(head, "CSODAT", 6) != 0) return false;  // not the block this node stands for
    // These results are not checked one by one: errors are sticky and out.Ok() at the end reports
    // any of them.
    out.Write("CSODAT", 6);
    out.Write(head + 6, headerBytes);
    out.WriteU16(static_cast<uint16_t>(count));
    uint64_t written = 0;
    for (const sTAGNODE* p = &node; p != nullptr; p = (p == &node ? node.firstPart : p->nextPart)) {
        // Each part's telemetry bytes must be whole records, or the records copied would not match
        // the count written.
        if (p->source == nullptr || p->telemetryBytes != p->recordCount * recordSize) return false;
        // Chained parts must also start with the block marker; only their records are copied, not
        // their headers.
        if (p != &node) {
            uint8_t mark[6];
            if (!out.ReadFrom(*p->source, p->sourcePayloadOffset, mark, 6) ||
                std::memcmp(mark, "CSODAT", 6) != 0)
                return false;
        }
        if (!out.CopyFrom(*p->source, p->sourcePayloadOffset + recordsAt, p->telemetryBytes))
            return false;
        written += p->recordCount;
    }
    // E.g. parts of 100 and 50 records pass only with a joined count of 150; any other count would
    // leave the box at a size other than the one Size gave.
    if (written != count) return false;
    out.Write("CSOEND", 6);
    return out.Ok();
}

uint64_t BoxTreeWriter::Size(const sTAGNODE& node) {
    // A skipped node is checked before the cache and never stored, so its parent's sum counts it
    // as zero.
    if (rules_.skip && rules_.skip(node)) return 0;
    // Cached by node address: the tree must not move or change between Size and Write.
    if (auto found = sizes_.find(&node); found != sizes_.end()) return found->second;
    uint64_t size;
    if (IsTreeRoot(node)) {
        size = 0;
        for (const sTAGNODE& c : node.children) size += Size(c);
    } else if (node.IsType("gps0")) {
        size = TelemetryBoxSize(RecordCountOf(node), node.telemetryFamily);
    } else if (node.IsType("mdat")) {
        size = 8 + (rules_.mdatPayloadSize ? rules_.mdatPayloadSize(node) : node.payloadSize);
    } else if (!node.children.empty()) {
        size = 8;
        for (const sTAGNODE& c : node.children) size += Size(c);
    } else {
        // A leaf counts its kept copy when there is one, otherwise the source payload size, plus
        // the 8-byte header.
        size = (node.data.empty() ? node.payloadSize : node.data.size()) + 8;
    }
    sizes_.emplace(&node, size);
    return size;
}

bool BoxTreeWriter::Write(const sTAGNODE& node, BoxOutput& out) {
    return WriteNode(node, out) && out.Ok();
}

bool BoxTreeWriter::WriteNode(const sTAGNODE& node, BoxOutput& out) {
    if (rules_.skip && rules_.skip(node)) return true;
    const bool root = IsTreeRoot(node);
    const uint64_t start = out.Position();
    const uint64_t size = Size(node);
    if (!root) {
        // Too large for the 32-bit size field: the write fails instead of stating a wrong size.
        if (size > kMax32) return false;
        out.WriteBoxHeader(static_cast<uint32_t>(size), node.Type());
    }
    if (node.IsType("mdat")) {
        if (rules_.mdatAtSourceOffset && out.Position() != node.sourcePayloadOffset) return false;
        if (!(rules_.writeMdat ? rules_.writeMdat(node, out) : StreamSourceBytes(node, out)))
            return false;
    } else if (node.IsType("gps0")) {
        if (!WriteTelemetryBox(node, out)) return false;
    } else if (!node.data.empty()) {
        if (rules_.editLeaf) {
            std::vector<uint8_t> data = node.data;
            // A changed length would contradict the size already cached for this box and every box
            // above it.
            if (!rules_.editLeaf(node, data) || data.size() != node.data.size()) return false;
            out.Write(data.data(), data.size());
        } else {
            out.Write(node.data.data(), node.data.size());
        }
    } else if (node.children.empty() && node.payloadSize > 0 && !root) {
        // A payload the reader kept no copy of: carried over byte for byte.
        if (node.source == nullptr || node.source->empty() ||
            !out.CopyFrom(*node.source, node.sourcePayloadOffset, node.sourcePayloadSize))
            return false;
    }
    // E.g. children ftyp, mdat, moov are written as ftyp, moov, mdat; any mdat still held when the
    // children run out goes at the end. Reordering leaves every size unchanged.
    if (rules_.mdatAfterMoov) {
        std::vector<const sTAGNODE*> held;
        for (const sTAGNODE& child : node.children) {
            if (child.IsType("mdat")) {
                held.push_back(&child);
                continue;
            }
            if (!WriteNode(child, out)) return false;
            if (child.IsType("moov")) {
                for (const sTAGNODE* m : held)
                    if (!WriteNode(*m, out)) return false;
                held.clear();
            }
        }
        for (const sTAGNODE* m : held)
            if (!WriteNode(*m, out)) return false;
    } else {
        for (const sTAGNODE& child : node.children)
            if (!WriteNode(child, out)) return false;
    }
    // Catches a writeMdat rule or child that wrote more or fewer bytes than Size stated, and any
    // write above whose result went unchecked.
    return out.Ok() && out.Position() - start == size;
}

}  // namespace quillar
