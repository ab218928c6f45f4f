/*
 * Joins consecutive recordings into one movie per camera side. JoinMovie folds part B's tables
 * into movie A in place: B's sample numbers, chunk numbers and chunk offsets are raised past A's,
 * the tables are appended and the durations added. B's media and telemetry nodes are chained
 * behind A's by pointer, so B must outlive the writing of A. BuildJoinedMovies opens the first
 * entry's files as the heads of an sMULTIMOVIE and joins each later entry's files into them.
 * WriteJoinedMovies then writes and commits each head, with its KV21 trailing telemetry, and drops
 * the job.
 */
#include "mp4/Join.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "mp4/JoinNames.h"
#include "mp4/Split.h"

namespace quillar {
namespace {

// The largest value of a 32-bit box field; sums and offsets are formed in 64 bits and checked
// against it before they are stored.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxRecords = 0xFFFF;  // the block stores its record count in 16 bits

// A sample table's entry count at payload byte `countAt`, checked against the entries that
// follow it (entries of `entrySize` bytes starting at `entriesAt`).
bool TableCount(const sTAGNODE& node, size_t countAt, size_t entriesAt, size_t entrySize,
                uint32_t& count) {
    // Callers keep countAt + 4 within entriesAt, so the count is always readable. Dividing the
    // room left avoids an overflowing product. Example: 24 bytes with entries of 8 bytes starting
    // at 8 leave room for 2 entries, so a count of 3 fails.
    if (node.data.size() < entriesAt) return false;
    count = ReadU32BE(node.data.data() + countAt);
    return (node.data.size() - entriesAt) / entrySize >= count;
}

void SetData(sTAGNODE& node, std::vector<uint8_t> data) {
    node.data = std::move(data);
    node.dataSize = node.data.size();
    node.payloadSize = node.data.size();
}

// A's table header and entries followed by B's entries; the count becomes the sum.
bool AppendEntries(sTAGNODE& a, const sTAGNODE& b, size_t countAt, size_t entriesAt,
                   size_t entrySize) {
    uint32_t na = 0, nb = 0;
    if (!TableCount(a, countAt, entriesAt, entrySize, na)) return false;
    if (!TableCount(b, countAt, entriesAt, entrySize, nb)) return false;
    if (uint64_t{na} + nb > kMax32) return false;
    // Only A's counted entries are kept, so any bytes after them in A's payload are dropped.
    // Example: an "stts" with 2 entries in A and 3 in B gives 8 header bytes, 16 bytes from A, 24
    // from B and a count of 5.
    std::vector<uint8_t> out(a.data.begin(), a.data.begin() + static_cast<ptrdiff_t>(entriesAt + na * entrySize));
    const uint8_t* from = b.data.data() + entriesAt;
    out.insert(out.end(), from, from + nb * entrySize);
    WriteU32BE(out.data() + countAt, na + nb);
    SetData(a, std::move(out));
    return true;
}

// Appends `node` to the chain headed by `head`.
void Chain(sTAGNODE& head, sTAGNODE& node) {
    // head.firstPart is the first chained part and head.nextPart the last, so each append takes
    // one step; the new node's nextPart is cleared because it now ends the chain.
    node.nextPart = nullptr;
    if (head.firstPart == nullptr) {
        head.firstPart = &node;
    } else {
        head.nextPart->nextPart = &node;
    }
    head.nextPart = &node;
}

bool AddDuration(sTAGNODE& a, const sTAGNODE& b, size_t at) {
    if (a.data.size() < at + 4 || b.data.size() < at + 4) return false;
    uint64_t sum = uint64_t{ReadU32BE(a.data.data() + at)} + ReadU32BE(b.data.data() + at);
    if (sum > kMax32) return false;  // would wrap: the joined movie would claim a wrong length
    WriteU32BE(a.data.data() + at, static_cast<uint32_t>(sum));
    return true;
}

size_t PairCount(const sMP4MOVIE& a, const sMP4MOVIE& b, BoxList list) {
    return std::min(a.List(list).size(), b.List(list).size());
}

}  // namespace

// A false return can come after A has already been changed, since step 1 chains B before the later
// checks run; AppendJoinParts then stops joining.
bool JoinMovie(sMP4MOVIE& a, sMP4MOVIE& b) {
    // The parts must have the same tracks for their tables to pair up.
    for (BoxList list : {kListStts, kListStsz, kListStsc, kListStco})
        if (a.List(list).size() != b.List(list).size() || a.List(list).empty()) return false;

    // 1. Media data: B's "mdat" follows A's. Every chunk offset of B is raised by D, which is
    //    right only when both payloads start at the same place in their files.
    if (a.List(kListMdat).empty() || b.List(kListMdat).empty()) return false;
    sTAGNODE& mdatA = *a.List(kListMdat).front();
    sTAGNODE& mdatB = *b.List(kListMdat).front();
    if (mdatA.depth != 1 || mdatA.sourcePayloadOffset != mdatB.sourcePayloadOffset) return false;
    // A's payloadSize grows with every join, so a third part's offsets move past both earlier
    // parts.
    const uint64_t d = mdatA.payloadSize;
    const uint64_t mdatStart = mdatB.sourcePayloadOffset;
    // Example: with payloads at 48, A holding 1 000 000 bytes and B 2 000 000, the end is 3 000
    // 048, within 32 bits.
    if (mdatStart + d + mdatB.sourcePayloadSize > kMax32) return false;  // 32-bit sizes and offsets
    Chain(mdatA, mdatB);
    mdatA.payloadSize = d + mdatB.sourcePayloadSize;

    // 2. Telemetry box (KV20 family).
    if (!a.List(kListGps0).empty() && !b.List(kListGps0).empty()) {
        sTAGNODE& gpsA = *a.List(kListGps0).front();
        sTAGNODE& gpsB = *b.List(kListGps0).front();
        // The count is checked against the 16-bit limit before any of A's sizes change.
        uint64_t count = RecordCountOf(gpsA) + gpsB.recordCount;
        if (count > kMaxRecords) return false;
        gpsA.telemetryPayloadSize += gpsB.telemetryBytes;
        gpsA.payloadSize = gpsA.telemetryPayloadSize;
        gpsA.joinedRecordCount = count;
        Chain(gpsA, gpsB);
    }

    // 3. B's sync-sample numbers come after A's samples.
    for (size_t i = 0; i < b.List(kListStss).size(); ++i) {
        sTAGNODE& stss = *b.List(kListStss)[i];
        if (i >= a.List(kListStsz).size() || a.List(kListStsz)[i]->data.size() < 12) return false;
        // A's sample count is read here, before step 6 adds B's samples to it. Example: if A has
        // 900 samples, B's sync sample 1 becomes 901.
        uint32_t base = ReadU32BE(a.List(kListStsz)[i]->data.data() + 8);
        uint32_t n = 0;
        if (!TableCount(stss, 4, 8, 4, n)) return false;
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t* p = stss.data.data() + 8 + 4 * k;
            uint64_t v = uint64_t{ReadU32BE(p)} + base;
            if (v > kMax32) return false;
            WriteU32BE(p, static_cast<uint32_t>(v));
        }
    }

    // 4. Time-to-sample entries.
    for (size_t i = 0; i < PairCount(a, b, kListStts); ++i) {
        uint32_t nb = 0;
        // A part whose table has no entries is refused.
        if (!TableCount(*b.List(kListStts)[i], 4, 8, 8, nb) || nb == 0) return false;
        if (!AppendEntries(*a.List(kListStts)[i], *b.List(kListStts)[i], 4, 8, 8)) return false;
    }

    // 5. Sync samples: a movie without them cannot be joined.
    if (PairCount(a, b, kListStss) == 0) return false;
    for (size_t i = 0; i < PairCount(a, b, kListStss); ++i) {
        uint32_t nb = 0;
        if (!TableCount(*b.List(kListStss)[i], 4, 8, 4, nb) || nb == 0) return false;
        if (!AppendEntries(*a.List(kListStss)[i], *b.List(kListStss)[i], 4, 8, 4)) return false;
    }

    // 6. Sample sizes: tables are appended; equal constant sizes only add up.
    bool appended = false;
    for (size_t i = 0; i < PairCount(a, b, kListStsz); ++i) {
        sTAGNODE& sa = *a.List(kListStsz)[i];
        sTAGNODE& sb = *b.List(kListStsz)[i];
        if (sa.data.size() < 12 || sb.data.size() < 12) return false;
        // The payload holds version and flags, a constant sample size at byte 4 (0 means one size
        // per sample follows), the sample count at 8, and the sizes from 12.
        uint32_t sizeA = ReadU32BE(sa.data.data() + 4), sizeB = ReadU32BE(sb.data.data() + 4);
        uint32_t na = ReadU32BE(sa.data.data() + 8), nb = ReadU32BE(sb.data.data() + 8);
        if (nb == 0) return false;
        if (sizeA == 0 && sizeB == 0) {
            if (!AppendEntries(sa, sb, 8, 12, 4)) return false;
            appended = true;
        } else if (sizeA == sizeB) {
            if (uint64_t{na} + nb > kMax32) return false;
            // With equal constant sizes only the count grows, since there are no entries to
            // append.
            WriteU32BE(sa.data.data() + 8, na + nb);
        } else {
            return false;  // one table could not describe both parts' samples
        }
    }
    // At least one track must have had its per-sample size table appended.
    if (!appended) return false;

    // 7. Sample-to-chunk: B's first-chunk numbers come after A's chunks. A single-entry table
    //    stands for both parts when B's says the same; otherwise B's entries are appended.
    for (size_t i = 0; i < PairCount(a, b, kListStsc); ++i) {
        sTAGNODE& ca = *a.List(kListStsc)[i];
        sTAGNODE& cb = *b.List(kListStsc)[i];
        uint32_t chunksA = 0, na = 0, nb = 0;
        // A's chunk count is read before step 8 appends B's chunks. Example: if A has 30 chunks,
        // B's first chunk 1 becomes 31.
        if (!TableCount(*a.List(kListStco)[i], 4, 8, 4, chunksA)) return false;
        if (!TableCount(ca, 4, 8, 12, na) || !TableCount(cb, 4, 8, 12, nb)) return false;
        if (nb == 0 || na == 0) return false;
        for (uint32_t k = 0; k < nb; ++k) {
            uint8_t* p = cb.data.data() + 8 + 12 * k;
            uint64_t v = uint64_t{ReadU32BE(p)} + chunksA;
            if (v > kMax32) return false;
            WriteU32BE(p, static_cast<uint32_t>(v));
        }
        // Bytes 12 to 19 hold the single entry's samples per chunk and description index; when
        // these match, A's entry already covers B's chunks.
        const bool sameSingle = na == 1 && nb == 1 &&
                                std::memcmp(ca.data.data() + 12, cb.data.data() + 12, 8) == 0;
        if (!sameSingle && !AppendEntries(ca, cb, 4, 8, 12)) return false;
    }

    // 8. Chunk offsets: B's chunks lie D bytes further on.
    for (size_t i = 0; i < PairCount(a, b, kListStco); ++i) {
        sTAGNODE& ob = *b.List(kListStco)[i];
        uint32_t nb = 0;
        if (!TableCount(ob, 4, 8, 4, nb) || nb == 0) return false;
        for (uint32_t k = 0; k < nb; ++k) {
            uint8_t* p = ob.data.data() + 8 + 4 * k;
            uint64_t o = ReadU32BE(p);
            // A chunk outside B's media data would land in the wrong place.
            if (o < mdatStart || o > mdatStart + mdatB.sourcePayloadSize) return false;
            WriteU32BE(p, static_cast<uint32_t>(o + d));
        }
        if (!AppendEntries(*a.List(kListStco)[i], ob, 4, 8, 4)) return false;
    }

    // 9. Durations (version-0 layouts).
    struct Field {
        BoxList list;
        size_t at;
    };
    // Offsets of the version-0 duration fields: 16 in "mvhd" and "mdhd", 20 in "tkhd", and 8 in
    // "elst" for the first edit's segment duration.
    for (Field f : {Field{kListMvhd, 16}, Field{kListTkhd, 20}, Field{kListElst, 8},
                    Field{kListMdhd, 16}}) {
        for (size_t i = 0; i < PairCount(a, b, f.list); ++i) {
            if (f.list == kListElst) {
                uint32_t na = 0, nb = 0;
                if (!TableCount(*a.List(f.list)[i], 4, 8, 12, na) ||
                    !TableCount(*b.List(f.list)[i], 4, 8, 12, nb))
                    return false;
                if (na == 0 || nb == 0) continue;  // no segment to lengthen
            }
            if (!AddDuration(*a.List(f.list)[i], *b.List(f.list)[i], f.at)) return false;
        }
    }
    if (const sTAGNODE* mvhd = a.First(kListMvhd); mvhd && mvhd->data.size() >= 20)
        a.movieDuration = ReadU32BE(mvhd->data.data() + 16);

    // 10. KV21 telemetry records, kept in the movie record.
    if (a.family == Family::KV21 && a.kv21BlockFound) {
        uint64_t count = uint64_t{a.kv21RecordCount} + (b.kv21BlockFound ? b.kv21RecordCount : 0);
        if (count > kMaxRecords) return false;
        if (b.kv21BlockFound)
            a.kv21Records.insert(a.kv21Records.end(), b.kv21Records.begin(), b.kv21Records.end());
        a.kv21RecordCount = static_cast<uint16_t>(count);
    }
    return true;
}

bool WriteTrailingTelemetry(const sMP4MOVIE& movie, BoxOutput& out) {
    // A KV20 movie, or a KV21 movie without a block, has nothing after its boxes, so the result is
    // just the state of the output.
    if (movie.family == Family::KV20 || !movie.kv21BlockFound) return out.Ok();
    const uint64_t count = movie.kv21Records.size() / kKV21RecordSize;
    // The record bytes must form whole records, and their number must match the stored count.
    if (count > kMaxRecords || count * kKV21RecordSize != movie.kv21Records.size() ||
        count != movie.kv21RecordCount)
        return false;
    std::array<uint8_t, kKV21HeaderBytes> header = movie.kv21Header;
    // The copied header gets the joined record count; the three writes are checked once, through
    // out.Ok().
    WriteU16BE(header.data() + kKV21CountOffset, static_cast<uint16_t>(count));
    out.Write(header.data(), header.size());
    out.Write(movie.kv21Records.data(), movie.kv21Records.size());
    out.Write(movie.fileTail.data(), movie.fileTail.size());
    return out.Ok();
}

bool WriteJoinedFile(const sMP4MOVIE& movie, BoxOutput& out) {
    BoxTreeRules rules;
    rules.mdatAtSourceOffset = true;
    // The telemetry goes after the whole box tree, and only when the tree was written.
    return BoxTreeWriter(std::move(rules)).Write(movie.root, out) &&
           WriteTrailingTelemetry(movie, out);
}

bool WriteJoinedFile(const sMP4MOVIE& movie, const std::string& output) {
    BoxOutput out;
    // The file is committed only after the whole movie has been written.
    return out.Open(output) && WriteJoinedFile(movie, out) && out.Commit();
}

bool OpenJoinParts(sMULTIMOVIE& job, const std::string& frontPath, const std::string& rearPath) {
    // An empty path leaves that side's movie null; a path that does not parse fails.
    if (!frontPath.empty()) {
        job.frontMovie = OpenMovie(frontPath, job.family);
        if (!job.frontMovie) return false;
    }
    if (!rearPath.empty()) {
        job.rearMovie = OpenMovie(rearPath, job.family);
        if (!job.rearMovie) return false;
    }
    return true;
}

bool AppendJoinParts(sMULTIMOVIE& job, const std::string& frontPath, const std::string& rearPath) {
    if (job.joinable == 0) return true;
    struct Side {
        const std::string& path;
        MoviePtr& movie;
        std::vector<MoviePtr>& parts;
    };
    for (Side side : {Side{frontPath, job.frontMovie, job.frontParts},
                      Side{rearPath, job.rearMovie, job.rearParts}}) {
        // A side is joined only when this entry has a file for it and the first entry opened a
        // movie for that side.
        if (side.path.empty() || !side.movie) continue;
        MoviePtr part = OpenMovie(side.path, job.family);
        if (!part) return false;
        if (!JoinMovie(*side.movie, *part)) job.joinable = 0;
        // The part is kept even when the join fails, because A's chained nodes may point into it.
        side.parts.push_back(std::move(part));
        // A failed join returns true here; the build reports the failure through joinable.
        if (job.joinable == 0) return true;
    }
    return true;
}

BuildResult BuildJoinedMovies(const EntryVector& entries, int camera,
                              const std::atomic<bool>& running, const ProgressFunction& progress,
                              std::unique_ptr<sMULTIMOVIE>& job) {
    job = std::make_unique<sMULTIMOVIE>();
    if (entries.empty()) {
        job.reset();
        return BuildResult::kFailure;
    }
    job->family = entries.front().family;
    CONOUTINFO info;
    // The paths in info.frontSource and info.rearSource after AddEntry are the files opened for
    // this entry.
    info.AddEntry(entries.front(), camera);
    if (!OpenJoinParts(*job, info.frontSource, info.rearSource) ||
        (!job->frontMovie && !job->rearMovie)) {
        job.reset();
        return BuildResult::kFailure;
    }
    if (progress) progress(0, static_cast<int64_t>(entries.size()));
    for (size_t i = 1; i < entries.size(); ++i) {
        // A flag cleared before any later entry is joined drops the job and reports a stop.
        if (!running.load()) {
            job.reset();
            return BuildResult::kStopped;
        }
        info.AddEntry(entries[i], camera);
        if (info.frontSource.empty() && info.rearSource.empty()) continue;
        if (!AppendJoinParts(*job, info.frontSource, info.rearSource)) {
            job.reset();
            return BuildResult::kFailure;
        }
    }
    if (job->joinable == 0) {
        job.reset();
        return BuildResult::kFailure;
    }
    if (!running.load()) {
        job.reset();
        return BuildResult::kStopped;
    }
    return BuildResult::kSuccess;
}

WriteResult WriteJoinedMovies(const std::string& frontOutput, const std::string& rearOutput,
                              int64_t total, std::unique_ptr<sMULTIMOVIE>& job,
                              const ProgressFunction& progress, const std::atomic<bool>* running) {
    if (!job) return WriteResult::kFailure;
    auto report = [&](int64_t done) {
        if (progress) progress(done, total);
    };
    report(0);
    BoxOutput front, rear;
    front.SetRunningFlag(running);
    rear.SetRunningFlag(running);
    bool ok = true;
    bool wroteAny = false;
    // A joined movie without a picture is no recording: the join fails rather than writing it.
    for (const MoviePtr* side : {&job->frontMovie, &job->rearMovie})
        if (*side && !HasPictureTrack(**side)) ok = false;
    // A side is written only when it has a movie and an output name; its parts are released once
    // that side is written successfully.
    if (ok && job->frontMovie && !frontOutput.empty()) {
        ok = front.Open(frontOutput) && WriteJoinedFile(*job->frontMovie, front);
        wroteAny = true;
        if (ok) job->frontParts.clear();
    }
    // Progress is reported as 0, then 50 and, on success, 100 of `total`.
    report(50);
    if (ok && job->rearMovie && !rearOutput.empty()) {
        ok = rear.Open(rearOutput) && WriteJoinedFile(*job->rearMovie, rear);
        wroteAny = true;
        if (ok) job->rearParts.clear();
    }
    // Read before committing, so a stop during either write is reported as kStopped.
    const bool stopped = front.Cancelled() || rear.Cancelled();
    // Both sides are written before either is committed; an output that was never opened, or that
    // has already failed, is not committed.
    if (ok && wroteAny) {
        if (front.Ok()) ok = front.Commit();
        if (ok && rear.Ok()) ok = rear.Commit();
    }
    // The job, with every movie and part in it, is dropped whatever the outcome.
    job.reset();
    if (stopped) return WriteResult::kStopped;
    if (!ok || !wroteAny) return WriteResult::kFailure;
    report(100);
    return WriteResult::kSuccess;
}

}  // namespace quillar
