#include "mp4/FastStart.h"

#include <limits>

#include "mp4/Split.h"

namespace quillar {
namespace {

void CollectTables(sTAGNODE& node, std::vector<sTAGNODE*>& stco, std::vector<sTAGNODE*>& co64) {
    if (node.IsType("stco")) stco.push_back(&node);
    if (node.IsType("co64")) co64.push_back(&node);
    for (sTAGNODE& c : node.children) CollectTables(c, stco, co64);
}

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool ShiftChunkOffsets(sMP4MOVIE& movie, uint64_t shift) {
    std::vector<sTAGNODE*> stco, co64;
    CollectTables(movie.root, stco, co64);
    // Check every table first, so that a failure leaves the movie as it was.
    auto entries = [](const sTAGNODE* n, uint64_t width, uint64_t* count) {
        if (!n->leaf || n->data.size() < 8) return false;
        *count = ReadU32BE(n->data.data() + 4);
        return 8 + *count * width <= n->data.size();
    };
    for (const sTAGNODE* n : stco) {
        uint64_t count = 0;
        if (!entries(n, 4, &count)) return false;
        for (uint64_t i = 0; i < count; ++i)
            if (ReadU32BE(n->data.data() + 8 + i * 4) + shift >
                std::numeric_limits<uint32_t>::max())
                return false;
    }
    for (const sTAGNODE* n : co64) {
        uint64_t count = 0;
        if (!entries(n, 8, &count)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* p = n->data.data() + 8 + i * 8;
            uint64_t v = (uint64_t{ReadU32BE(p)} << 32) | ReadU32BE(p + 4);
            if (v > std::numeric_limits<uint64_t>::max() - shift) return false;
        }
    }
    for (sTAGNODE* n : stco) {
        const uint64_t count = ReadU32BE(n->data.data() + 4);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* p = n->data.data() + 8 + i * 4;
            WriteU32BE(p, static_cast<uint32_t>(ReadU32BE(p) + shift));
        }
    }
    for (sTAGNODE* n : co64) {
        const uint64_t count = ReadU32BE(n->data.data() + 4);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* p = n->data.data() + 8 + i * 8;
            uint64_t v = ((uint64_t{ReadU32BE(p)} << 32) | ReadU32BE(p + 4)) + shift;
            WriteU32BE(p, static_cast<uint32_t>(v >> 32));
            WriteU32BE(p + 4, static_cast<uint32_t>(v));
        }
    }
    return true;
}

bool MakeFastStart(const std::filesystem::path& temporary, const std::filesystem::path& output,
                   const std::atomic<bool>* running, std::string* error) {
    sMP4CONVERTMOVIE converted;
    // The encoder's movie holds no telemetry block, so it is read as boxes only (the KV20
    // reading, which looks for telemetry only in a "gps0" box).
    converted.movie = OpenMovie(temporary.string(), Family::KV20);
    if (!converted.movie) return Fail(error, "cannot parse " + temporary.string());
    sTAGNODE& root = converted.movie->root;
    // An encoder that wrote no picture has failed, whatever it said.
    if (!HasPictureTrack(*converted.movie)) return Fail(error, "the movie holds no picture");

    // Padding boxes in front of the media data hold nothing; they are left out so that the
    // movie starts with "ftyp", "moov", "mdat".
    int mdatIndex = -1;
    for (size_t i = 0; i < root.children.size(); ++i)
        if (root.children[i].IsType("mdat")) {
            if (mdatIndex >= 0) return Fail(error, "more than one media data box");
            mdatIndex = static_cast<int>(i);
        }
    if (mdatIndex < 0) return Fail(error, "no media data box");
    const uint64_t oldPayload = root.children[static_cast<size_t>(mdatIndex)].sourcePayloadOffset;
    std::erase_if(root.children, [&](const sTAGNODE& c) {
        return (c.IsType("free") || c.IsType("skip")) && c.sourcePayloadOffset < oldPayload;
    });

    BoxTreeRules rules;
    rules.mdatAfterMoov = true;
    BoxTreeWriter writer(std::move(rules));

    // Where the media data will lie: after the first "moov" that follows it.
    uint64_t newPayload = 0;
    bool seenMdat = false, placed = false;
    for (sTAGNODE& child : root.children) {
        if (child.IsType("moov")) converted.moovNodes.push_back(&child);
        if (placed) continue;
        if (child.IsType("mdat")) {
            seenMdat = true;
            continue;
        }
        newPayload += writer.Size(child);
        if (seenMdat && child.IsType("moov")) placed = true;
    }
    if (!placed) return Fail(error, "no movie box after the media data");
    newPayload += 8;
    // With the usual ftyp | mdat | moov layout the move is exactly the "moov" box size.
    if (newPayload < oldPayload || !ShiftChunkOffsets(*converted.movie, newPayload - oldPayload))
        return Fail(error, "a chunk offset does not fit its table after the move");

    BoxOutput out;
    out.SetRunningFlag(running);
    if (!out.Open(output)) return Fail(error, out.error());
    if (!writer.Write(root, out)) {
        return Fail(error, out.Cancelled() ? "stopped"
                           : !out.error().empty() ? out.error()
                                                  : "cannot write " + output.string());
    }
    if (!out.Commit()) return Fail(error, out.error());
    return true;
}

}  // namespace quillar
