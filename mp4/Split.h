#pragma once
// Splitting a combined movie (front picture, rear picture and sound in one file) into an
// ordinary front movie and rear movie without decoding anything: the chunks of the kept tracks
// are copied into a new "mdat" in file order and the sample tables stay as they are, with new
// chunk offsets.
//
// The source is opened read-only and never changed; each output is written under a temporary
// name and renamed into place only when both requested outputs are complete.
//
// One thread uses a movie record at a time.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/BoxTreeWriter.h"
#include "mp4/Mp4Reader.h"

namespace quillar {

// One chunk of a split output.
struct ChunkEntry {
    int32_t kind = 0;           // 0 the kept video track, 1 the audio track
    int32_t index = 0;          // chunk index within its track
    uint32_t sourceOffset = 0;  // the chunk's offset in the source file
    int64_t span = 0;           // distance to the next chunk of the same track (for the last
                                // chunk: to the end of the first "mdat" payload)
    int64_t written = 0;        // bytes written by WriteChunks
    int32_t sampleCount = 0;
    std::vector<uint32_t> sampleSizes;

    uint64_t Bytes() const;
};

// The chunk tables of one track, found inside its "trak".
struct TrackTables {
    sTAGNODE* stco = nullptr;
    sTAGNODE* stsc = nullptr;
    sTAGNODE* stsz = nullptr;
    sTAGNODE* tkhd = nullptr;
};

// The "trak" boxes of the movie in file order.
std::vector<const sTAGNODE*> TrackBoxes(const sMP4MOVIE& movie);
// True when a track of the movie is a picture track (handler "vide") with at least one sample:
// a movie without one is no recording, and a job that would write one has failed.
bool HasPictureTrack(const sMP4MOVIE& movie);
// The tables of track number `track` (0-based, file order); false when a table is missing.
bool FindTrackTables(sMP4MOVIE& movie, int track, TrackTables& tables);

// Chunks of the video track and the audio track merged in file order (equal offsets: audio
// first), each with the sizes of its samples. False when a table is malformed or the tables
// disagree on the number of samples.
bool BuildChunkList(sMP4MOVIE& movie, int videoTrack, int audioTrack, std::vector<ChunkEntry>& chunks);

// Stores the new chunk offsets into the tracks' "stco" copies: the chunks follow one another
// from `mdatPayloadStart` in list order. False when an offset would not fit in 32 bits.
bool AssignChunkOffsets(sTAGNODE& videoStco, sTAGNODE& audioStco,
                        const std::vector<ChunkEntry>& chunks, uint64_t mdatPayloadStart);

// Total size of the new "mdat" box: 8 + every sample of the list.
uint64_t ChunkBytesTotal(const std::vector<ChunkEntry>& chunks);

// Writes every chunk's samples from the source, one chunk after another.
bool WriteChunks(std::vector<ChunkEntry>& chunks, int sourceFd, uint64_t sourceSize, BoxOutput& out);

// Splits `movie` into `frontOutput` (front picture and sound) and `rearOutput` (rear picture and
// sound); either may be empty. A movie with fewer than three tracks has no rear picture: only
// the front output is written and the split succeeds. True when every output that can be
// written was written. `running`, when given, is checked while media data is copied.
bool SplitCombinedMovie(sMP4MOVIE& movie, const std::string& frontOutput,
                        const std::string& rearOutput, const std::atomic<bool>* running = nullptr);

}  // namespace quillar
