#pragma once
// Telemetry of recorder movies: the block layout of both product families, where the block lies
// in a file, the decoding of its records into position points and acceleration samples, and the
// frame map that ties samples to video frames.
//
// Block (ASCII text, big-endian numbers), KV20 / KV21:
//   0        "CSODAT"
//   6        header, 26 / 35 bytes
//   32 / 41  record count n, 16 bits
//   34 / 43  n records of 79 / 91 bytes
//   then     "CSOEND"
// KV20: inside the box "gps0" (normally the last box). KV21: appended after the last box,
// without a box header.
//
// A record count larger than the block holds is cut to the records that are there. Record
// characters that are not numbers decode as 0.
//
// Threads: the free functions run on any thread. The family comes from the movie (or is given
// with a path), so movies of both families can be read side by side.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mp4/Mp4Reader.h"

namespace quillar {

// Local date and time, field by field.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    bool operator==(const SystemTime&) const = default;
};

struct sGSAMPLE;

// One position fix per record.
struct sGPSPOINT {
    int32_t recordIndex = 0;
    int32_t frameIndex = 0;       // the record index until BuildFrameMap replaces it
    int32_t valid = 0;            // 1 when the fix status is "A"
    sGSAMPLE* sample = nullptr;   // the sample of the same moment (BuildFrameMap)
    double latitude = 0.0;        // degrees, negative south
    double longitude = 0.0;       // degrees, negative west
    double speed = 0.0;           // km/h
    SystemTime time{};            // local time of the record
    int32_t warning[2] = {0, 0};  // KV21: high and low nibble of the speed-camera byte
};

// Event codes of a sample (shared with the graph and the map).
constexpr int kEventManual = 5;
constexpr int kEventEmergencyStop = 6;
constexpr int kEventParking = 7;
constexpr int kEventOverSpeed = 8;
constexpr int kEventSharpSteering = 11;
constexpr int kEventSuddenAcceleration = 12;
constexpr int kEventSuddenBraking = 13;

// One acceleration sample per record.
struct sGSAMPLE {
    int32_t recordIndex = 0;
    int32_t eventCode = -1;       // kEvent* or -1
    int32_t overSpeedCode = 0;    // KV21: 8 for the over-speed mark, else 0; KV20: -1
    int32_t impactAxis = 0;       // 1 "Z", 2 "X", 3 "Y", 0 none
    int32_t frameIndex = 0;       // the record index until BuildFrameMap replaces it
    int32_t soundCode = 0;        // sound-recording status character (0-255)
    int32_t voltage = 0;          // KV21: tenths of a volt, -1 when absent; KV20: 0
    sGPSPOINT* point = nullptr;   // the position point in effect (BuildFrameMap)
    double x = 0.0, y = 0.0, z = 0.0;  // G; KV20 values are differenced by BuildFrameMap
    int32_t warning[2] = {0, 0};
};

// Summary of the block header.
struct sSENSORHEADER {
    float values[3] = {0.0f, 0.0f, 0.0f};  // the three header numbers / 1000 (-1 for a bad mode)
    char mode = 0;                 // KV20 mode letter ("N" or "P")
    char version4[4] = {};         // header characters 0-3
    char version2[2] = {};         // header characters 4-5
    char quality = 0;              // KV21 quality letter ("H" or "L")
    uint8_t settings[2] = {0, 0};  // KV20: 1, 1; KV21: header bytes 30, 31
};

// A telemetry set: what one movie's block decodes to. The frame map and the links point into
// the set's own vectors, so a set is never copied; MoveContentsFrom hands the contents over
// (vector moves keep the elements where they are).
struct sSENSORSET {
    sSENSORSET() = default;
    sSENSORSET(const sSENSORSET&) = delete;
    sSENSORSET& operator=(const sSENSORSET&) = delete;

    std::string path;
    Family family = Family::KV20;        // the family of the movie the set was read from
    int32_t lastRecordIndex = -1;        // n - 1
    double maxAcceleration = 0.0;        // largest absolute X, Y or Z (BuildFrameMap)
    std::vector<sGPSPOINT> points;
    std::vector<sGSAMPLE> samples;
    sSENSORHEADER header{};
    std::vector<sGSAMPLE*> frameMap;     // one sample per video frame (BuildFrameMap)
    bool loaded = false;
    std::atomic<bool> abort{false};      // set by another thread to stop a running parse

    // Empties the set (the abort flag is left alone).
    void Clear();
    // Takes over the other set's contents and leaves it cleared.
    void MoveContentsFrom(sSENSORSET& other);
};

// Where a telemetry block lies in a file.
struct TelemetryBlock {
    uint64_t offset = 0;       // file offset of "CSODAT"
    uint64_t size = 0;         // block size as laid out (records + overhead)
    uint32_t recordCount = 0;  // records present (cut to what the file holds)
};

// True when the file ends in the telemetry end marker (within the last 85 bytes for the KV20
// family, 97 for the KV21 family, NULs read as spaces) and starts as an MP4 ("ftyp" at byte 4);
// files shorter than 260 bytes are rejected.
bool IsRecorderMovie(const std::string& path, Family family);
// The same test on a source already open (its head and tail views).
bool IsRecorderMovie(const ByteSource& file, Family family);

// KV21: the block after the last box. Either the last 91 049 bytes start with "CSODAT" (1000
// record slots), or the block starts right after the last top-level box. Empty when neither.
std::optional<TelemetryBlock> FindTrailingBlock(const ByteSource& file, const sTAGNODE& root);
// The same with the end of the top-level boxes given (the sum of their sizes as parsed).
std::optional<TelemetryBlock> FindTrailingBlock(const ByteSource& file, uint64_t afterLastBox);
// The block of the movie's family (one of the two below); empty when the movie has none.
std::optional<TelemetryBlock> FindMovieTelemetryBlock(const sMP4MOVIE& movie);
// KV20: the block of the first "gps0" node: its payload when that begins with "CSODAT", else the
// fixed-size block at the end of the file. Empty when the movie has no usable block.
std::optional<TelemetryBlock> FindTelemetryBlock(const sMP4MOVIE& movie);
// The same with the payload offset of the first "gps0" box given.
std::optional<TelemetryBlock> FindTelemetryBlock(const ByteSource& file, uint64_t gps0Payload);

// Reads the header summary of a block (`block` starts at "CSODAT" and holds the whole block),
// following header continuations without reading past the block.
void ReadHeaderSummary(std::span<const uint8_t> block, Family family, sSENSORHEADER& out);

// Local date and time of a record's 12 clock digits plus its 3 correction characters ("*" at the
// first for none). `clock` points at "YYMMDDhhmmss", `correction` at the 3 characters.
SystemTime DecodeRecordTime(const uint8_t* clock, const uint8_t* correction);

// Maps the file, opens it as a movie and fills points, samples and the header summary. A movie
// without telemetry gives true and an empty (loaded) set. False leaves the set empty. Checks
// set.abort between records and gives false when it is raised.
bool ParseTelemetry(sSENSORSET& set, const std::string& path, Family family);
// The same on a movie already open.
bool ParseTelemetry(sSENSORSET& set, const sMP4MOVIE& movie);

// Ties samples to N video frames: frame indices, the frame map, point/sample links and the
// largest acceleration; in the KV20 family (the set's) the values are differenced first (so run it once per
// parse). Nothing happens for N <= 0.
void BuildFrameMap(sSENSORSET& set, int64_t frames);

// Local date and time of the first record. False when the block cannot be read or the time does
// not convert; a KV20 movie without "gps0" gives true and leaves `out` untouched.
bool RecordingStartTime(const sMP4MOVIE& movie, SystemTime& out);
// The same for a movie read by OutlineMovie from `file`.
bool RecordingStartTime(const ByteSource& file, Family family, const MovieOutline& outline,
                        SystemTime& out);

// Only the header summary of a file's block; false when there is none.
bool ReadTelemetryHeaderFile(const std::string& path, Family family, sSENSORHEADER& out);

}  // namespace quillar
