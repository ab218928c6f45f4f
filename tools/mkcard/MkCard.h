#pragma once
// mkcard: writes sample recorder cards and single recorder movies.
//
// Every movie is laid out the way the recorder lays it out, so the viewer's readers, the join,
// the split and the catalogue can be tested on files that look exactly like the real ones:
//
//   ftyp (24 bytes) | mdat | moov [| gps0]        KV20 family: telemetry is the last box "gps0"
//   ftyp (24 bytes) | mdat | moov | CSODAT...     KV21 family: telemetry appended without a header
//
// All box sizes are 32-bit; "mvhd", "tkhd", "mdhd" and "elst" are version 0. The movie timescale
// ("mvhd", and the durations of "tkhd" and "elst") is 1000 per second; every track ("mdhd") has a
// timescale of 1 000 000, so "stts" deltas are microseconds (33 333 for 30 fps). Video tracks come
// before the audio track. Each track has "stts", "stss" (video only), "stsz" (a table of entries,
// sample size field 0), "stsc" and "stco". Samples are interleaved in time order in "mdat"; by
// default every sample is its own chunk, so "stsc" has the single entry (1, 1, 1).
//
// Pictures are H.264 (libx264, yuv420p, no B-frames, closed GOPs, one key frame per GOP); decode
// order equals presentation order and there is no "ctts". Sound is AAC-LC, mono, 16 000 Hz
// (1024 samples per access unit, so each audio sample lasts exactly 64 000 us). The sound is aligned
// to movie time as the decoder gives it (the encoder's priming samples included, no edit list),
// and carries a click at every whole second of movie time: kClickSeconds of a 1 kHz tone at
// kClickLevel, far above the background sound (which stays below 0.35 of full scale).
//
// Frame mark: every picture carries its frame number as a row of 24 square cells, each cell
// either black (luma 16) or white (luma 235):
//   cells 0-1   white, black          (start guard)
//   cells 2-17  frame number, 16 bits, most significant bit first, white = 1
//   cells 18-21 check nibble: XOR of the four nibbles of the frame number, MSB first
//   cells 22-23 black, white          (end guard)
// Placement (see FrameMarkLayout): on the fisheye front picture (square, W x W) the cell size is
// round(W / 40) (at least 8) and the row is centred horizontally with its top edge at
// H/2 + W/8, i.e. just below the picture centre, inside the circle (its middle cells lie about
// 20 to 25 degrees below the optical axis; its ends reach 0.3 W left and right of the centre, so
// an unrolled panorama shows it as an arc, not a straight row). On the flat 16:9 rear picture the
// cell size is round(H * 2 / 45) (at least 8) and the row starts one cell in from the top-left
// corner. ReadFrameMark reads it back from a decoded luma plane.
//
// Front lens: equisolid fisheye filling the square picture, 180 degrees across the circle:
// a direction at angle theta from the optical axis lands at radius (W / 2) * sin(theta / 2) /
// sin(45 degrees) from the centre. Outside the circle the picture is black.
//
// Threading: WriteMovie and WriteCard may be called from any thread; they share no state. All
// output is a pure function of the options and the seed (no clock, no unseeded randomness, the
// encoders run single-threaded), so the same options give byte-identical files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mp4/Family.h"

namespace quillar::mkcard {

using Family = quillar::Family;  // the core's product family

inline constexpr double kClickSeconds = 0.010;
inline constexpr double kClickLevel = 0.9;
enum class Profile { Small, Demo, Bench };

// Which picture(s) a movie holds. Combined: KV20 three-track file (front video, rear video, sound).
enum class Camera { Front, Rear, Combined };

// Where and how the telemetry block is stored.
enum class TelemetryForm {
    None,     // no telemetry block at all (not a recorder movie)
    Records,  // KV20: box "gps0" whose payload is the block; KV21: block of n records after "moov"
    FixedSlots,  // KV21 only: block with 1000 record slots at the end of the file (n of them used)
};

// Events that the drive puts into the telemetry records.
enum class EventKind {
    ImpactX,        // impact, axis letter "X" (and a spike on the fore-aft value)
    ImpactY,        // impact, axis letter "Y" (spike on the left-right value)
    ImpactZ,        // impact, axis letter "Z" (spike on the up-down value)
    Manual,         // manual recording mark "D"
    Parking,        // parking recording mark "D"
    SharpSteering,  // KV21 drive-support letter "H"
    SuddenAccel,    // KV21 drive-support letter "A"
    SuddenBrake,    // KV21 drive-support letter "B"
    EmergencyStop,  // KV21 emergency recording stop mark "D"
    OverSpeed,      // KV21 over-speed mark "D"
    SpeedCamera,    // KV21 speed-camera warning byte (high nibble 1, low nibble 2)
};

struct EventSpec {
    int record = 0;  // record index at which the event starts
    EventKind kind = EventKind::Manual;
    int length = 1;  // number of records that carry the mark (impacts: the spike lasts 3 records)
};

// Clock reading of a record, as written (YYMMDDhhmmss); year is the full year (2000-2099).
struct ClockTime {
    int year = 2024, month = 5, day = 17, hour = 12, minute = 0, second = 0;
};

// Calendar arithmetic on clock readings (proleptic Gregorian, no time zone involved): the
// seconds since 1970-01-01 00:00:00 of a reading, and the reading `seconds` later (or earlier).
int64_t UnixSeconds(const ClockTime& c);
ClockTime AddSeconds(const ClockTime& c, int64_t seconds);

// One telemetry record as written. The values are those a correct decoder must find:
// latitude/longitude are rebuilt from the written characters (ddmm.mmmm), not the exact route.
struct TelemetryRecord {
    bool fix = false;            // fix status "A" (true) or "V"
    double latitude = 0.0;       // degrees, as decoded from the written characters; 0 without fix
    double longitude = 0.0;      // degrees
    int speedKmh = 0;            // speed characters ("%04d"); 0 without fix
    ClockTime clock;             // date and time characters
    int correction = -1;         // time correction in seconds, -1 when written as "*"
    std::array<int, 3> accel{};  // the three 5-character values in thousandths of G, in record
                                 // order: first = left-right (Y), second = fore-aft (X),
                                 // third = up-down (Z). KV20 values are raw (Z about +1000, the
                                 // decoder differences them); KV21 values are gravity-free.
    bool manualMark = false;     // "D" manual recording mark
    char impactAxis = ' ';       // "X", "Y", "Z" or ' '
    bool parkingMark = false;    // "D" parking recording mark
    char soundChar = 'R';        // sound-recording status character ('R', 'r' or 'M')
    // KV21 only:
    int warningHigh = 0, warningLow = 0;  // nibbles of the speed-camera warning byte
    char driveSupport = 'N';              // 'H', 'A', 'B' or 'N'
    bool emergencyStop = false;           // "D" emergency recording stop mark
    bool overSpeed = false;               // "D" over-speed mark
    int voltage = -1;                     // tenths of a volt; -1 when written as three spaces
    std::string bytes;                    // the exact record bytes (79 KV20, 91 KV21)
};

// Sizes and markers of the telemetry block, for checking a reader against.
struct TelemetryBlockInfo {
    TelemetryForm form = TelemetryForm::None;
    uint64_t offset = 0;    // file offset of "CSODAT" (0 when there is no block)
    uint64_t size = 0;      // block size in bytes (79n+40 / 91n+49, or 91049 for 1000 slots)
    int recordCount = 0;    // n, the count field of the block header
    int slotCount = 0;      // record slots in the block (n, or 1000 for the fixed form)
    bool endMarker = true;  // "CSOEND" present at the end of the block
    std::string header;     // the header bytes after "CSODAT" (26 KV20 / 35 KV21)
    std::string version;    // the six version characters (header bytes 0-5)
};

struct VideoTrackInfo {
    int width = 0, height = 0;
    int frameCount = 0;
    uint32_t sttsDelta = 0;  // microseconds per frame
    int keyInterval = 0;     // frames per GOP (key frames at 0, k, 2k, ...)
    bool fisheye = false;    // circular fisheye picture (front) or flat 16:9 (rear)
    int firstMark = 0;       // frame mark of frame 0 (frame i carries firstMark + i)
};

struct AudioTrackInfo {
    bool present = false;
    int sampleRate = 0;      // Hz
    int sampleCount = 0;     // AAC access units in the track ("stsz" count)
    uint32_t sttsDelta = 0;  // microseconds per access unit (64 000)
};

// Everything the writer put into one movie file.
struct MovieInfo {
    std::filesystem::path path;  // absolute path
    std::string fileName;
    std::string camera;    // "front", "rear" or "combined"
    std::string triggers;  // trigger letter and flags of the name ("G", "GNN", "_TN")
    std::string role;      // why the card holds it ("pair", "lone rear", "no end marker", ...)
    std::vector<VideoTrackInfo> video;  // in track order (front before rear)
    AudioTrackInfo audio;
    int trackCount = 0;
    uint64_t fileSize = 0;
    uint64_t mdatPayloadOffset = 0;  // always 32 (24-byte ftyp + 8-byte mdat header)
    uint64_t mdatPayloadSize = 0;
    TelemetryBlockInfo telemetry;
    ClockTime start;         // clock time of record 0 (the name's HHMMSS)
    int correction = -1;     // correction field of the records, -1 = "*"
    bool timeLapse = false;  // each frame stands for 15 frames of real time
    std::vector<TelemetryRecord> records;
};

// Description of one movie for WriteMovie (targeted fixtures).
struct MovieSpec {
    Family family = Family::KV20;
    Camera camera = Camera::Front;
    int width = 320, height = 320;          // front (or rear, for Camera::Rear) picture size
    int rearWidth = 320, rearHeight = 180;  // second picture of a combined movie
    int frames = 60;
    uint32_t frameDeltaUs = 33333;  // 33333 30 fps, 33366 29.97, 36364 27.5, 66666 15
    int keyInterval = 0;            // 0: one key frame per second of movie
    bool audio = true;
    TelemetryForm telemetry = TelemetryForm::Records;
    bool endMarker = true;         // false: block written without "CSOEND"
    int records = -1;              // -1: 10 per second of movie
    ClockTime start;               // recorder clock of the first record
    int correction = -1;           // -1: "*" (no correction)
    char trigger = 'A';            // A, G, M, P, S: shapes the drive (P/S: parked)
    bool timeLapse = false;        // records 1.5 s apart, frames 0.5 s of real time
    double driveStartSeconds = 0;  // position along the seeded route at record 0
    bool gpsGap = false;           // records 30%-55% have no fix
    std::vector<EventSpec> events;
    std::string version = "V10203";  // six version characters of the block header
    int samplesPerChunk = 1;         // >1: chunks of that many samples per track
    int firstMark = 0;               // frame mark of frame 0
    int crf = 30;                    // x264 constant rate factor
    bool fast = true;                // x264 preset ultrafast (true) or veryfast
    int grain = 0;                   // luma noise amplitude (0 none); gives real-size files
    uint64_t seed = 1;
};

struct CardOptions {
    Family family = Family::KV20;
    Profile profile = Profile::Small;
    uint64_t seed = 1;
    bool withTrace = false;  // also write "pvtrace.txt" on the root
};

// Everything on a written card.
struct CardManifest {
    std::filesystem::path root;  // absolute
    Family family = Family::KV20;
    Profile profile = Profile::Small;
    std::vector<MovieInfo> movies;  // every movie, in the order written
    std::filesystem::path marker;   // product marker file (".url") on the root
    std::vector<std::filesystem::path>
        dateFolders;  // every "YYYYMMDD_NNN" folder (incl. empty, nested)
    std::vector<std::filesystem::path> deleteFolderFiles;  // files put into "Delete Folder"
    std::filesystem::path formatConfig;                    // "DRFormatConfig.dfc"
    std::string dataVersion;                               // the six characters at byte 33 of it
    std::filesystem::path trace;                           // "pvtrace.txt", empty unless withTrace
    std::vector<std::filesystem::path> otherFiles;  // non-recorder files (also inside "DCIM")
    std::filesystem::path unrelatedFolder;          // "DCIM"
};

// Writes a whole card into outDir, which must be empty or absent (created). Throws
// std::runtime_error on bad arguments (non-empty outDir) or when a file cannot be written.
CardManifest WriteCard(const CardOptions& options, const std::filesystem::path& outDir);

// Writes one movie at `file` (the folder must exist). Throws std::runtime_error on failure.
MovieInfo WriteMovie(const MovieSpec& movieSpec, const std::filesystem::path& file);

// Reads the frame mark from a decoded luma plane (8-bit Y of a yuv420p picture). `fisheye`
// selects the front layout. Returns the frame number, or -1 when the mark cannot be read (guards
// or check nibble wrong).
int ReadFrameMark(const uint8_t* luma, int stride, int width, int height, bool fisheye);

// Where the mark sits in a picture of this size: top-left corner and cell size in pixels.
struct FrameMarkLayout {
    int x = 0, y = 0, cell = 0;
    static constexpr int kCells = 24;
};
FrameMarkLayout MarkLayout(int width, int height, bool fisheye);

// Names used on the card, exposed so tests need not repeat them.
const char* MarkerFileName(Family family);  // product marker file on the root
using quillar::FamilyName;                  // "kv20" / "kv21"
std::string ProfileName(Profile profile);   // "small" / "demo" / "bench"

}  // namespace quillar::mkcard
