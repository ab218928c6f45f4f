// The recorder's MP4 layout: ftyp (24 bytes), mdat, moov, then the telemetry.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "tools/mkcard/Internal.h"

namespace quillar::mkcard::detail {

namespace {

// A growing box: 32-bit size patched when the box is closed.
class Buf {
  public:
    // Every multi-byte writer is built from U8, which keeps only the low 8 bits of v, so all
    // fields come out big-endian as the box format needs.
    void U8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) { U8(v >> 8), U8(v); }
    void U24(uint32_t v) { U8(v >> 16), U16(v); }
    void U32(uint32_t v) { U16(v >> 16), U16(v); }
    void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
    void Bytes(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
    void Chars(const char* s, size_t n) { b_.insert(b_.end(), s, s + n); }
    // Writes a zero size placeholder and the four type characters, and returns the offset of that
    // placeholder. Each Open must be matched by a Close once the body is written, inner boxes
    // before outer ones, because Close measures from this offset to the current end.
    size_t Open(const char* type) {
        const size_t at = b_.size();
        U32(0);
        Chars(type, 4);
        return at;
    }
    // The size counts the 8-byte header plus the body: a box with a 12-byte body gets size 20,
    // written as 00 00 00 14 over the placeholder.
    void Close(size_t at) {
        const uint64_t size = b_.size() - at;
        if (size > 0xFFFFFFFFull) throw std::runtime_error("box too large for a 32-bit size");
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    // Version goes in the top byte and flags in the low 24 bits: 0x000003 is version 0 with flags
    // 3. The caller still has to Close *at.
    void FullBox(const char* type, uint32_t versionFlags, size_t* at) {
        *at = Open(type);
        U32(versionFlags);
    }
    // Unity transform: 16.16 fixed point for the scale terms and 2.30 for the last one (0x40000000
    // = 1.0).
    void Matrix() {
        const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m) U32(v);
    }
    const std::vector<uint8_t>& Data() const { return b_; }

  private:
    std::vector<uint8_t> b_;
};

// Seconds since 1904-01-01, the movie boxes' epoch.
uint32_t Seconds1904(const ClockTime& c) {
    // 2082844800 is the number of seconds from 1904-01-01 to 1970-01-01, so a Unix time becomes a
    // movie-box time.
    return static_cast<uint32_t>(UnixSeconds(c) + 2082844800ll);
}

// Filled by WriteMp4's interleave pass with one entry per chunk, in chunk order, so both vectors
// always have the same length. WriteTrak turns it into "stco" and "stsc".
struct TrackLayout {
    std::vector<uint32_t> chunkOffsets;  // file offsets
    std::vector<int> chunkSamples;       // samples per chunk
};

// The length always uses the four-byte form, with the continuation bit set on the first three
// bytes: a 2-byte body gets the length bytes 80 80 80 02.
void WriteDescriptor(Buf& b, uint8_t tag, const std::vector<uint8_t>& body) {
    b.U8(tag);
    // Four-byte length form, as most writers use it.
    const uint32_t n = static_cast<uint32_t>(body.size());
    b.U8(0x80 | ((n >> 21) & 0x7F));
    b.U8(0x80 | ((n >> 14) & 0x7F));
    b.U8(0x80 | ((n >> 7) & 0x7F));
    b.U8(n & 0x7F);
    b.Bytes(body);
}

// The descriptors are built inside out, because each outer length depends on its finished body.
// The ES descriptor (0x03) holds the decoder config (0x04), which holds the AudioSpecificConfig
// (0x05), and is followed by an SL config (0x06) with the predefined value 2.
std::vector<uint8_t> Esds(const std::vector<uint8_t>& asc, uint32_t bitrate) {
    Buf dsi;
    dsi.Bytes(asc);
    Buf dcd;
    dcd.U8(0x40);      // MPEG-4 audio
    dcd.U8(0x15);      // audio stream
    dcd.U24(0);        // buffer size
    dcd.U32(bitrate);  // max bitrate
    dcd.U32(bitrate);  // average bitrate
    WriteDescriptor(dcd, 0x05, dsi.Data());
    Buf es;
    es.U16(0);  // ES id
    es.U8(0);   // flags
    WriteDescriptor(es, 0x04, dcd.Data());
    Buf sl;
    sl.U8(2);
    WriteDescriptor(es, 0x06, sl.Data());
    Buf out;
    WriteDescriptor(out, 0x03, es.Data());
    return out.Data();
}

// The duration is sample count times the constant delta. For 60 frames at 33333 us that is 1 999
// 980, which goes into "mdhd" unchanged (timescale 1 000 000) and as 1999 ms, truncated, into
// "tkhd" and "elst".
void WriteTrak(Buf& b, const TrackInput& t, const TrackLayout& layout, uint32_t trackId,
               uint32_t created) {
    const std::vector<EncodedSample>& samples = *t.samples;
    const uint64_t durationUs = static_cast<uint64_t>(samples.size()) * t.deltaUs;
    const uint32_t durationMs = static_cast<uint32_t>(durationUs / 1000);
    const size_t trak = b.Open("trak");
    size_t at;
    b.FullBox("tkhd", 0x000003, &at);
    b.U32(created);
    b.U32(created);
    b.U32(trackId);
    b.U32(0);
    b.U32(durationMs);
    b.Zeros(8);
    b.U16(0);                     // layer
    // Audio gets alternate group 1 and volume 1.0 (8.8 fixed point); video gets 0 for both.
    b.U16(t.video ? 0 : 1);       // alternate group
    b.U16(t.video ? 0 : 0x0100);  // volume
    b.U16(0);
    b.Matrix();
    // Width and height are 16.16 fixed point.
    b.U32(static_cast<uint32_t>(t.width) << 16);
    b.U32(static_cast<uint32_t>(t.height) << 16);
    b.Close(at);

    // A single edit covers the whole track from media time 0 at rate 1.0, so presentation time
    // equals media time.
    const size_t edts = b.Open("edts");
    b.FullBox("elst", 0, &at);
    b.U32(1);
    b.U32(durationMs);
    b.U32(0);           // media time
    b.U32(0x00010000);  // rate 1.0
    b.Close(at);
    b.Close(edts);

    const size_t mdia = b.Open("mdia");
    b.FullBox("mdhd", 0, &at);
    b.U32(created);
    b.U32(created);
    b.U32(1000000);
    b.U32(static_cast<uint32_t>(durationUs));
    // Packs "und" as three 5-bit letters, each minus 0x60.
    b.U16(0x55C4);  // "und"
    b.U16(0);
    b.Close(at);
    b.FullBox("hdlr", 0, &at);
    b.U32(0);
    b.Chars(t.video ? "vide" : "soun", 4);
    b.Zeros(12);
    const char* name = t.video ? "VideoHandler" : "SoundHandler";
    // The handler name is written with its terminating zero byte.
    b.Chars(name, std::char_traits<char>::length(name) + 1);
    b.Close(at);

    const size_t minf = b.Open("minf");
    if (t.video) {
        // "vmhd" carries flags 1 with zero graphics mode and colour; "smhd" carries zero balance
        // and reserved bytes.
        b.FullBox("vmhd", 1, &at);
        b.Zeros(8);
    } else {
        b.FullBox("smhd", 0, &at);
        b.Zeros(4);
    }
    b.Close(at);
    const size_t dinf = b.Open("dinf");
    b.FullBox("dref", 0, &at);
    b.U32(1);
    size_t url;
    // Flag 1 means the media is in this same file, so no location string follows.
    b.FullBox("url ", 1, &url);
    b.Close(url);
    b.Close(at);
    b.Close(dinf);

    const size_t stbl = b.Open("stbl");
    b.FullBox("stsd", 0, &at);
    b.U32(1);
    if (t.video) {
        const size_t entry = b.Open("avc1");
        b.Zeros(6);
        b.U16(1);     // data reference index
        b.Zeros(16);  // pre_defined, reserved
        b.U16(static_cast<uint32_t>(t.width));
        b.U16(static_cast<uint32_t>(t.height));
        // Horizontal and vertical resolution of 72 dpi, in 16.16 fixed point.
        b.U32(0x00480000);
        b.U32(0x00480000);
        b.U32(0);
        b.U16(1);     // frame count
        b.Zeros(32);  // compressor name
        // Depth 24, then pre_defined -1.
        b.U16(0x0018);
        b.U16(0xFFFF);
        const size_t avcC = b.Open("avcC");
        // The decoder configuration is copied as-is as the "avcC" body. For audio the same field
        // is the AudioSpecificConfig handed to Esds, with a fixed 32000 bit/s rate.
        b.Bytes(t.decoderConfig);
        b.Close(avcC);
        b.Close(entry);
    } else {
        const size_t entry = b.Open("mp4a");
        b.Zeros(6);
        b.U16(1);
        b.Zeros(8);
        b.U16(1);   // channels
        b.U16(16);  // sample size
        b.U16(0);
        b.U16(0);
        // The sample rate goes in the upper 16 bits (16.16 fixed point).
        b.U32(static_cast<uint32_t>(t.sampleRate) << 16);
        size_t esds;
        b.FullBox("esds", 0, &esds);
        b.Bytes(Esds(t.decoderConfig, 32000));
        b.Close(esds);
        b.Close(entry);
    }
    b.Close(at);

    // One run covers every sample, because each track has a single constant delta.
    b.FullBox("stts", 0, &at);
    b.U32(1);
    b.U32(static_cast<uint32_t>(samples.size()));
    b.U32(t.deltaUs);
    b.Close(at);

    // Sync sample numbers are 1-based: key frames at indexes 0 and 30 give the entries 1 and 31.
    if (t.video) {
        std::vector<uint32_t> sync;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].key) sync.push_back(static_cast<uint32_t>(i + 1));
        b.FullBox("stss", 0, &at);
        b.U32(static_cast<uint32_t>(sync.size()));
        for (uint32_t s : sync) b.U32(s);
        b.Close(at);
    }

    b.FullBox("stsz", 0, &at);
    b.U32(0);
    b.U32(static_cast<uint32_t>(samples.size()));
    for (const EncodedSample& s : samples) b.U32(static_cast<uint32_t>(s.data.size()));
    b.Close(at);

    // Sample-to-chunk: runs of equal chunk sizes.
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk, samples per chunk
    // Consecutive chunks of equal size share one entry. For example, 10 samples with
    // samplesPerChunk 4 give chunks of 4, 4 and 2, and so the runs (1,4) and (3,2), each with
    // sample description 1.
    for (size_t c = 0; c < layout.chunkSamples.size(); ++c)
        if (runs.empty() || runs.back().second != static_cast<uint32_t>(layout.chunkSamples[c]))
            runs.emplace_back(static_cast<uint32_t>(c + 1),
                              static_cast<uint32_t>(layout.chunkSamples[c]));
    b.FullBox("stsc", 0, &at);
    b.U32(static_cast<uint32_t>(runs.size()));
    for (const auto& [first, count] : runs) {
        b.U32(first);
        b.U32(count);
        b.U32(1);
    }
    b.Close(at);

    // These are absolute file offsets from WriteMp4. They stay valid because "moov" comes after
    // "mdat", so the size of "moov" cannot shift them.
    b.FullBox("stco", 0, &at);
    b.U32(static_cast<uint32_t>(layout.chunkOffsets.size()));
    for (uint32_t off : layout.chunkOffsets) b.U32(off);
    b.Close(at);

    b.Close(stbl);
    b.Close(minf);
    b.Close(mdia);
    b.Close(trak);
}

}  // namespace

// Lays out the chunks first, because the "mdat" size and the chunk offsets must be known before
// anything is written. The file is then written in order: ftyp with the mdat header, the sample
// data, moov, and last the telemetry block.
Mp4Layout WriteMp4(const std::string& file, const std::vector<TrackInput>& tracks, Family family,
                   const std::string& block, int samplesPerChunk, const ClockTime& created) {
    if (samplesPerChunk < 1) throw std::runtime_error("samples per chunk must be at least 1");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + file);

    Buf head;
    // Major brand plus minor version plus two compatible brands: 8 + 4 + 4 + 8 = 24 bytes.
    const size_t ftyp = head.Open("ftyp");
    head.Chars("mp42", 4);
    head.U32(0);
    head.Chars("isom", 4);
    head.Chars("mp42", 4);
    head.Close(ftyp);  // 24 bytes

    // Interleave chunks in time order: the next chunk is taken from the track whose next
    // chunk starts earliest (ties go to the earlier track, so video leads).
    std::vector<TrackLayout> layouts(tracks.size());
    std::vector<size_t> next(tracks.size(), 0);
    std::vector<std::pair<size_t, size_t>> order;  // track, first sample of the chunk
    // The first payload byte sits after the 24-byte ftyp and the 8-byte mdat header.
    uint64_t offset = 24 + 8;
    for (;;) {
        // The time is taken from the next sample index times the delta, and strict < keeps ties on
        // the earlier track. With 33333 us video and 64000 us audio the order is V0 (tie at 0),
        // A0, V1 (33333), A1 (64000), V2 (66666).
        size_t best = tracks.size();
        uint64_t bestTime = 0;
        for (size_t t = 0; t < tracks.size(); ++t) {
            if (next[t] >= tracks[t].samples->size()) continue;
            const uint64_t time = next[t] * static_cast<uint64_t>(tracks[t].deltaUs);
            if (best == tracks.size() || time < bestTime) best = t, bestTime = time;
        }
        if (best == tracks.size()) break;
        // The last chunk of a track may be shorter than samplesPerChunk.
        const size_t count = std::min<size_t>(static_cast<size_t>(samplesPerChunk),
                                              tracks[best].samples->size() - next[best]);
        // Checked before the offset is stored, because "stco" entries are 32-bit.
        if (offset > 0xFFFFFFFFull) throw std::runtime_error("media data beyond 4 GiB");
        layouts[best].chunkOffsets.push_back(static_cast<uint32_t>(offset));
        layouts[best].chunkSamples.push_back(static_cast<int>(count));
        for (size_t i = 0; i < count; ++i)
            offset += (*tracks[best].samples)[next[best] + i].data.size();
        order.emplace_back(best, next[best]);
        next[best] += count;
    }
    const uint64_t mdatPayload = offset - 32;
    if (mdatPayload + 8 > 0xFFFFFFFFull)
        throw std::runtime_error("media data too large for a 32-bit box");
    // The mdat size includes its own 8-byte header.
    head.U32(static_cast<uint32_t>(mdatPayload + 8));
    head.Chars("mdat", 4);
    out.write(reinterpret_cast<const char*>(head.Data().data()),
              static_cast<std::streamsize>(head.Data().size()));
    // Repeats the first pass's chunk order and counts, so the bytes land at the offsets already
    // recorded.
    for (const auto& [t, first] : order) {
        const size_t count = std::min<size_t>(static_cast<size_t>(samplesPerChunk),
                                              tracks[t].samples->size() - first);
        for (size_t i = 0; i < count; ++i) {
            const auto& d = (*tracks[t].samples)[first + i].data;
            out.write(reinterpret_cast<const char*>(d.data()),
                      static_cast<std::streamsize>(d.size()));
        }
    }

    Buf moov;
    const size_t moovAt = moov.Open("moov");
    const uint32_t when = Seconds1904(created);
    // The movie duration is that of the longest track.
    uint64_t longestUs = 0;
    for (const TrackInput& t : tracks)
        longestUs =
            std::max<uint64_t>(longestUs, t.samples->size() * static_cast<uint64_t>(t.deltaUs));
    size_t at;
    moov.FullBox("mvhd", 0, &at);
    moov.U32(when);
    moov.U32(when);
    moov.U32(1000);
    moov.U32(static_cast<uint32_t>(longestUs / 1000));
    moov.U32(0x00010000);
    moov.U16(0x0100);
    moov.Zeros(10);
    moov.Matrix();
    moov.Zeros(24);
    // The next track id is one past the ids 1..n given below.
    moov.U32(static_cast<uint32_t>(tracks.size() + 1));
    moov.Close(at);
    for (size_t t = 0; t < tracks.size(); ++t)
        WriteTrak(moov, tracks[t], layouts[t], static_cast<uint32_t>(t + 1), when);
    moov.Close(moovAt);
    out.write(reinterpret_cast<const char*>(moov.Data().data()),
              static_cast<std::streamsize>(moov.Data().size()));

    Mp4Layout result;
    result.mdatPayloadSize = mdatPayload;
    // ftyp and the mdat header (32 bytes) plus the payload plus moov, i.e. the file offset where
    // the telemetry starts.
    result.fileSizeBeforeTelemetry = 32 + mdatPayload + moov.Data().size();
    // An empty block leaves nothing after moov. KV20 wraps the block in an 8-byte "gps0" box
    // header, while other families append the bytes raw.
    if (!block.empty()) {
        if (family == Family::KV20) {
            const uint64_t size = block.size() + 8;
            Buf h;
            h.U32(static_cast<uint32_t>(size));
            h.Chars("gps0", 4);
            out.write(reinterpret_cast<const char*>(h.Data().data()), 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // The individual writes are not checked, so any earlier failure shows up only in this final
    // stream-state check; the partly written file stays on disk when it throws.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + file);
    return result;
}

}  // namespace quillar::mkcard::detail
