/*
 * Finds a recorder movie's telemetry block and decodes it. The Find* functions locate the block,
 * either inside the first "gps0" box or at the end of the file, and BlockBytes views it.
 * ReadHeaderSummary walks the block's header chain, and ParseTelemetry decodes each fixed-width
 * record through DecodeKV20 or DecodeKV21 into a point and a sample that share the record index.
 * BuildFrameMap then spreads those samples over video frames and links points and samples by
 * pointer, so it must run on a set that a parse has already filled. RecordingStartTime and
 * IsRecorderMovie read only a few bytes of each file, for scans over many movies.
 */
#include "mp4/Telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "mp4/BlockReadSource.h"
#include "mp4/ByteOrder.h"

namespace quillar {

namespace {

// How far back from the end IsRecorderMovie searches for "CSOEND", per family; kHeadProbe is the
// smallest file size it accepts.
constexpr size_t kKV20TailProbe = 85;
constexpr size_t kKV21TailProbe = 97;
constexpr size_t kHeadProbe = 260;

bool StartsWith(std::span<const uint8_t> bytes, const char* text) {
    size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// A fixed-width field read as a decimal number the way the C conversions read it: leading
// blanks skipped, an optional sign, digits with an optional point; reading stops at the first
// other character. A field that is no number gives 0.
double FieldNumber(const uint8_t* p, size_t width) {
    // The zeroed buffer NUL-terminates the copy, which is capped at 15 characters; a NUL inside
    // the field ends the text early, so from_chars sees only what comes before it.
    char text[16] = {};
    width = std::min(width, sizeof(text) - 1);
    std::memcpy(text, p, width);
    const char* s = text;
    const char* e = text + std::strlen(text);
    while (s < e && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')) ++s;
    // from_chars takes a leading '-' but not '+', so '+' is stepped over here: a field " +12.5"
    // gives 12.5.
    if (s < e && *s == '+') ++s;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(s, e, value, std::chars_format::fixed);
    // No digits at the start, or an infinite or NaN result, gives 0; trailing non-digits only end
    // the number, so "12AB" gives 12.
    if (ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

// The conversion truncates toward zero, so a field "7.9" gives 7.
int FieldInt(const uint8_t* p, size_t width) {
    // Fields are at most a few characters wide, so the value always fits.
    return static_cast<int>(FieldNumber(p, width));
}

// ddmm.mmmm (or dddmm.mmmm) to degrees, negative when the sign byte is 0.
double Coordinate(const uint8_t* p, size_t width, uint8_t signByte) {
    // Example: "3541.2345" gives minutes 41.2345 and degrees 35, so 35 + 41.2345/60 ≈ 35.6872;
    // with sign byte 0 the result is −35.6872.
    double x = FieldNumber(p, width);
    double minutes = std::fmod(x, 100.0);
    long long degrees = static_cast<long long>(std::floor(x)) / 100;
    double value = minutes / 60.0 + static_cast<double>(degrees);
    return signByte == 0 ? -value : value;
}

double Acceleration(const uint8_t* p) {
    // The field holds thousandths of a G: "1234" gives 1.234. The value passes through float, so
    // it keeps only float precision.
    float f = static_cast<float>(FieldNumber(p, 5));
    return static_cast<double>(f / 1000.0f);
}

int ImpactAxis(uint8_t letter) {
    switch (letter) {
        case 'Z': return 1;
        case 'X': return 2;
        case 'Y': return 3;
        default: return 0;
    }
}

// KV20 record: fix status at 5, latitude 6–14 with its sign byte at 15, longitude 16–25 with its
// sign at 26, speed 27–30, clock at 31 and correction at 44, then three 5-character acceleration
// fields at 57, 62 and 67 and status characters from 72.
void DecodeKV20(const uint8_t* r, int32_t index, sGPSPOINT& point, sGSAMPLE& sample) {
    point.recordIndex = point.frameIndex = index;
    point.valid = r[5] == 'A' ? 1 : 0;
    point.latitude = Coordinate(r + 6, 9, r[15]);
    point.longitude = Coordinate(r + 16, 10, r[26]);
    point.speed = FieldNumber(r + 27, 4);
    point.time = DecodeRecordTime(r + 31, r + 44);

    sample.recordIndex = sample.frameIndex = index;
    double first = Acceleration(r + 57);
    double second = Acceleration(r + 62);
    double third = Acceleration(r + 67);
    // The first stored field goes to y and the second to x; z keeps the third.
    sample.x = second;
    sample.y = first;
    sample.z = third;
    // A manual mark at 72 wins over a parking mark at 74; with neither, the code stays −1.
    sample.eventCode = r[72] == 'D' ? kEventManual : r[74] == 'D' ? kEventParking : -1;
    sample.overSpeedCode = -1;
    sample.impactAxis = ImpactAxis(r[73]);
    sample.soundCode = r[78];
    sample.voltage = 0;
}

// KV21 record: the position fields sit three bytes later than in KV20, the speed-camera byte is at
// 50, the acceleration fields are at 63, 68 and 73, and status characters run from 78 to 90.
void DecodeKV21(const uint8_t* r, int32_t index, sGPSPOINT& point, sGSAMPLE& sample) {
    point.recordIndex = point.frameIndex = index;
    point.valid = r[8] == 'A' ? 1 : 0;
    point.latitude = Coordinate(r + 9, 9, r[18]);
    point.longitude = Coordinate(r + 19, 10, r[29]);
    point.speed = FieldNumber(r + 30, 4);
    point.time = DecodeRecordTime(r + 34, r + 47);
    point.warning[0] = r[50] >> 4;
    point.warning[1] = r[50] & 0x0F;

    sample.recordIndex = sample.frameIndex = index;
    double first = Acceleration(r + 63);
    double second = Acceleration(r + 68);
    double third = Acceleration(r + 73);
    sample.x = second;
    sample.y = first;
    sample.z = third;
    // The marks are tested in a fixed order, so a record with several marks gets the first match:
    // emergency stop (81), manual (78), parking (82), then the driving letter at 80 (A, B or H).
    if (r[81] == 'D') sample.eventCode = kEventEmergencyStop;
    else if (r[78] == 'D') sample.eventCode = kEventManual;
    else if (r[82] == 'D') sample.eventCode = kEventParking;
    else if (r[80] == 'A') sample.eventCode = kEventSuddenAcceleration;
    else if (r[80] == 'B') sample.eventCode = kEventSuddenBraking;
    else if (r[80] == 'H') sample.eventCode = kEventSharpSteering;
    else sample.eventCode = -1;
    sample.overSpeedCode = r[83] == 'D' ? kEventOverSpeed : 0;
    sample.impactAxis = ImpactAxis(r[79]);
    sample.soundCode = r[87];
    // Three blanks at 88 mean no reading and give −1; otherwise the three characters are read as
    // an integer, so "124" gives 124.
    sample.voltage = (r[88] == ' ' && r[89] == ' ' && r[90] == ' ') ? -1 : FieldInt(r + 88, 3);
}

// The block of a movie as bytes, starting at "CSODAT"; empty when the movie has none.
std::span<const uint8_t> BlockBytes(const sMP4MOVIE& movie, std::optional<TelemetryBlock>& block) {
    // The lookup result is handed back through `block`, so the caller gets both the record count
    // and the bytes from one search.
    block = FindMovieTelemetryBlock(movie);
    if (!block) return {};
    return movie.file->View(block->offset, block->size);
}

}  // namespace

// The abort flag and the family keep their values; the frame map and the links are dropped
// together with the vectors they point into.
void sSENSORSET::Clear() {
    path.clear();
    lastRecordIndex = -1;
    maxAcceleration = 0.0;
    points.clear();
    samples.clear();
    header = sSENSORHEADER{};
    frameMap.clear();
    loaded = false;
}

// Vector moves keep each element's address, so frameMap and the point/sample links stay valid in
// this set. other.Clear then leaves the source empty and not loaded. The abort flag is not moved.
void sSENSORSET::MoveContentsFrom(sSENSORSET& other) {
    path = std::move(other.path);
    family = other.family;
    lastRecordIndex = other.lastRecordIndex;
    maxAcceleration = other.maxAcceleration;
    points = std::move(other.points);
    samples = std::move(other.samples);
    header = other.header;
    frameMap = std::move(other.frameMap);
    loaded = other.loaded;
    other.Clear();
}

// A file that cannot be opened gives false, so a missing file reads as not a recorder movie.
bool IsRecorderMovie(const std::string& path, Family family) {
    std::unique_ptr<BlockReadSource> file = BlockReadSource::Open(path);
    return file && IsRecorderMovie(*file, family);
}

bool IsRecorderMovie(const ByteSource& file, Family family) {
    const uint64_t size = file.Size();
    const size_t tailLength = family == Family::KV20 ? kKV20TailProbe : kKV21TailProbe;
    // Both probes must fit in the file: the tail for the marker and at least 260 bytes overall.
    if (size == 0 || size < tailLength || size < kHeadProbe) return false;
    std::span<const uint8_t> tail = file.ViewExact(size - tailLength, tailLength);
    std::span<const uint8_t> head = file.ViewExact(0, 8);
    // A view shorter than requested is treated as no match.
    if (tail.size() != tailLength || head.size() != 8) return false;
    // The end marker (NULs around it do not matter to the search).
    constexpr std::string_view kEnd = "CSOEND";
    std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
    if (text.find(kEnd) == std::string_view::npos) return false;
    // Bytes 4–7 of an MP4 hold the type of its first box.
    return std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

std::optional<TelemetryBlock> FindTrailingBlock(const ByteSource& file, const sTAGNODE& root) {
    return FindTrailingBlock(file, BoxesEnd(root));
}

std::optional<TelemetryBlock> FindTrailingBlock(const ByteSource& file, uint64_t afterLastBox) {
    const uint64_t fileSize = file.Size();
    // The fixed-size KV21 block at the very end is tried first; only when it is absent is the
    // block looked for right after the last box.
    if (fileSize >= kKV21FixedBlockSize) {
        const uint64_t offset = fileSize - kKV21FixedBlockSize;
        std::span<const uint8_t> head = file.ViewExact(offset, kKV21HeaderBytes);
        if (StartsWith(head, "CSODAT")) {
            TelemetryBlock block;
            block.offset = offset;
            block.size = kKV21FixedBlockSize;
            // The stored count is capped at the fixed slot count, and the size stays the full
            // fixed size whatever the count.
            block.recordCount = std::min<uint32_t>(LoadBE16(head.data() + kKV21CountOffset), kKV21FixedSlots);
            return block;
        }
    }
    std::span<const uint8_t> head = file.ViewExact(afterLastBox, kKV21HeaderBytes);
    if (head.size() != kKV21HeaderBytes || !StartsWith(head, "CSODAT")) return std::nullopt;
    // Counts the whole records that fit between the record start and the end of the file. The
    // stored count is cut to this number and the size is recomputed from the cut count, so a count
    // of 500 in a file that holds 120 records gives recordCount 120.
    const uint64_t present = (fileSize - afterLastBox - kKV21RecordsOffset) / kKV21RecordSize;
    TelemetryBlock block;
    block.offset = afterLastBox;
    block.recordCount = static_cast<uint32_t>(std::min<uint64_t>(LoadBE16(head.data() + kKV21CountOffset), present));
    block.size = block.recordCount * kKV21RecordSize + kKV21BlockOverhead;
    return block;
}

std::optional<TelemetryBlock> FindMovieTelemetryBlock(const sMP4MOVIE& movie) {
    // KV20 goes through the first "gps0" box; KV21 goes through the end of the top-level boxes.
    if (!movie.file) return std::nullopt;
    return movie.family == Family::KV20 ? FindTelemetryBlock(movie)
                                        : FindTrailingBlock(*movie.file, movie.root);
}

std::optional<TelemetryBlock> FindTelemetryBlock(const sMP4MOVIE& movie) {
    const sTAGNODE* gps0 = movie.First(kListGps0);
    if (!gps0 || !movie.file) return std::nullopt;
    return FindTelemetryBlock(*movie.file, gps0->payloadOffset);
}

std::optional<TelemetryBlock> FindTelemetryBlock(const ByteSource& file, uint64_t gps0Payload) {
    const uint64_t fileSize = file.Size();
    uint64_t offset = gps0Payload;
    // The "gps0" payload is tried first; the fixed-size block at the end of the file is the
    // fallback.
    if (!StartsWith(file.ViewExact(offset, 6), "CSODAT")) {
        // The fixed-size block that ends the file.
        if (fileSize < kKV20FixedBlockSize) return std::nullopt;
        offset = fileSize - kKV20FixedBlockSize;
        if (!StartsWith(file.ViewExact(offset, 6), "CSODAT")) return std::nullopt;
    }
    std::span<const uint8_t> count = file.ViewExact(offset + kKV20CountOffset, 2);
    if (count.size() != 2) return std::nullopt;
    // As for KV21: the count is cut to the whole records left in the file from this offset, and
    // the size follows the cut count.
    const uint64_t present = (fileSize - offset - kKV20RecordsOffset) / kKV20RecordSize;
    TelemetryBlock block;
    block.offset = offset;
    block.recordCount = static_cast<uint32_t>(std::min<uint64_t>(LoadBE16(count.data()), present));
    block.size = block.recordCount * kKV20RecordSize + kKV20BlockOverhead;
    return block;
}

// Each pass overwrites `out`, so after a chain of headers the last one read wins. Fields that a
// pass does not write keep the values `out` already held.
void ReadHeaderSummary(std::span<const uint8_t> block, Family family, sSENSORHEADER& out) {
    const bool kv20 = family == Family::KV20;
    const size_t step = kv20 ? 34 : 43;         // distance to a further header
    const size_t markerAt = kv20 ? 30 : 39;     // "@CS" then an upper-case letter
    const size_t fieldsEnd = kv20 ? 19 : 32;    // header bytes the summary reads
    size_t at = 6;                              // header start within the block
    while (at + fieldsEnd <= block.size()) {
        const uint8_t* h = block.data() + at;
        if (kv20) {
            out.mode = static_cast<char>(h[18]);
            // A KV20 mode other than N or P ends the walk with the values set to −1; the version
            // fields are not written for that header.
            if (h[18] != 'N' && h[18] != 'P') {
                out.values[0] = out.values[1] = out.values[2] = -1.0f;
                return;
            }
            // Three 4-character numbers at header bytes 6, 10 and 14 (KV21: 8, 12 and 16), each
            // divided by 1000.
            for (int i = 0; i < 3; ++i) out.values[i] = static_cast<float>(FieldNumber(h + 6 + 4 * i, 4) / 1000.0);
            out.settings[0] = out.settings[1] = 1;
        } else {
            for (int i = 0; i < 3; ++i) out.values[i] = static_cast<float>(FieldNumber(h + 8 + 4 * i, 4) / 1000.0);
            out.quality = static_cast<char>(h[27]);
            out.settings[0] = h[30];
            out.settings[1] = h[31];
        }
        std::memcpy(out.version4, h, 4);
        std::memcpy(out.version2, h + 4, 2);
        // A further header follows when the marker is there and the block holds that header.
        if (at + step + fieldsEnd > block.size()) return;
        if (!(h[markerAt] == 0x40 && h[markerAt + 1] == 0x43 && h[markerAt + 2] == 0x53 &&
              h[markerAt + 3] >= 'A' && h[markerAt + 3] <= 'Z'))
            return;
        at += step;
    }
}

SystemTime DecodeRecordTime(const uint8_t* clock, const uint8_t* correction) {
    std::tm t{};
    // The two-digit year counts from 2000, while tm_year counts from 1900.
    t.tm_year = 2000 + FieldInt(clock, 2) - 1900;
    t.tm_mon = FieldInt(clock + 2, 2) - 1;
    t.tm_mday = FieldInt(clock + 4, 2);
    t.tm_hour = FieldInt(clock + 6, 2);
    t.tm_min = FieldInt(clock + 8, 2);
    t.tm_sec = FieldInt(clock + 10, 2);
    // −1 lets mktime decide daylight saving for the local zone.
    t.tm_isdst = -1;
    std::time_t seconds = std::mktime(&t);
    // A clock that mktime cannot convert becomes second 0 of the epoch and the correction is
    // skipped; the output is still filled from that moment.
    if (seconds == static_cast<std::time_t>(-1)) {
        seconds = 0;
    } else if (correction[0] != '*') {
        // The correction is read as a number of seconds, and a leading '-' subtracts it;
        // localtime_r then carries any overflow into minutes, hours and days.
        seconds += FieldInt(correction, 3);
    }
    std::tm local{};
    SystemTime out;
    // Only a failing localtime_r leaves year 0, which StartTimeOf treats as failure.
    if (!localtime_r(&seconds, &local)) return out;
    out.year = static_cast<uint16_t>(local.tm_year + 1900);
    out.month = static_cast<uint16_t>(local.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out.day = static_cast<uint16_t>(local.tm_mday);
    out.hour = static_cast<uint16_t>(local.tm_hour);
    out.minute = static_cast<uint16_t>(local.tm_min);
    out.second = static_cast<uint16_t>(local.tm_sec);
    return out;
}

bool ParseTelemetry(sSENSORSET& set, const sMP4MOVIE& movie) {
    // Clearing first means every return leaves the set either filled or empty; the abort flag
    // survives the clear and is read in the loop.
    set.Clear();
    set.path = movie.Path();
    set.family = movie.family;
    const bool kv20 = movie.family == Family::KV20;
    std::optional<TelemetryBlock> block;
    std::span<const uint8_t> bytes = BlockBytes(movie, block);
    if (!block) {
        // KV20 without "gps0", or KV21 without a trailing block: a movie without telemetry.
        // A "gps0" whose block cannot be read is a failure.
        if (kv20 && movie.First(kListGps0)) return false;
        set.loaded = true;
        return true;
    }
    try {
        ReadHeaderSummary(bytes, movie.family, set.header);
        const uint64_t recordSize = kv20 ? kKV20RecordSize : kKV21RecordSize;
        const uint64_t first = kv20 ? kKV20RecordsOffset : kKV21RecordsOffset;
        const uint32_t n = block->recordCount;  // already cut to the records present
        // The block view must hold every record the count names; a short view fails the parse
        // instead of reading past the view.
        if (bytes.size() < first + n * recordSize) {
            set.Clear();
            return false;
        }
        set.points.resize(n);
        set.samples.resize(n);
        for (uint32_t k = 0; k < n; ++k) {
            // Checked once per record, so a flag raised by another thread stops the parse before
            // the next record is decoded.
            if (set.abort.load(std::memory_order_relaxed)) {
                set.Clear();
                return false;
            }
            const uint8_t* r = bytes.data() + first + k * recordSize;
            const auto index = static_cast<int32_t>(k);
            if (kv20) DecodeKV20(r, index, set.points[k], set.samples[k]);
            else DecodeKV21(r, index, set.points[k], set.samples[k]);
        }
        // −1 when the block holds no records.
        set.lastRecordIndex = static_cast<int32_t>(n) - 1;
        set.loaded = true;
        return true;
    } catch (const std::bad_alloc&) {
        set.Clear();
        return false;
    }
}

bool ParseTelemetry(sSENSORSET& set, const std::string& path, Family family) {
    MoviePtr movie = OpenMovie(path, family);
    // A file that cannot be opened still records its path and family in the set.
    if (!movie) {
        set.Clear();
        set.path = path;
        set.family = family;
        return false;
    }
    return ParseTelemetry(set, *movie);
}

void BuildFrameMap(sSENSORSET& set, int64_t frames) {
    // For zero or negative frames nothing changes, not even the frame map.
    if (frames <= 0) return;
    const size_t g = set.samples.size();
    const size_t m = set.points.size();
    set.frameMap.assign(static_cast<size_t>(frames), nullptr);
    if (g == 0) {
        set.maxAcceleration = 0.0;
        return;
    }
    for (sGSAMPLE& s : set.samples)
        s.frameIndex = static_cast<int32_t>(frames * s.recordIndex / static_cast<int64_t>(g));
    for (sGPSPOINT& p : set.points)
        p.frameIndex = static_cast<int32_t>(frames * p.recordIndex / static_cast<int64_t>(g));

    if (set.family == Family::KV20) {
        // The KV20 recorder stores running values: each becomes its change since the record
        // before, pushed 0.005 away from zero.
        for (double sGSAMPLE::*axis : {&sGSAMPLE::x, &sGSAMPLE::y, &sGSAMPLE::z}) {
            double previous = 0.0;
            for (size_t i = 0; i < g; ++i) {
                double original = set.samples[i].*axis;
                // Example: x values 1.0, 1.2 and 1.1 become 0, 0.205 and −0.105; the first record
                // always becomes 0.
                double d = i == 0 ? 0.0 : original - previous;
                if (d > 0) d += 0.005;
                else if (d < 0) d -= 0.005;
                set.samples[i].*axis = d;
                previous = original;
            }
        }
    }

    // With fewer frames than samples, the walk steps two samples at a time. Example: 100 frames
    // and 50 samples map frames 0–1 to sample 0, frames 2–3 to sample 1, and so on; once the
    // samples run out, the remaining frames get the last sample.
    const size_t stride = static_cast<uint64_t>(frames) < g ? 2 : 1;
    size_t c = 0;
    for (int64_t f = 0; f < frames; ++f) {
        if (c < g) {
            set.frameMap[static_cast<size_t>(f)] = &set.samples[c];
            if (c + 1 < g && set.samples[c + 1].frameIndex <= f + 1) c += stride;
        } else {
            set.frameMap[static_cast<size_t>(f)] = &set.samples[g - 1];
        }
    }

    if (m == 0) {
        set.maxAcceleration = 0.0;
        return;
    }
    double maxX = 0.0, maxY = 0.0, maxZ = 0.0;
    size_t j = 0;
    for (sGSAMPLE& s : set.samples) {
        maxX = std::max(maxX, std::fabs(s.x));
        maxY = std::max(maxY, std::fabs(s.y));
        maxZ = std::max(maxZ, std::fabs(s.z));
        // When points and samples match one for one, point j gets sample j and j advances. Each
        // sample then points three behind the advanced j: samples 0 and 1 get point 0, and sample
        // k (k ≥ 2) gets point k − 2. Because j stops at m − 1, the last sample gets point m − 4
        // when m ≥ 4.
        if (set.points[j].frameIndex <= s.frameIndex) {
            set.points[j].sample = &s;
            if (j + 1 < m) ++j;
        }
        s.point = j >= 3 ? &set.points[j - 3] : &set.points[0];
    }
    // The largest absolute value over all three axes, taken after the KV20 differencing.
    set.maxAcceleration = std::max({maxX, maxY, maxZ});
}

namespace {

// The time of the first record of `block` (the block of the movie's family, if it has one).
bool StartTimeOf(const ByteSource& file, bool kv20, const std::optional<TelemetryBlock>& block,
                 SystemTime& out) {
    // A KV20 block that cannot be found is a failure; a block with zero records succeeds without
    // writing `out`.
    if (!block) return !kv20;  // KV21 without a block: no telemetry, nothing written
    if (block->recordCount == 0) return true;
    const uint64_t first = kv20 ? kKV20RecordsOffset : kKV21RecordsOffset;
    const uint64_t recordSize = kv20 ? kKV20RecordSize : kKV21RecordSize;
    // The first record only: a scan reads no more of the block.
    std::span<const uint8_t> bytes = file.View(block->offset, std::min(block->size, first + recordSize));
    // The view must hold at least one whole record.
    if (bytes.size() < first + recordSize) return false;
    const uint8_t* r = bytes.data() + first;
    SystemTime time = kv20 ? DecodeRecordTime(r + 31, r + 44) : DecodeRecordTime(r + 34, r + 47);
    // Year 0 only comes from a failed localtime_r inside DecodeRecordTime.
    if (time.year == 0) return false;
    out = time;
    return true;
}

}  // namespace

bool RecordingStartTime(const sMP4MOVIE& movie, SystemTime& out) {
    const bool kv20 = movie.family == Family::KV20;
    // A KV20 movie without "gps0" has no telemetry and succeeds with `out` untouched; a movie
    // without a file succeeds only for KV21.
    if (kv20 && !movie.First(kListGps0)) return true;
    if (!movie.file) return !kv20;
    return StartTimeOf(*movie.file, kv20, FindMovieTelemetryBlock(movie), out);
}

bool RecordingStartTime(const ByteSource& file, Family family, const MovieOutline& outline,
                        SystemTime& out) {
    // The same rules as above, using the offsets kept in the outline instead of a parsed box tree.
    if (family == Family::KV20) {
        if (!outline.hasGps0) return true;
        return StartTimeOf(file, true, FindTelemetryBlock(file, outline.gps0Payload), out);
    }
    return StartTimeOf(file, false, FindTrailingBlock(file, outline.boxesEnd), out);
}

bool ReadTelemetryHeaderFile(const std::string& path, Family family, sSENSORHEADER& out) {
    MoviePtr movie = OpenMovie(path, family);
    if (!movie) return false;
    std::optional<TelemetryBlock> block;
    std::span<const uint8_t> bytes = BlockBytes(*movie, block);
    if (!block) return false;
    // ReadHeaderSummary stops at the end of the view, so only the header bytes present are read.
    ReadHeaderSummary(bytes, movie->family, out);
    return true;
}

}  // namespace quillar
