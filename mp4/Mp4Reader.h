#pragma once
// The MP4 box reader. A recorder movie is parsed into a tree of box nodes built by one generic
// rule (a box is a container when its payload starts with a box of a known type), plus lists of
// the boxes of interest by type and a few measurement queries.
//
// Only box headers and leaf payloads are read; "mdat" is never read. The tree keeps a copy of
// every leaf payload, so the joining and splitting code can rewrite those copies and write the
// tree back while streaming "mdat" and the telemetry records from the source file.
//
// The parse is defensive: box sizes of 0 or 1 (64-bit form), sizes below 8, headers that do not
// fit in the file, children that overrun their parent, nesting deeper than kMaxBoxDepth, and
// sample tables whose entry counts do not fit in their payload all fail OpenMovie cleanly. The
// file size is 64-bit.
//
// A movie is opened for one product family, which decides where the telemetry block lies (a
// "gps0" box in the KV20 family, appended after the last box in the KV21 family) and how its
// records are laid out; the movie record keeps that family for everything that reads it later.
//
// Threads: every function may run on any thread; one movie record is used by one thread at a
// time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp4/ByteSource.h"
#include "mp4/Family.h"

namespace quillar {

// Deepest nesting the parser follows (the root is depth 0, top-level boxes depth 1).
constexpr int kMaxBoxDepth = 32;

// Telemetry block geometry of both families (the block layout is described in Telemetry.h).
constexpr uint64_t kKV20RecordSize = 79;
constexpr uint64_t kKV21RecordSize = 91;
constexpr uint64_t kKV20BlockOverhead = 40;  // "CSODAT" + 26-byte header + count + "CSOEND"
constexpr uint64_t kKV21BlockOverhead = 49;  // "CSODAT" + 35-byte header + count + "CSOEND"
constexpr uint64_t kKV20RecordsOffset = 34;  // records start at this block offset
constexpr uint64_t kKV21RecordsOffset = 43;
constexpr uint64_t kKV20CountOffset = 32;    // big-endian 16-bit record count
constexpr uint64_t kKV21CountOffset = 41;
constexpr uint64_t kKV20FixedSlots = 3020;   // fixed-size block at the end of a file
constexpr uint64_t kKV21FixedSlots = 1000;
constexpr uint64_t kKV20FixedBlockSize = kKV20FixedSlots * kKV20RecordSize + kKV20BlockOverhead;  // 238620
constexpr uint64_t kKV21FixedBlockSize = kKV21FixedSlots * kKV21RecordSize + kKV21BlockOverhead;  // 91049
constexpr size_t kKV21HeaderBytes = 43;     // "CSODAT", header, record count
constexpr size_t kFileTailBytes = 6;

// The 172 known box types in their stored order ("xml " occurs twice).
std::span<const std::string_view> KnownBoxTypes();
// True when the four bytes are exactly one of the known types (case-sensitive).
bool IsKnownBoxType(const uint8_t* type4);

// One box. Kept by value in its parent's child vector; the root has type "" and the whole file
// as payload.
struct sTAGNODE {
    int32_t depth = 0;              // 0 root, 1 top-level boxes, ...
    std::vector<uint8_t> data;      // payload copy of a leaf; empty for containers, "mdat", "gps0"
    std::vector<sTAGNODE> children; // child boxes in file order
    int32_t leaf = 0;               // 1 when the node has no parsed children (its payload is data)
    char type[5] = {};              // four characters + NUL; "" for the root
    const std::string* source = nullptr;  // path of the file the node was read from
    uint64_t payloadSize = 0;       // box size - 8
    uint64_t payloadOffset = 0;     // file offset of the payload (box start + 8)
    uint64_t dataSize = 0;          // bytes held in data
    uint64_t sourcePayloadSize = 0;    // where the payload lies in the source file; kept when
    uint64_t sourcePayloadOffset = 0;  // joining changes payloadSize / payloadOffset
    // "gps0" only.
    uint64_t telemetryBytes = 0;        // record count x record size
    uint64_t telemetryPayloadSize = 0;  // record count x record size + block overhead
    uint64_t recordCount = 0;
    uint64_t joinedRecordCount = 0;     // set when joining
    Family telemetryFamily = Family::KV20;  // whose record layout the block uses
    // Chain of further "mdat" / "gps0" nodes appended by joining: in the head node the first and
    // the last chained node, in a chained node the following one. Not owned.
    sTAGNODE* firstPart = nullptr;
    sTAGNODE* nextPart = nullptr;

    std::string_view Type() const { return std::string_view(type); }
    bool IsType(std::string_view t) const { return Type() == t; }
};

// The box lists of a movie, each in depth-first file order. The pointers point into the tree
// and are valid as long as the movie record and its tree are not restructured.
enum BoxList : int {
    kListMdat, kListGps0, kListStsc, kListStsz, kListStco, kListStss,
    kListStts, kListMdhd, kListMvhd, kListTkhd, kListElst, kListStsd, kBoxListCount
};
// The type of each list, in BoxList order.
std::string_view BoxListType(int list);

// A parsed movie.
struct sMP4MOVIE {
    sMP4MOVIE() = default;
    virtual ~sMP4MOVIE() = default;
    sMP4MOVIE(const sMP4MOVIE&) = delete;
    sMP4MOVIE& operator=(const sMP4MOVIE&) = delete;

    std::unique_ptr<ByteSource> file;  // the mapped file; open for the life of the record
    Family family = Family::KV20;      // the family the movie was opened for
    sTAGNODE root;                     // type "", payload = the whole file
    uint64_t fileSize = 0;
    uint32_t movieDuration = 0;        // bytes 16-19 of the first "mvhd" payload
    std::array<std::vector<sTAGNODE*>, kBoxListCount> lists;

    // KV21 family: the telemetry block found after the last box. A movie without one opens
    // (kv21BlockFound false, no records) and has no telemetry. The writer emits kv21Header with
    // kv21RecordCount written over its count bytes.
    bool kv21BlockFound = false;
    std::array<uint8_t, kKV21HeaderBytes> kv21Header{};  // "CSODAT", header, count (as in file)
    uint16_t kv21RecordCount = 0;             // record count in host order (cut to the records present)
    std::array<uint8_t, kFileTailBytes> fileTail{};  // the last 6 bytes of the file
    std::vector<uint8_t> kv21Records;         // kv21RecordCount x 91 bytes

    const std::vector<sTAGNODE*>& List(BoxList which) const { return lists[which]; }
    // The first node of a list, or null.
    const sTAGNODE* First(BoxList which) const {
        return lists[which].empty() ? nullptr : lists[which].front();
    }
    const std::string& Path() const;
};

using MoviePtr = std::unique_ptr<sMP4MOVIE>;

// Opens and parses a movie, reading the file with pread (see BlockReadSource: a pulled card
// makes the parse fail instead of killing the process); null on any failure (cannot open, a box runs past the end of the
// file or its parent, malformed sizes, a sample table that does not fit, no "mvhd", or in the
// KV21 family a telemetry block that cannot be read).
// Every count of a sample table (samples, chunks, entries) is checked against the other tables
// of its track and against the bytes of the file before anything is sized from it: a movie whose
// tables declare more than its bytes can hold is refused. `error`, when given, receives why a
// movie is refused, as a phrase for "PATH: ..." messages.
MoviePtr OpenMovie(const std::string& path, Family family, std::string* error = nullptr);
// How far the box after the media data (the header box) reached in the movies opened before.
// The movies of a card come from one recorder and their header boxes are all about one size:
// with this, each is read in one read of about that size instead of a fixed window. May be
// shared by threads.
struct HeaderSizeHint {
    std::atomic<uint64_t> bytes{0};
};
// The same over any byte source (tests, fuzzing), learning from and using `hint` when given.
MoviePtr OpenMovie(std::unique_ptr<ByteSource> source, Family family, std::string* error = nullptr,
                   HeaderSizeHint* hint = nullptr);
// Frees the tree, the lists, the KV21 records and the file; leaves the pointer null.
void CloseMovie(MoviePtr& movie);

// Builds a node for a box whose payload lies at [payloadOffset, payloadOffset + payloadSize):
// copies the payload of a leaf; "mdat" and "gps0" copy nothing. False when the payload does not
// fit in the source.
bool MakeNode(const ByteSource& file, std::string_view type, uint64_t payloadOffset,
              uint64_t payloadSize, sTAGNODE& node);
// Walks the payload of `parent` and appends its child boxes, recursively; a "gps0" box is read
// with the record layout of `family`. False fails the parse.
bool ParseChildren(const ByteSource& file, sTAGNODE& parent, int depth, Family family,
                   HeaderSizeHint* hint = nullptr);
// Rebuilds the twelve box lists from the tree.
void IndexBoxes(sMP4MOVIE& movie);
// The sum of the top-level boxes' sizes as parsed (a "gps0" box counts its telemetry block):
// where a KV21 telemetry block after the last box begins.
uint64_t BoxesEnd(const sTAGNODE& root);

// Sample count of the first "stsz" when the movie has at least two (the audio table is the
// last); 0 otherwise or when the movie does not open.
int64_t MovieFrameCount(const std::string& path, Family family);
// Integer part of the first "tkhd" width when the movie has at least three "tkhd", else -1.
int MovieWidthFromTrackHeader(const std::string& path, Family family);
// Width (low 32 bits) and height (high 32 bits) from the first "stsd" (its first sample entry);
// -1 without one or when that entry is too short to hold a picture size.
int64_t MovieVideoSize(const sMP4MOVIE& movie);
// Sample count of the first "stsz"; -1 without one.
int64_t MovieSampleCount(const sMP4MOVIE& movie);
// Frames per second from the first "stts" (timescale 1 000 000); -1.0 without "stts" or when
// the table has no samples or a zero duration.
float MovieFrameRate(const sMP4MOVIE& movie);

struct TrackBytes {
    uint64_t bytes = 0;        // sum of the sample sizes
    uint32_t sampleCount = 0;  // samples in the table
};
// Sample bytes of "stsz" number k (index 1 needs at least three tables); a missing table gives
// zeros. A table with a constant sample size counts count x size.
TrackBytes TrackSampleBytes(const std::string& path, int k, Family family);
TrackBytes TrackSampleBytes(const sMP4MOVIE& movie, int k);

// What a recording list shows of a movie, read without building the box tree: the same walk,
// the same reads and the same checks as OpenMovie, on views of the file's bytes. A scan reads
// thousands of movies and keeps a few numbers of each; the tree's copies of every table cost
// more than the reads.
struct MovieOutline {
    size_t sampleTables = 0;             // "stsz" boxes
    std::array<TrackBytes, 2> tables{};  // TrackSampleBytes of tables 0 and 1
    int64_t sampleCount = -1;            // MovieSampleCount
    float frameRate = -1.0f;             // MovieFrameRate
    bool hasGps0 = false;                // a "gps0" box, and its first one's payload offset
    uint64_t gps0Payload = 0;
    uint64_t boxesEnd = 0;               // the top-level boxes' sizes as parsed, summed
};
// True with `out` filled when OpenMovie would open the movie. False when it would not, and also
// for layouts this reader leaves to OpenMovie (a container that ends in bytes that are not a
// box, a table parsed as a container, nested "stbl" boxes, more boxes than a recorder movie
// has): the caller then opens the movie with OpenMovie, which says why it refuses.
bool OutlineMovie(const ByteSource& file, Family family, MovieOutline& out,
                  HeaderSizeHint* hint = nullptr);
// The same numbers of a movie opened with OpenMovie.
MovieOutline OutlineOf(const sMP4MOVIE& movie);

}  // namespace quillar
