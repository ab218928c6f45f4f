/*
 * Builds small MP4 files byte by byte in memory for reader tests. Big-endian put helpers append to
 * a Bytes vector, and Box wraps a payload with its 8-byte header. The track builders nest stsd,
 * stts, stsz and index tables into trak, then moov. RecordKV20 and RecordKV21 place RecordFields
 * at fixed columns in space-filled records, and Block frames a header, a count and the records
 * between CSODAT and CSOEND. Movie joins ftyp, a filler mdat, moov and the telemetry, and
 * WriteFile stores the result.
 */
#pragma once
// Small recorder-shaped MP4 files built byte by byte, for tests that need a precise layout or a
// precise fault: ftyp (24 bytes) | mdat | moov | telemetry (a "gps0" box for KV20, a bare block
// after "moov" for KV21). Tracks use a timescale of 1 000 000 and version-0 headers.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillar::test {

using Bytes = std::vector<uint8_t>;

// Appends the most significant byte first, so 0x01020304 becomes 01 02 03 04.
inline void PutBE32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void PutBE16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void PutText(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
inline void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Unlike PutBE32, this writes over bytes that already exist, so at + 4 must not exceed b.size().
inline void SetBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A box with a 32-bit size covering the payload.
inline Bytes Box(std::string_view type, const Bytes& payload) {
    Bytes b;
    // The size counts the 8-byte header, so a 16-byte payload gives a size of 24. This holds only
    // for a four-character type, and a payload above 4 GiB − 8 would wrap the 32-bit size.
    PutBE32(b, static_cast<uint32_t>(payload.size() + 8));
    PutText(b, type);
    Append(b, payload);
    return b;
}
// Joins boxes that are already built. An empty Bytes adds nothing, which is how Trak leaves out
// stss for audio.
inline Bytes Boxes(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) Append(b, p);
    return b;
}

// With the defaults, 900 samples of 33 333 µs make 29 999 700 µs, about 30 s of 1920×1080 video.
struct TrackSpec {
    bool video = true;
    uint32_t samples = 900;
    uint32_t delta = 33333;      // microseconds
    uint16_t width = 1920, height = 1080;
    uint32_t sampleSize = 1000;  // every sample's size in the stsz table
};

inline Bytes Ftyp() {
    Bytes p;
    // The payload is a major brand, a minor version and two compatible brands: 16 bytes, plus the
    // 8-byte header.
    PutText(p, "isom");
    PutBE32(p, 0x200);
    PutText(p, "isomavc1");
    return Box("ftyp", p);  // 24 bytes
}

// The timescale is 1000, so Moov's default duration of 30000 is 30 s. The 100-byte payload is the
// version-0 layout, with every field not written left at zero.
inline Bytes Mvhd(uint32_t duration) {
    Bytes p;
    PutZeros(p, 12);        // version/flags, creation, modification
    PutBE32(p, 1000);       // timescale
    PutBE32(p, duration);   // bytes 16-19
    PutZeros(p, 100 - 20);
    return Box("mvhd", p);
}

inline Bytes Tkhd(uint16_t width, uint16_t height, uint32_t duration) {
    Bytes p;
    // The first 20 bytes are zero: version/flags, times, track ID and reserved. The matrix and
    // layer fields also stay zero, and width and height fill only the integer halves of their
    // 16.16 values.
    PutZeros(p, 20);
    PutBE32(p, duration);   // bytes 20-23
    PutZeros(p, 76 - 24);
    PutBE16(p, width);      // 76-77 integer part of the 16.16 width
    PutBE16(p, 0);
    PutBE16(p, height);
    PutBE16(p, 0);
    return Box("tkhd", p);  // payload 84
}

inline Bytes Stsd(const TrackSpec& t) {
    // The entry payload is 78 bytes (6 reserved, the index, 16 zeros, width and height at 24–27,
    // then 50 zeros), and its 8-byte header brings it to 86. Audio reuses this same layout under
    // the type mp4a.
    Bytes entry;            // visual sample entry, 86 bytes
    PutZeros(entry, 6);
    PutBE16(entry, 1);      // data reference index
    PutZeros(entry, 16);
    PutBE16(entry, t.width);
    PutBE16(entry, t.height);
    PutZeros(entry, 86 - 8 - 28);
    Bytes p;
    // Version/flags, then an entry count of 1.
    PutZeros(p, 4);
    PutBE32(p, 1);
    Append(p, Box(t.video ? "avc1" : "mp4a", entry));
    return Box("stsd", p);
}

// Each pair is (sample count, delta). Trak passes one pair, so every sample has the same duration.
inline Bytes Stts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    Bytes p;
    PutZeros(p, 4);
    PutBE32(p, static_cast<uint32_t>(entries.size()));
    for (auto [count, delta] : entries) {
        PutBE32(p, count);
        PutBE32(p, delta);
    }
    return Box("stts", p);
}

inline Bytes Stsz(uint32_t count, uint32_t size) {
    Bytes p;
    PutZeros(p, 4);
    // A sample-size field of 0 means a per-sample table follows, so count entries are written,
    // each equal to size.
    PutBE32(p, 0);
    PutBE32(p, count);
    for (uint32_t i = 0; i < count; ++i) PutBE32(p, size);
    return Box("stsz", p);
}

// A generic full box: version/flags, count, then count entries. Each entry is entryBytes/4 words
// that all hold its 1-based index, so entry 2 of a 12-byte stsc entry is 2, 2, 2. As a result,
// stco chunk offsets are 1, 2, 3… rather than positions inside mdat.
inline Bytes Table(std::string_view type, uint32_t count, size_t entryBytes) {
    Bytes p;
    PutZeros(p, 4);
    PutBE32(p, count);
    for (uint32_t i = 0; i < count; ++i)
        for (size_t k = 0; k < entryBytes / 4; ++k) PutBE32(p, i + 1);
    return Box(type, p);
}

inline Bytes Trak(const TrackSpec& t) {
    Bytes mdhdPayload;
    PutZeros(mdhdPayload, 12);
    PutBE32(mdhdPayload, 1000000);
    // The duration is computed in 32 bits and in the 1 000 000 timescale: 900 × 33 333 = 29 999
    // 700 for video and 469 × 64 000 = 30 016 000 for audio. The last 4 zeros are language and
    // pre_defined.
    PutBE32(mdhdPayload, t.samples * t.delta);
    PutZeros(mdhdPayload, 4);
    Bytes hdlrPayload;
    PutZeros(hdlrPayload, 4);
    PutZeros(hdlrPayload, 4);
    PutText(hdlrPayload, t.video ? "vide" : "soun");
    // 12 reserved bytes plus 1 zero byte for an empty handler name.
    PutZeros(hdlrPayload, 13);
    // stss, with a single entry, is present only for video. stsc has one 12-byte entry, and stco
    // has one entry per sample.
    Bytes stbl = Box("stbl", Boxes({Stsd(t), Stts({{t.samples, t.delta}}),
                                    t.video ? Table("stss", 1, 4) : Bytes{},
                                    Table("stsc", 1, 12), Stsz(t.samples, t.sampleSize),
                                    Table("stco", t.samples, 4)}));
    Bytes minf = Box("minf", stbl);
    Bytes mdia = Box("mdia", Boxes({Box("mdhd", mdhdPayload), Box("hdlr", hdlrPayload), minf}));
    // Converted to the mvhd timescale of 1000 in 64 bits: 29 999 700 / 1000 = 29 999.
    const uint32_t duration = static_cast<uint32_t>(uint64_t{t.samples} * t.delta / 1000);
    // Audio tracks get a width and height of zero in tkhd.
    return Box("trak", Boxes({Tkhd(t.video ? t.width : 0, t.video ? t.height : 0, duration), mdia}));
}

inline Bytes Moov(const std::vector<TrackSpec>& tracks, uint32_t duration = 30000) {
    Bytes p = Mvhd(duration);
    for (const TrackSpec& t : tracks) Append(p, Trak(t));
    return Box("moov", p);
}

// Fields of one telemetry record, as characters.
struct RecordFields {
    char fix = 'A';
    std::string latitude = "3540.1234";   // 9 characters
    uint8_t latitudeSign = 'N';
    std::string longitude = "13945.6789"; // 10 characters
    uint8_t longitudeSign = 'E';
    std::string speed = "0042";
    std::string clock = "240517120000";   // YYMMDDhhmmss
    std::string correction = "*  ";
    std::string accel[3] = {"00010", "00020", "01000"};
    char manual = ' ', axis = ' ', parking = ' ', sound = 'R';
    // KV21 only.
    uint8_t warning = 0;
    char support = 'N', emergency = ' ', overSpeed = ' ';
    std::string voltage = "125";
};

// Copies the text without a terminator, so at + text.size() must not exceed r.size(). For example,
// the 9-character latitude at 6 ends at 14 in the 79-byte KV20 record.
inline void Place(Bytes& r, size_t at, std::string_view text) {
    std::memcpy(r.data() + at, text.data(), text.size());
}

inline Bytes RecordKV20(const RecordFields& f) {
    // Columns not set below stay spaces: 0–4, 43, 47–56 and 75–77. The longitude fills 16–25 and
    // the clock 31–42.
    Bytes r(79, ' ');
    r[5] = static_cast<uint8_t>(f.fix);
    Place(r, 6, f.latitude);
    r[15] = f.latitudeSign;
    Place(r, 16, f.longitude);
    r[26] = f.longitudeSign;
    Place(r, 27, f.speed);
    Place(r, 31, f.clock);
    Place(r, 44, f.correction);
    Place(r, 57, f.accel[0]);
    Place(r, 62, f.accel[1]);
    Place(r, 67, f.accel[2]);
    r[72] = static_cast<uint8_t>(f.manual);
    r[73] = static_cast<uint8_t>(f.axis);
    r[74] = static_cast<uint8_t>(f.parking);
    r[78] = static_cast<uint8_t>(f.sound);
    return r;
}

inline Bytes RecordKV21(const RecordFields& f) {
    // The KV21 record is 91 bytes. The warning at 50 is a raw byte (0 by default, not a space),
    // 51–62 stay spaces, and the voltage fills 88–90.
    Bytes r(91, ' ');
    r[8] = static_cast<uint8_t>(f.fix);
    Place(r, 9, f.latitude);
    r[18] = f.latitudeSign;
    Place(r, 19, f.longitude);
    r[29] = f.longitudeSign;
    Place(r, 30, f.speed);
    Place(r, 34, f.clock);
    Place(r, 47, f.correction);
    r[50] = f.warning;
    Place(r, 63, f.accel[0]);
    Place(r, 68, f.accel[1]);
    Place(r, 73, f.accel[2]);
    r[78] = static_cast<uint8_t>(f.manual);
    r[79] = static_cast<uint8_t>(f.axis);
    r[80] = static_cast<uint8_t>(f.support);
    r[81] = static_cast<uint8_t>(f.emergency);
    r[82] = static_cast<uint8_t>(f.parking);
    r[83] = static_cast<uint8_t>(f.overSpeed);
    r[87] = static_cast<uint8_t>(f.sound);
    Place(r, 88, f.voltage);
    return r;
}

// KV20 header: 26 bytes (version, three numbers, mode letter).
inline std::string HeaderKV20(char mode = 'N', std::string_view version = "V10203") {
    std::string h(26, ' ');
    // replace swaps 6 characters for the whole version, so a version that is not 6 characters long
    // changes the 26-byte length.
    h.replace(0, 6, version);
    h.replace(6, 12, "001200340056");
    h[18] = mode;
    return h;
}
// KV21 header: 35 bytes (version, three numbers, quality, settings).
inline std::string HeaderKV21(char quality = 'H', std::string_view version = "V20304") {
    // Version at 0–5, spaces at 6–7, numbers at 8–19, quality at 27, and '7' and '9' at 30–31. The
    // same 6-character rule holds for the version.
    std::string h(35, ' ');
    h.replace(0, 6, version);
    h.replace(8, 12, "001100220033");
    h[27] = quality;
    h[30] = '7';
    h[31] = '9';
    return h;
}

// A block: "CSODAT", header, count (may differ from the records given), records, "CSOEND".
inline Bytes Block(std::string_view header, uint16_t count, const std::vector<Bytes>& records,
                   bool endMarker = true) {
    Bytes b;
    PutText(b, "CSODAT");
    PutText(b, header);
    // Written as 16 bits big-endian from the argument, never from records.size(). Without
    // endMarker, the block ends right after the last record.
    PutBE16(b, count);
    for (const Bytes& r : records) Append(b, r);
    if (endMarker) PutText(b, "CSOEND");
    return b;
}

inline std::vector<Bytes> Records(bool kv20, int n, RecordFields f = {}) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) {
        // f is a copy, and only the clock's seconds change, as i % 60 in two digits. Record 75
        // gets seconds 15, so clocks repeat after 60 records.
        int s = i % 60;
        f.clock = "2405171200" + std::string(1, static_cast<char>('0' + s / 10)) +
                  std::string(1, static_cast<char>('0' + s % 10));
        out.push_back(kv20 ? RecordKV20(f) : RecordKV21(f));
    }
    return out;
}

// A whole movie: ftyp, mdat with `mdatBytes` bytes, moov, then the telemetry (empty: none).
inline Bytes Movie(const std::vector<TrackSpec>& tracks, bool kv20, const Bytes& block,
                   size_t mdatBytes = 64) {
    // ftyp is 24 bytes and mdat's header is 8, so the mdat payload starts at 32. With the default
    // 64 filler bytes (0xAB), moov starts at 96.
    Bytes b = Ftyp();
    Append(b, Box("mdat", Bytes(mdatBytes, 0xAB)));
    Append(b, Moov(tracks));
    if (!block.empty()) Append(b, kv20 ? Box("gps0", block) : block);
    return b;
}

inline std::vector<TrackSpec> TwoCameras() {
    // The front camera keeps the 1920×1080 defaults and the rear is 1280×720. Audio has 469
    // samples of 64 000 µs (30.016 s), each 200 bytes.
    TrackSpec front;
    TrackSpec rear;
    rear.width = 1280;
    rear.height = 720;
    TrackSpec audio;
    audio.video = false;
    audio.samples = 469;
    audio.delta = 64000;
    audio.sampleSize = 200;
    return {front, rear, audio};
}
inline std::vector<TrackSpec> OneCamera() {
    std::vector<TrackSpec> t = TwoCameras();
    // Removes the rear camera at index 1, leaving the front video and the audio.
    t.erase(t.begin() + 1);
    return t;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // trunc clears an existing file, so a rewrite leaves no tail of the old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quillar::test
