/*
 * Splits a combined movie by reading the kept tracks' chunk tables and merging the video and audio
 * chunks into one list in source order. Each output is then written through BoxTreeWriter with the
 * other tracks skipped. For each output, the new payload start is measured first, then the new
 * offsets are stored into the movie's own stco boxes, then the tree, the new mdat and
 * WriteTrailingTelemetry's part are written. Both outputs read the source through one read-only
 * descriptor, and each output is committed only after both have been written.
 */
#include "mp4/Split.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "mp4/Join.h"

namespace quillar {
namespace {

// Largest value a 32-bit stco entry can hold; an offset past it makes AssignChunkOffsets fail.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Depth-first, parent before children, so the list follows file order and a track's number is its
// position in it.
void CollectTraks(const sTAGNODE& node, std::vector<const sTAGNODE*>& out) {
    if (node.IsType("trak")) out.push_back(&node);
    for (const sTAGNODE& c : node.children) CollectTraks(c, out);
}

// Depth-first search for the first box of `type` below `node`, never `node` itself; each child's
// subtree is searched before its next sibling.
sTAGNODE* FindInside(sTAGNODE& node, std::string_view type) {
    for (sTAGNODE& c : node.children) {
        if (c.IsType(type)) return &c;
        if (sTAGNODE* found = FindInside(c, type)) return found;
    }
    return nullptr;
}

// One track's tables unpacked: offsets and samplesPerChunk hold one entry per chunk, sizes one per
// sample.
struct TrackChunks {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> samplesPerChunk;
    std::vector<uint32_t> sizes;
};

// Reads a track's chunk offsets, the samples of each chunk and the sample sizes.
bool ReadTrack(const TrackTables& t, TrackChunks& out) {
    // stco holds 4 bytes of version and flags, a 4-byte count, then one 4-byte offset per chunk.
    const auto& co = t.stco->data;
    if (co.size() < 8) return false;
    uint32_t chunks = ReadU32BE(co.data() + 4);
    // The count is checked against the bytes present by dividing, so a huge count cannot overflow
    // a product.
    if ((co.size() - 8) / 4 < chunks) return false;
    out.offsets.resize(chunks);
    for (uint32_t i = 0; i < chunks; ++i) out.offsets[i] = ReadU32BE(co.data() + 8 + 4 * i);

    const auto& sz = t.stsz->data;
    if (sz.size() < 12) return false;
    // A nonzero constant size gives every sample that size and no per-sample list follows, so only
    // a zero constant needs the list length checked.
    uint32_t constant = ReadU32BE(sz.data() + 4);
    uint32_t samples = ReadU32BE(sz.data() + 8);
    if (constant == 0 && (sz.size() - 12) / 4 < samples) return false;
    out.sizes.resize(samples);
    for (uint32_t i = 0; i < samples; ++i)
        out.sizes[i] = constant != 0 ? constant : ReadU32BE(sz.data() + 12 + 4 * i);

    // Sample-to-chunk: entry j covers chunks first_j .. first_{j+1} - 1.
    const auto& sc = t.stsc->data;
    if (sc.size() < 8) return false;
    uint32_t entries = ReadU32BE(sc.data() + 4);
    // Each stsc entry is 12 bytes (first chunk, samples per chunk, description index); a track
    // with chunks needs at least one entry.
    if ((sc.size() - 8) / 12 < entries || (entries == 0 && chunks != 0)) return false;
    out.samplesPerChunk.assign(chunks, 0);
    uint64_t total = 0;
    for (uint32_t j = 0; j < entries; ++j) {
        uint32_t first = ReadU32BE(sc.data() + 8 + 12 * j);
        uint32_t perChunk = ReadU32BE(sc.data() + 8 + 12 * j + 4);
        // The last entry runs to chunks + 1. Example: entries (1, 4) and (3, 2) with 4 chunks give
        // 4, 4, 2, 2 samples, a total of 12 that must equal the stsz count.
        uint32_t next = j + 1 < entries ? ReadU32BE(sc.data() + 8 + 12 * (j + 1)) : chunks + 1;
        // Entries must start at chunk 1 and rise strictly; an entry starting at chunks + 1 is
        // accepted and covers nothing.
        if (first == 0 || next <= first || (j == 0 && first != 1) || first > chunks + 1)
            return false;
        for (uint64_t c = first; c < next && c <= chunks; ++c) {
            out.samplesPerChunk[c - 1] = perChunk;
            total += perChunk;
        }
    }
    return total == samples;
}

// Bounds-checked big-endian store of one 32-bit value; false when the box data is too short.
bool WriteAt(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    if (data.size() < at + 4) return false;
    WriteU32BE(data.data() + at, value);
    return true;
}

}  // namespace

uint64_t ChunkEntry::Bytes() const {
    uint64_t sum = 0;
    for (uint32_t s : sampleSizes) sum += s;
    return sum;
}

std::vector<const sTAGNODE*> TrackBoxes(const sMP4MOVIE& movie) {
    std::vector<const sTAGNODE*> traks;
    CollectTraks(movie.root, traks);
    return traks;
}

bool HasPictureTrack(const sMP4MOVIE& movie) {
    for (const sTAGNODE* trak : TrackBoxes(movie)) {
        auto& box = const_cast<sTAGNODE&>(*trak);  // only read
        const sTAGNODE* hdlr = FindInside(box, "hdlr");
        const sTAGNODE* stsz = FindInside(box, "stsz");
        if (hdlr == nullptr || hdlr->data.size() < 12 || stsz == nullptr || stsz->data.size() < 12)
            continue;
        // Byte 8 of hdlr is the handler type, after version, flags and the pre-defined field; byte
        // 8 of stsz is its sample count.
        if (std::memcmp(hdlr->data.data() + 8, "vide", 4) == 0 && ReadU32BE(stsz->data.data() + 8) > 0)
            return true;
    }
    return false;
}

bool FindTrackTables(sMP4MOVIE& movie, int track, TrackTables& tables) {
    std::vector<const sTAGNODE*> traks = TrackBoxes(movie);
    if (track < 0 || static_cast<size_t>(track) >= traks.size()) return false;
    // The tree is the movie's own; the list of traks only points into it.
    auto& trak = const_cast<sTAGNODE&>(*traks[static_cast<size_t>(track)]);
    tables.stco = FindInside(trak, "stco");
    tables.stsc = FindInside(trak, "stsc");
    tables.stsz = FindInside(trak, "stsz");
    tables.tkhd = FindInside(trak, "tkhd");
    return tables.stco && tables.stsc && tables.stsz && tables.tkhd;
}

bool BuildChunkList(sMP4MOVIE& movie, int videoTrack, int audioTrack,
                    std::vector<ChunkEntry>& chunks) {
    chunks.clear();
    TrackTables vt, at;
    if (!FindTrackTables(movie, videoTrack, vt) || !FindTrackTables(movie, audioTrack, at))
        return false;
    TrackChunks tracks[2];
    if (!ReadTrack(vt, tracks[0]) || !ReadTrack(at, tracks[1])) return false;
    const sTAGNODE* mdat = movie.First(kListMdat);
    if (mdat == nullptr) return false;
    // End of the first mdat payload in the source; the last chunk of each track measures its span
    // up to here.
    const uint64_t mdatEnd = mdat->sourcePayloadOffset + mdat->sourcePayloadSize;

    size_t next[2] = {0, 0};        // next chunk of each track
    size_t nextSample[2] = {0, 0};  // first sample of that chunk
    const size_t count[2] = {tracks[0].offsets.size(), tracks[1].offsets.size()};
    // Two-way merge by source offset: while both tracks have chunks the lower offset goes first,
    // and on equal offsets the strict comparison picks audio (kind 1).
    while (next[0] < count[0] || next[1] < count[1]) {
        int kind;
        if (next[0] >= count[0])
            kind = 1;
        else if (next[1] >= count[1])
            kind = 0;
        else
            kind = tracks[0].offsets[next[0]] < tracks[1].offsets[next[1]] ? 0 : 1;
        const TrackChunks& t = tracks[kind];
        size_t i = next[kind];
        ChunkEntry e;
        e.kind = kind;
        e.index = static_cast<int32_t>(i);
        e.sourceOffset = t.offsets[i];
        uint64_t end = i + 1 < t.offsets.size() ? t.offsets[i + 1] : mdatEnd;
        e.span = end > e.sourceOffset ? static_cast<int64_t>(end - e.sourceOffset) : 0;
        e.sampleCount = static_cast<int32_t>(t.samplesPerChunk[i]);
        size_t first = nextSample[kind];
        // Chunk i takes the next samplesPerChunk[i] sizes after those of the chunks before it; the
        // check keeps it inside the size table.
        if (t.sizes.size() - first < t.samplesPerChunk[i]) return false;
        e.sampleSizes.assign(t.sizes.begin() + static_cast<ptrdiff_t>(first),
                             t.sizes.begin() + static_cast<ptrdiff_t>(first + t.samplesPerChunk[i]));
        nextSample[kind] += t.samplesPerChunk[i];
        ++next[kind];
        chunks.push_back(std::move(e));
    }
    return true;
}

bool AssignChunkOffsets(sTAGNODE& videoStco, sTAGNODE& audioStco,
                        const std::vector<ChunkEntry>& chunks, uint64_t mdatPayloadStart) {
    // Example: a payload start of 1008 and chunks of 300 and 200 bytes give offsets 1008 and 1308
    // and end at 1508, which must still fit in 32 bits.
    uint64_t running = mdatPayloadStart;
    for (const ChunkEntry& e : chunks) {
        sTAGNODE& stco = e.kind == 0 ? videoStco : audioStco;
        if (running > kMax32) return false;
        // Entry e.index sits at 8 + 4 * index, after version, flags and count; this changes the
        // data of the movie's own stco box.
        if (!WriteAt(stco.data, 8 + 4 * static_cast<size_t>(e.index), static_cast<uint32_t>(running)))
            return false;
        running += e.Bytes();
    }
    return running <= kMax32;
}

uint64_t ChunkBytesTotal(const std::vector<ChunkEntry>& chunks) {
    // The 8 is the mdat header (size and type); the rest is every chunk's sample bytes.
    uint64_t total = 8;
    for (const ChunkEntry& e : chunks) total += e.Bytes();
    return total;
}

namespace {

constexpr uint64_t kKernelCopyRun = 1u << 20;  // runs this long go through the kernel's copy
constexpr uint64_t kWindow = 2u << 20;         // small chunks are gathered through this window

// Appends source ranges to the output. Long runs are copied by the kernel; the many small
// chunks of an interleaved movie are read a window at a time and picked out of it, which costs
// one read per window instead of one system call per chunk.
class ChunkCopier {
public:
    ChunkCopier(int fd, uint64_t sourceSize, BoxOutput& out) : fd_(fd), size_(sourceSize), out_(out) {}

    bool Copy(uint64_t start, uint64_t length) {
        // Long runs go to BoxOutput::CopyFromFd, which copies them without the window.
        if (length >= kKernelCopyRun) return out_.CopyFromFd(fd_, start, length);
        // A run outside the window reloads it from the run's own start. Runs here are below 1 MiB
        // and the window is 2 MiB, so a run inside the file always fits the reloaded window. Later
        // runs ahead of it are then served without another read.
        if (start < windowStart_ || start + length > windowStart_ + windowLength_) {
            // Runs are shorter than the window; the file holds [start, start + length).
            const uint64_t want = std::min(kWindow, size_ - start);
            if (!window_) window_ = Window();
            uint64_t done = 0;
            while (done < want) {
                ssize_t n = ::pread(fd_, window_ + done, static_cast<size_t>(want - done),
                                    static_cast<off_t>(start + done));
                // An interrupted read is retried; an error or an early end of file fails the copy.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += static_cast<uint64_t>(n);
            }
            windowStart_ = start;
            windowLength_ = want;
        }
        return out_.Write(window_ + (start - windowStart_), static_cast<size_t>(length));
    }

private:
    int fd_;
    uint64_t size_;
    BoxOutput& out_;
    // One window per thread, kept between splits: a fresh one would cost a page fault per
    // page on every output.
    static uint8_t* Window() {
        thread_local std::unique_ptr<uint8_t[]> window(new uint8_t[kWindow]);
        return window.get();
    }
    uint8_t* window_ = nullptr;
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = 0;
};

}  // namespace

bool WriteChunks(std::vector<ChunkEntry>& chunks, int sourceFd, uint64_t sourceSize,
                 BoxOutput& out) {
    // Chunks that lie back to back in the source go out in one copy.
    ChunkCopier copier(sourceFd, sourceSize, out);
    // runStart and runLength hold the back-to-back chunks not yet copied; a chunk that does not
    // start where the run ends flushes it first. Example: 300 bytes at 1000 and 200 at 1300 make
    // one copy of 500 bytes from 1000.
    uint64_t runStart = 0, runLength = 0;
    for (ChunkEntry& e : chunks) {
        const uint64_t bytes = e.Bytes();
        if (uint64_t{e.sourceOffset} + bytes > sourceSize) return false;  // past the end of the file
        if (runLength != 0 && runStart + runLength == e.sourceOffset) {
            runLength += bytes;
        } else {
            if (runLength != 0 && !copier.Copy(runStart, runLength)) return false;
            runStart = e.sourceOffset;
            runLength = bytes;
        }
        // A chunk is counted as soon as it joins a run; its bytes reach the output when that run
        // is flushed.
        e.written = static_cast<int64_t>(bytes);
    }
    if (runLength != 0 && !copier.Copy(runStart, runLength)) return false;
    return out.Ok();
}

namespace {

// Writes one output of a split: the tracks `video` and `audio` with their chunks, every other
// track left out and the kept ones renumbered.
bool WriteSplitOutput(sMP4MOVIE& movie, int video, int audio, bool rear,
                      std::vector<ChunkEntry>& chunks, int sourceFd, BoxOutput& out) {
    TrackTables vt, at;
    if (!FindTrackTables(movie, video, vt) || !FindTrackTables(movie, audio, at)) return false;
    std::vector<const sTAGNODE*> traks = TrackBoxes(movie);
    const sTAGNODE* videoTrak = traks[static_cast<size_t>(video)];
    const sTAGNODE* audioTrak = traks[static_cast<size_t>(audio)];

    uint32_t movieDuration = movie.movieDuration;
    if (rear) {
        // The rear movie lasts as long as the rear track (second "tkhd", duration at 20-23).
        if (movie.List(kListTkhd).size() < 2 || movie.List(kListTkhd)[1]->data.size() < 24)
            return false;
        movieDuration = ReadU32BE(movie.List(kListTkhd)[1]->data.data() + 20);
    }

    // Each tkhd the writer edits takes the next number as its track ID, so the kept tracks are
    // numbered from 1.
    int trackNumber = 0;  // next track ID - 1
    BoxTreeRules rules;
    rules.skip = [&](const sTAGNODE& node) {
        return node.IsType("trak") && &node != videoTrak && &node != audioTrak;
    };
    // The payload size is the sample bytes alone, without the 8-byte header that ChunkBytesTotal
    // includes.
    rules.mdatPayloadSize = [&](const sTAGNODE&) { return ChunkBytesTotal(chunks) - 8; };
    rules.writeMdat = [&](const sTAGNODE&, BoxOutput& o) {
        return WriteChunks(chunks, sourceFd, movie.fileSize, o);
    };
    rules.editLeaf = [&](const sTAGNODE& node, std::vector<uint8_t>& data) {
        // Offset 12 of a version-0 tkhd is its track ID.
        if (node.IsType("tkhd")) return WriteAt(data, 12, static_cast<uint32_t>(++trackNumber));
        // In a version-0 mvhd, offset 96 is the next track ID (3, after the two kept tracks) and
        // 16 the duration.
        if (node.IsType("mvhd")) return WriteAt(data, 96, 3) && WriteAt(data, 16, movieDuration);
        return true;
    };
    BoxTreeWriter writer(std::move(rules));

    // Where the new "mdat" payload lands: after every box before it, as written here.
    uint64_t mdatStart = 0;
    bool found = false;
    for (const sTAGNODE& c : movie.root.children) {
        if (c.IsType("mdat")) {
            found = true;
            break;
        }
        mdatStart += writer.Size(c);
    }
    if (!found) return false;
    // The + 8 skips the new mdat header. Offsets are stored before the tree is written because the
    // stco boxes are written from the movie's tree.
    if (!AssignChunkOffsets(*vt.stco, *at.stco, chunks, mdatStart + 8)) return false;
    if (!writer.Write(movie.root, out)) return false;
    return WriteTrailingTelemetry(movie, out);
}

}  // namespace

bool SplitCombinedMovie(sMP4MOVIE& movie, const std::string& frontOutput,
                        const std::string& rearOutput, const std::atomic<bool>* running) {
    // Every trak must have its own stsz. Two tracks are front video and audio; three or more put
    // the rear video at 1 and the audio at 2.
    const size_t tables = movie.List(kListStsz).size();
    if (tables < 2 || TrackBoxes(movie).size() != tables) return false;
    const bool threeTracks = tables >= 3;
    const int audio = threeTracks ? 2 : 1;
    const std::string& path = movie.Path();
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;

    // Both chunk lists come from the source's own offsets, before either output rewrites the
    // shared audio table.
    const bool wantFront = !frontOutput.empty();
    // A two-track movie writes no rear output even when a rear path is given.
    const bool wantRear = threeTracks && !rearOutput.empty();
    std::vector<ChunkEntry> frontChunks, rearChunks;
    // Both lists are built before either output is written, because writing the front stores new
    // offsets into the audio stco that the rear list would otherwise read.
    bool ok = (!wantFront || BuildChunkList(movie, 0, audio, frontChunks)) &&
              (!wantRear || BuildChunkList(movie, 1, audio, rearChunks));
    BoxOutput front, rear;
    front.SetRunningFlag(running);
    rear.SetRunningFlag(running);
    if (ok && wantFront)
        ok = front.Open(frontOutput) && WriteSplitOutput(movie, 0, audio, false, frontChunks, fd, front);
    if (ok && wantRear)
        ok = rear.Open(rearOutput) && WriteSplitOutput(movie, 1, audio, true, rearChunks, fd, rear);
    ::close(fd);
    // Returning here skips both commits, so a finished front output is not renamed into place when
    // the rear fails.
    if (!ok) return false;
    if (front.Ok() && !front.Commit()) return false;
    if (rear.Ok() && !rear.Commit()) return false;
    return true;
}

}  // namespace quillar
