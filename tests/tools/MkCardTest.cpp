// Checks of the sample recorder cards: independent tools accept every movie, the box layout is
// the recorder's, frame marks read back in order, the telemetry block matches what was written,
// the output is reproducible and the program refuses bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/TempDir.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::mkcard {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Big-endian 32-bit read. at() throws out_of_range past the end, so a truncated file fails the
// test instead of reading beyond the buffer.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) |
           (uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
}
// Big-endian 16-bit read, bounds-checked by at() like Be32.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t((b.at(at) << 8) | b.at(at + 1));
}
// Copies n raw bytes starting at at, zero bytes included.
std::string Str(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// A box found by walking the file: type, where its payload lies, and its children.
struct Box {
    // The four-character box type read from bytes 4–7 of the header.
    std::string type;
    // offset is where the 8-byte header starts, and size is the whole box including that header.
    size_t offset = 0, size = 0;
    // The payload starts right after the 32-bit size and the type.
    size_t payload() const { return offset + 8; }
    std::vector<Box> children;
};

// Only these types are walked into; every other box, such as mvhd or stsz, is kept as a leaf with
// no children.
const std::set<std::string> kContainers = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"};

// Reads boxes one after another between begin and end, descending into container payloads. For
// example, a moov at 1000 with size 500 has its children walked over [1008, 1500).
std::vector<Box> Walk(const std::vector<uint8_t>& b, size_t begin, size_t end) {
    std::vector<Box> out;
    size_t at = begin;
    // A box header needs 8 bytes, so fewer left over ends the walk.
    while (at + 8 <= end) {
        Box box;
        box.offset = at;
        box.size = Be32(b, at);
        box.type = Str(b, at + 4, 4);
        // Stops at the first box whose size is below the header size or overruns its parent; the
        // boxes before it are still returned.
        if (box.size < 8 || at + box.size > end) break;
        if (kContainers.count(box.type)) box.children = Walk(b, at + 8, at + box.size);
        out.push_back(box);
        at += box.size;
    }
    return out;
}

// The first child of that type, or nullptr if there is none.
const Box* Child(const Box& parent, const std::string& type) {
    for (const Box& c : parent.children)
        if (c.type == type) return &c;
    return nullptr;
}
// Follows a chain of child types. A missing link throws runtime_error naming the type, which gtest
// reports as a failure of the running test.
const Box& Path(const Box& root, std::initializer_list<const char*> types) {
    const Box* cur = &root;
    for (const char* t : types) {
        cur = Child(*cur, t);
        if (!cur) throw std::runtime_error(std::string("missing box ") + t);
    }
    return *cur;
}

// Runs a shell command, returning exit status and everything it printed.
std::pair<int, std::string> RunCommand(const std::string& command) {
    std::string out;
    // Appending 2>&1 captures stderr too, so the tests can require empty output from error-level
    // logging.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    // The exit code for a normal exit; -1 for a signal or a failed popen.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Single-quotes for the shell: each embedded quote closes the quotes, escapes itself and reopens
// them, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Decodes every frame of video stream `index` (0 = first video stream) with libavformat and
// libavcodec and returns the frame marks read from them.
std::vector<int> DecodeMarks(const fs::path& file, int index, bool fisheye) {
    std::vector<int> marks;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return {-100};
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmtOwner(
        fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
    // Fills in the stream parameters used below to find and configure the decoder.
    avformat_find_stream_info(fmt, nullptr);
    int stream = -1, seen = 0;
    // seen counts video streams only, so index 1 in a file with video, audio, video picks stream
    // 2.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && seen++ == index)
            stream = static_cast<int>(i);
    if (stream < 0) return {-101};
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(ctx.get(), fmt->streams[stream]->codecpar);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return {-102};
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Receives every frame the decoder has ready and reads the mark from its first plane. The
    // fisheye flag is passed through unchanged.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame) == 0) {
            marks.push_back(ReadFrameMark(frame->data[0], frame->linesize[0], frame->width,
                                          frame->height, fisheye));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        // Only packets of the chosen stream are sent; a packet the decoder rejects is dropped
        // without being retried.
        if (pkt->stream_index == stream && avcodec_send_packet(ctx.get(), pkt) == 0) drain();
        av_packet_unref(pkt);
    }
    // A null packet flushes the decoder, so frames it still holds are drained too.
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // Marks are in decoder output order, which the read-back test compares with 0, 1, 2….
    return marks;
}

// The two small cards are written once and shared by the tests below.
class SmallCards : public ::testing::Test {
  protected:
    // Writes both small cards once for the suite. The same seed, 1, is used for both, and only the
    // KV21 card asks for the extra pvtrace.txt file.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("mkcard");
        kv20_ = new CardManifest(
            WriteCard({Family::KV20, Profile::Small, 1, false}, dir_->path() / "kv20"));
        kv21_ = new CardManifest(
            WriteCard({Family::KV21, Profile::Small, 1, true}, dir_->path() / "kv21"));
    }
    // The manifests are deleted before the temporary folder that holds their files.
    static void TearDownTestSuite() {
        delete kv20_;
        delete kv21_;
        delete dir_;
    }
    // The pointers point into the manifests' movie vectors and stay valid only while the suite's
    // manifests exist.
    static std::vector<const MovieInfo*> AllMovies() {
        std::vector<const MovieInfo*> all;
        for (const CardManifest* c : {kv20_, kv21_})
            for (const MovieInfo& m : c->movies) all.push_back(&m);
        return all;
    }
    // Returns the first movie whose role contains the given text and whose camera matches exactly,
    // and throws if none does.
    static const MovieInfo& Find(const CardManifest& c, const std::string& role,
                                 const std::string& camera) {
        for (const MovieInfo& m : c.movies)
            if (m.role.find(role) != std::string::npos && m.camera == camera) return m;
        throw std::runtime_error("no movie with role " + role);
    }
    // Heap-held so they outlive each test; null until SetUpTestSuite.
    static test::TempDir* dir_;
    static CardManifest* kv20_;
    static CardManifest* kv21_;
};
test::TempDir* SmallCards::dir_ = nullptr;
CardManifest* SmallCards::kv20_ = nullptr;
CardManifest* SmallCards::kv21_ = nullptr;

// ffprobe and ffmpeg are run from the PATH. At error level any complaint shows up as output, so
// both must exit 0 and print nothing; "-f null -" decodes everything and writes nothing.
TEST_F(SmallCards, IndependentToolsAcceptEveryMovie) {
    for (const MovieInfo* m : AllMovies()) {
        SCOPED_TRACE(m->fileName);
        const auto probe = RunCommand("ffprobe -v error " + Quote(m->path.string()));
        EXPECT_EQ(probe.first, 0);
        EXPECT_EQ(probe.second, "");
        const auto decode =
            RunCommand("ffmpeg -nostdin -v error -i " + Quote(m->path.string()) + " -f null -");
        EXPECT_EQ(decode.first, 0);
        EXPECT_EQ(decode.second, "");
    }
}

TEST_F(SmallCards, CardHoldsTheRecorderFilesAndExtras) {
    for (const CardManifest* c : {kv20_, kv21_}) {
        const bool kv20 = c->family == Family::KV20;
        EXPECT_TRUE(fs::is_regular_file(c->root / MarkerFileName(c->family)));
        const auto dfc = ReadAll(c->root / "DRFormatConfig.dfc");
        // At least 42 bytes, so the six version bytes at 33–38 read by Str exist.
        ASSERT_GE(dfc.size(), 42u);
        EXPECT_EQ(Str(dfc, 33, 6), c->dataVersion);
        EXPECT_TRUE(fs::is_directory(c->root / "Delete Folder"));
        EXPECT_FALSE(c->deleteFolderFiles.empty());
        for (const fs::path& p : c->deleteFolderFiles) EXPECT_TRUE(fs::is_regular_file(p)) << p;
        // pvtrace.txt is on the KV21 card only, because only that card's spec asked for it.
        EXPECT_EQ(fs::exists(c->root / "pvtrace.txt"), !kv20);  // written only when asked
        EXPECT_TRUE(fs::is_directory(c->root / "DCIM"));
        EXPECT_TRUE(fs::is_empty(c->root / "20240519_003"));
        // Every movie exists with the size written, and every trigger of the family occurs.
        std::set<char> triggers;
        int combined = 0, prefixed = 0;
        for (const MovieInfo& m : c->movies) {
            EXPECT_EQ(fs::file_size(m.path), m.fileSize) << m.fileName;
            EXPECT_EQ(m.path.filename().string(), m.fileName);
            // Collects the first trigger letter of each movie, and every letter in the loop below
            // must occur.
            triggers.insert(m.triggers[0]);
            combined += m.camera == "combined";
            prefixed += m.fileName[0] == 'J';
        }
        for (char t : {'A', 'G', 'M', 'P', 'S'}) EXPECT_TRUE(triggers.count(t)) << t;
        // Combined movies occur on the KV20 card and never on the KV21 card.
        EXPECT_EQ(combined > 0, kv20);
        EXPECT_GE(prefixed, 2);
        // Nested date folder two levels below the first one.
        EXPECT_TRUE(fs::exists(c->root / "20240518_002" / "20240518_002"));
    }
    // Pairs whose rear file starts later and carries another trigger letter.
    const MovieInfo& front = Find(*kv20_, "rear trigger differs", "front");
    const MovieInfo& rear = Find(*kv20_, "rear trigger differs", "rear");
    // Characters 4–9 of the name are the HHMMSS start time: "093005" against "093008" means the
    // rear file starts three seconds later, and its trigger letter differs (G against A).
    EXPECT_NE(front.fileName.substr(4, 6), rear.fileName.substr(4, 6));
    EXPECT_NE(front.triggers, rear.triggers);
    EXPECT_EQ(front.fileName, "002_093005G_M.MP4");
    EXPECT_EQ(rear.fileName, "002_093008A_R.MP4");
    EXPECT_EQ(Find(*kv21_, "time-lapse flag without", "front").fileName.substr(10, 7), "_TN_F.M");
}

// Box order, sizes, versions and timescales, read straight from the bytes.
void CheckLayout(const MovieInfo& m, Family family) {
    SCOPED_TRACE(m.fileName);
    const auto b = ReadAll(m.path);
    // ASSERT inside this helper only returns from CheckLayout, so callers go on to the next movie.
    ASSERT_EQ(b.size(), m.fileSize);
    const auto top = Walk(b, 0, b.size());
    // The top level must begin with ftyp, mdat and moov, in that order.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(top[0].size, 24u);
    EXPECT_EQ(top[1].type, "mdat");
    EXPECT_EQ(top[1].payload(), m.mdatPayloadOffset);
    EXPECT_EQ(top[1].size - 8, m.mdatPayloadSize);
    EXPECT_EQ(top[2].type, "moov");
    const Box& moov = top[2];
    // The top byte of the first word of a full box is its version.
    EXPECT_EQ(Be32(b, Path(moov, {"mvhd"}).payload()) >> 24, 0u);  // version 0
    // In a version-0 mvhd payload, offset 96 is next_track_ID, which must be one past the track
    // count.
    EXPECT_EQ(Be32(b, Path(moov, {"mvhd"}).payload() + 96), uint32_t(m.trackCount + 1));

    std::vector<const Box*> traks;
    for (const Box& c : moov.children)
        if (c.type == "trak") traks.push_back(&c);
    // The first m.video.size() tracks are video and any after them are sound; the handler check
    // below relies on this order.
    ASSERT_EQ(traks.size(), size_t(m.trackCount));
    for (size_t t = 0; t < traks.size(); ++t) {
        const Box& trak = *traks[t];
        const bool video = t < m.video.size();
        SCOPED_TRACE("track " + std::to_string(t));
        // Byte 0 of each full box's payload is its version, which must be 0 for tkhd, elst and
        // mdhd.
        for (const char* full : {"tkhd"}) EXPECT_EQ(b[Path(trak, {full}).payload()], 0);
        EXPECT_EQ(b[Path(trak, {"edts", "elst"}).payload()], 0);
        const Box& mdhd = Path(trak, {"mdia", "mdhd"});
        EXPECT_EQ(b[mdhd.payload()], 0);
        // In a version-0 mdhd, +12 is the timescale and +16 the duration. A timescale of 1000000
        // means deltas are in microseconds, so 20 frames of 66666 give 1333320.
        EXPECT_EQ(Be32(b, mdhd.payload() + 12), 1000000u);
        EXPECT_EQ(Str(b, Path(trak, {"mdia", "hdlr"}).payload() + 8, 4), video ? "vide" : "soun");
        const Box& stbl = Path(trak, {"mdia", "minf", "stbl"});
        std::vector<std::string> order;
        for (const Box& c : stbl.children) order.push_back(c.type);
        // Video tables add stss, the sync-sample list, after stts; the order itself is checked.
        const std::vector<std::string> expected =
            video ? std::vector<std::string>{"stsd", "stts", "stss", "stsz", "stsc", "stco"}
                  : std::vector<std::string>{"stsd", "stts", "stsz", "stsc", "stco"};
        EXPECT_EQ(order, expected);
        const size_t stts = Path(stbl, {"stts"}).payload();
        const uint32_t count =
            video ? uint32_t(m.video[t].frameCount) : uint32_t(m.audio.sampleCount);
        const uint32_t delta = video ? m.video[t].sttsDelta : m.audio.sttsDelta;
        // A single stts entry means every sample has the same delta; +8 is the sample count and
        // +12 the delta.
        ASSERT_EQ(Be32(b, stts + 4), 1u);
        EXPECT_EQ(Be32(b, stts + 8), count);
        EXPECT_EQ(Be32(b, stts + 12), delta);
        EXPECT_EQ(Be32(b, mdhd.payload() + 16), count * delta);
        if (video) {
            const size_t stsd = Path(stbl, {"stsd"}).payload();
            // In stsd the sample entry starts at +8. Its width and height sit 32 and 34 bytes into
            // the entry, at +40 and +42.
            EXPECT_EQ(Be16(b, stsd + 40), m.video[t].width);
            EXPECT_EQ(Be16(b, stsd + 42), m.video[t].height);
            // The width in a version-0 tkhd is at +76, in 16.16 fixed point, so >> 16 keeps the
            // integer pixels.
            EXPECT_EQ(Be32(b, Path(trak, {"tkhd"}).payload() + 76) >> 16,
                      uint32_t(m.video[t].width));
            const size_t stss = Path(stbl, {"stss"}).payload();
            const uint32_t keys = Be32(b, stss + 4);
            // Key frames fall on samples 1, 1+interval, …; for example, 40 frames with interval 15
            // give 3 keys, at 1, 16 and 31.
            EXPECT_EQ(keys, (count + m.video[t].keyInterval - 1) / m.video[t].keyInterval);
            for (uint32_t k = 0; k < keys; ++k)
                EXPECT_EQ(Be32(b, stss + 8 + 4 * k), 1 + k * m.video[t].keyInterval);
        }
        // Sample sizes, chunks and offsets agree, and every chunk lies inside "mdat"; a video
        // sample is a sequence of length-prefixed NAL units filling the sample exactly.
        const size_t stsz = Path(stbl, {"stsz"}).payload();
        // A sample_size of 0 means a per-sample size table follows from +12.
        EXPECT_EQ(Be32(b, stsz + 4), 0u);
        ASSERT_EQ(Be32(b, stsz + 8), count);
        const size_t stsc = Path(stbl, {"stsc"}).payload();
        const size_t stco = Path(stbl, {"stco"}).payload();
        const uint32_t chunks = Be32(b, stco + 4);
        std::vector<uint32_t> perChunk(chunks, 0);
        const uint32_t runs = Be32(b, stsc + 4);
        for (uint32_t r = 0; r < runs; ++r) {
            const uint32_t first = Be32(b, stsc + 8 + 12 * r);
            // Each stsc entry is 12 bytes (first chunk, samples per chunk, description). A run
            // ends before the next run's first chunk, or at the last chunk; runs (1,4) and (10,2)
            // over 10 chunks give chunks 1–9 four samples each and chunk 10 two.
            const uint32_t last = r + 1 < runs ? Be32(b, stsc + 8 + 12 * (r + 1)) - 1 : chunks;
            for (uint32_t c = first; c <= last; ++c)
                perChunk.at(c - 1) = Be32(b, stsc + 12 + 12 * r);
        }
        uint32_t sample = 0;
        for (uint32_t c = 0; c < chunks; ++c) {
            // stco holds 32-bit absolute file offsets, one per chunk.
            size_t at = Be32(b, stco + 8 + 4 * c);
            for (uint32_t s = 0; s < perChunk[c]; ++s, ++sample) {
                ASSERT_LT(sample, count);
                const uint32_t size = Be32(b, stsz + 12 + 4 * sample);
                ASSERT_GE(at, m.mdatPayloadOffset);
                ASSERT_LE(at + size, m.mdatPayloadOffset + m.mdatPayloadSize);
                if (video) {
                    size_t nal = at;
                    while (nal < at + size) nal += 4 + Be32(b, nal);
                    EXPECT_EQ(nal, at + size) << "sample " << sample;
                }
                at += size;
            }
        }
        // Every sample counted in stsz must be placed in some chunk.
        EXPECT_EQ(sample, count);
    }

    // Telemetry.
    const TelemetryBlockInfo& t = m.telemetry;
    const int recordSize = family == Family::KV20 ? 79 : 91;
    const size_t headerSize = family == Family::KV20 ? 26 : 35;
    if (family == Family::KV20) {
        ASSERT_EQ(top.size(), 4u);
        EXPECT_EQ(top[3].type, "gps0");
        EXPECT_EQ(top[3].offset + top[3].size, b.size());
        EXPECT_EQ(top[3].payload(), t.offset);
        // The gps0 box ends the file. 48 is the box header (8), "CSODAT" (6), the 26-byte header,
        // the 2-byte count and 6 for the end marker; 10 records give 838, or 832 without the
        // marker.
        EXPECT_EQ(top[3].size, size_t(79 * t.recordCount + 48) - (t.endMarker ? 0 : 6));
    } else {
        ASSERT_EQ(top.size(), 3u);  // the block after "moov" is no box
        EXPECT_EQ(moov.offset + moov.size, t.offset);
        // The KV21 block follows moov directly, up to the end of the file. 49 is 6 + 35 + 2 + 6,
        // and the fixed-slot size 91049 is 91 × 1000 + 49 whatever the record count.
        const size_t expected =
            t.form == TelemetryForm::FixedSlots ? 91049u : size_t(91 * t.recordCount + 49);
        EXPECT_EQ(b.size() - t.offset, expected - (t.endMarker ? 0 : 6));
    }
    EXPECT_EQ(Str(b, t.offset, 6), "CSODAT");
    EXPECT_EQ(Str(b, t.offset + 6, headerSize), t.header);
    // The 16-bit record count follows the tag and the header.
    EXPECT_EQ(Be16(b, t.offset + 6 + headerSize), t.recordCount);
    EXPECT_EQ(t.recordCount, int(m.records.size()));
    // Record k starts after the 6-byte tag, the header and the 2-byte count, at offset + 8 +
    // header + k × recordSize.
    for (size_t k = 0; k < m.records.size(); ++k)
        ASSERT_EQ(Str(b, t.offset + 8 + headerSize + k * recordSize, recordSize),
                  m.records[k].bytes)
            << k;
    // The end marker lies within the tail that the catalogue reads (85 / 97 bytes).
    const std::string tail = Str(b, b.size() - (recordSize + 6), recordSize + 6);
    EXPECT_EQ(tail.find("CSOEND") != std::string::npos, t.endMarker);
}

TEST_F(SmallCards, MoviesHaveTheRecorderLayout) {
    for (const CardManifest* c : {kv20_, kv21_})
        for (const MovieInfo& m : c->movies) CheckLayout(m, c->family);
    // Both KV21 telemetry forms and a KV20 combined movie are on the cards.
    std::set<TelemetryForm> forms;
    for (const MovieInfo& m : kv21_->movies) forms.insert(m.telemetry.form);
    // The KV21 card must contain movies of both telemetry forms.
    EXPECT_EQ(forms, (std::set<TelemetryForm>{TelemetryForm::Records, TelemetryForm::FixedSlots}));
    const MovieInfo& combined = Find(*kv20_, "combined", "combined");
    // The combined movie has two video tracks plus a sound track, with only the first video
    // fisheye.
    EXPECT_EQ(combined.trackCount, 3);
    EXPECT_TRUE(combined.video[0].fisheye);
    EXPECT_FALSE(combined.video[1].fisheye);
    EXPECT_FALSE(Find(*kv20_, "no end marker", "front").telemetry.endMarker);
}

// Each entry is a movie and the index of a video track within it, including the second video track
// of the combined movie.
TEST_F(SmallCards, FrameMarksReadBackInOrder) {
    std::vector<std::pair<const MovieInfo*, int>> tracks;
    tracks.push_back({&Find(*kv20_, "combined", "combined"), 0});
    tracks.push_back({&Find(*kv20_, "combined", "combined"), 1});
    tracks.push_back({&Find(*kv21_, "speed-camera flag", "rear"), 0});
    tracks.push_back({&Find(*kv21_, "GPS gap", "front"), 0});  // 29.97 fps
    for (const auto& [m, track] : tracks) {
        SCOPED_TRACE(m->fileName + " track " + std::to_string(track));
        const auto marks = DecodeMarks(m->path, track, m->video[track].fisheye);
        ASSERT_EQ(marks.size(), size_t(m->video[track].frameCount));
        // On these card movies the marks start at 0 and rise by one per decoded frame.
        for (size_t i = 0; i < marks.size(); ++i) ASSERT_EQ(marks[i], int(i)) << "frame " << i;
    }
}

// Grey pictures of either kind, a null plane and a picture too small for the mark all read as -1.
TEST(FrameMark, UnreadablePicturesGiveMinusOne) {
    std::vector<uint8_t> grey(320 * 320, 128);
    EXPECT_EQ(ReadFrameMark(grey.data(), 320, 320, 320, true), -1);
    EXPECT_EQ(ReadFrameMark(grey.data(), 320, 320, 180, false), -1);
    EXPECT_EQ(ReadFrameMark(nullptr, 320, 320, 320, true), -1);
    EXPECT_EQ(ReadFrameMark(grey.data(), 64, 64, 64, true), -1);  // the mark does not fit
}

// Values decoded from the record characters as the viewer decodes them.
double DecodeDegrees(const std::string& chars) {
    const double x = std::atof(chars.c_str());
    return std::fmod(x, 100.0) / 60.0 + static_cast<int>(x) / 100;
}

TEST_F(SmallCards, TelemetryRecordsCarryTheDrive) {
    for (const CardManifest* c : {kv20_, kv21_}) {
        const bool kv20 = c->family == Family::KV20;
        // KV21 records have their fields 3 bytes later than KV20 records.
        const size_t o = kv20 ? 0 : 3;
        SCOPED_TRACE(FamilyName(c->family));
        bool sawGap = false, sawFix = false, sawImpact = false, sawManual = false,
             sawParking = false;
        for (const MovieInfo& m : c->movies) {
            for (size_t k = 0; k < m.records.size(); ++k) {
                const TelemetryRecord& r = m.records[k];
                const std::string& s = r.bytes;
                ASSERT_EQ(s.size(), kv20 ? 79u : 91u);
                EXPECT_EQ(s[5 + o], r.fix ? 'A' : 'V');
                if (r.fix) {
                    EXPECT_NEAR(DecodeDegrees(s.substr(6 + o, 9)), r.latitude, 1e-9);
                    EXPECT_NEAR(DecodeDegrees(s.substr(16 + o, 10)), r.longitude, 1e-9);
                    EXPECT_NEAR(r.latitude, 35.66, 0.1);
                    EXPECT_GE(r.speedKmh, 0);
                    EXPECT_LE(r.speedKmh, 61);
                }
                sawFix |= r.fix;
                sawGap |= !r.fix;
                char clock[16];
                // A clock reading is written as 12 characters YYMMDDhhmmss, so 2024-05-18 09:30:05
                // becomes "240518093005".
                std::snprintf(clock, sizeof clock, "%02d%02d%02d%02d%02d%02d", r.clock.year % 100,
                              r.clock.month, r.clock.day, r.clock.hour, r.clock.minute,
                              r.clock.second);
                EXPECT_EQ(s.substr(31 + o, 12), clock);
                EXPECT_EQ(s.substr(44 + o, 3), r.correction < 0 ? std::string("*  ") : "009");
                sawImpact |= r.impactAxis != ' ';
                sawManual |= r.manualMark;
                sawParking |= r.parkingMark;
                if (!kv20) {
                    // The last three characters hold the voltage, or three spaces when it is -1.
                    EXPECT_EQ(s.substr(88, 3),
                              r.voltage < 0 ? std::string("   ") : std::to_string(r.voltage));
                }
            }
            if (!m.records.empty()) {
                // Record 0 holds the start time of the name (HHMMSS after the file number).
                const std::string name = m.fileName[0] == 'J' ? m.fileName.substr(5) : m.fileName;
                char hhmmss[8];
                std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", m.start.hour, m.start.minute,
                              m.start.second);
                EXPECT_EQ(name.substr(4, 6), hhmmss) << m.fileName;
                // One record per 100000 µs of video: 30 frames of 33333 µs make 999990, which
                // gives 9 records.
                EXPECT_EQ(m.records.size(),
                          size_t(m.video[0].frameCount) * m.video[0].sttsDelta / 100000)
                    << m.fileName;
            }
        }
        // Each card must contain at least one record with a fix, one without, an impact, a manual
        // mark and a parking mark.
        EXPECT_TRUE(sawFix && sawGap && sawImpact && sawManual && sawParking);
    }
    // The second day crosses midnight and carries the time correction.
    const MovieInfo& night = Find(*kv21_, "across midnight", "front");
    // The night movie starts on the 18th and ends on the 19th.
    EXPECT_EQ(night.records.front().clock.day, 18);
    EXPECT_EQ(night.records.back().clock.day, 19);
    EXPECT_EQ(night.correction, 9);
    // Parked KV21 recordings report the supply voltage; driving ones leave it blank.
    EXPECT_GT(Find(*kv21_, "parked", "front").records[0].voltage, 100);
    EXPECT_EQ(Find(*kv21_, "pair", "front").records[0].voltage, -1);
}

// The clock readings of the drive: calendar arithmetic over month ends, leap days and years.
TEST(MkCard, ClockArithmeticFollowsTheCalendar) {
    using mkcard::ClockTime;
    auto text = [](const ClockTime& c) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                      c.minute, c.second);
        return std::string(buf);
    };
    struct Case {
        ClockTime from;
        int64_t seconds;
        const char* to;
    };
    // 2024 and 2000 are leap years and 2100 is not (divisible by 100 but not 400). A negative step
    // goes back across a month end.
    for (const Case& c : {
             Case{{2024, 2, 28, 23, 59, 59}, 1, "2024-02-29 00:00:00"},
             Case{{2023, 2, 28, 23, 59, 59}, 1, "2023-03-01 00:00:00"},
             Case{{2100, 2, 28, 12, 0, 0}, 86400, "2100-03-01 12:00:00"},
             Case{{2000, 2, 28, 12, 0, 0}, 86400, "2000-02-29 12:00:00"},
             Case{{2024, 12, 31, 23, 59, 59}, 1, "2025-01-01 00:00:00"},
             Case{{2024, 3, 1, 0, 0, 0}, -1, "2024-02-29 23:59:59"},
             Case{{2024, 5, 18, 23, 59, 59}, 9, "2024-05-19 00:00:08"},  // the card's midnight
         })
        EXPECT_EQ(text(mkcard::AddSeconds(c.from, c.seconds)), c.to) << text(c.from);
    // UnixSeconds counts the clock as UTC: 2024-05-17 00:00 is 1715904000, and adding 9.5 hours
    // (34200 s) gives 1715938200.
    EXPECT_EQ(mkcard::UnixSeconds({1970, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(mkcard::UnixSeconds({2024, 5, 17, 9, 30, 0}), 1715938200);
}

// The same seed must give byte-identical files, and a different seed must change every movie.
TEST(MkCard, SameSeedGivesIdenticalFilesAndAnotherSeedDiffers) {
    test::TempDir dir("mkcard-seed");
    const auto a = WriteCard({Family::KV21, Profile::Small, 7, false}, dir / "a");
    const auto b = WriteCard({Family::KV21, Profile::Small, 7, false}, dir / "b");
    const auto c = WriteCard({Family::KV21, Profile::Small, 8, false}, dir / "c");
    ASSERT_EQ(a.movies.size(), b.movies.size());
    int differs = 0;
    for (size_t i = 0; i < a.movies.size(); ++i) {
        EXPECT_EQ(ReadAll(a.movies[i].path), ReadAll(b.movies[i].path)) << a.movies[i].fileName;
        // The comparison adds 1 for each movie whose bytes differ from the seed-8 card.
        differs += ReadAll(a.movies[i].path) != ReadAll(c.movies[i].path);
    }
    EXPECT_EQ(differs, int(a.movies.size()));
}

// Targeted movies: chunking, the fixed-slot block, no sound, a missing end marker.
TEST(MkCard, WriteMovieVariants) {
    test::TempDir dir("mkcard-movie");
    struct Case {
        const char* name;
        MovieSpec movieSpec;
    };
    std::vector<Case> cases;
    MovieSpec s;
    // 40 frames at 4 samples per chunk make many chunks, which exercises the stsc and stco walk.
    s.frames = 40;
    s.samplesPerChunk = 4;
    cases.push_back({"chunked_kv20.MP4", s});
    s = MovieSpec{};
    s.family = Family::KV21;
    s.telemetry = TelemetryForm::FixedSlots;
    s.audio = false;
    s.frames = 20;
    // A 66666 µs frame delta, which checks the stts delta and the mdhd duration at an uncommon
    // rate.
    s.frameDeltaUs = 66666;
    cases.push_back({"fixed_kv21.MP4", s});
    s = MovieSpec{};
    s.family = Family::KV21;
    s.endMarker = false;
    s.camera = Camera::Rear;
    s.width = 320;
    s.height = 180;
    s.frames = 30;
    // The marks must then read 65000 to 65029.
    s.firstMark = 65000;
    s.grain = 5;
    cases.push_back({"nomarker_kv21.MP4", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MovieInfo m = WriteMovie(c.movieSpec, dir / c.name);
        CheckLayout(m, c.movieSpec.family);
        EXPECT_EQ(m.trackCount, c.movieSpec.audio ? 2 : 1);
        // The fisheye flag follows the camera, front being fisheye.
        const auto marks = DecodeMarks(m.path, 0, c.movieSpec.camera == Camera::Front);
        ASSERT_EQ(marks.size(), size_t(c.movieSpec.frames));
        for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], c.movieSpec.firstMark + int(i));
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Quote(m.path.string()) + " -f null -")
                      .second,
                  "");
    }
    MovieSpec bad;
    bad.family = Family::KV20;
    bad.telemetry = TelemetryForm::FixedSlots;
    // The fixed-slot form is only accepted for KV21, and an odd width such as 321 is refused too.
    EXPECT_THROW(WriteMovie(bad, dir / "bad.MP4"), std::runtime_error);
    bad = MovieSpec{};
    bad.width = 321;
    EXPECT_THROW(WriteMovie(bad, dir / "odd.MP4"), std::runtime_error);
}

// The program beside this test in the build tree (QUILLAR_BUILD_DIR when run by CTest).
fs::path Program() {
    const char* build = std::getenv("QUILLAR_BUILD_DIR");
    // Without the variable, the program is found two folders up from the running test binary
    // through /proc/self/exe.
    const fs::path root =
        build ? fs::path(build) : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "..";
    return (root / "tools" / "mkcard").lexically_normal();
}

TEST(MkCardProgram, RefusesBadArgumentsWithUsage) {
    test::TempDir dir("mkcard-args");
    ASSERT_TRUE(fs::is_regular_file(Program())) << Program();
    fs::create_directories(dir / "full");
    // A file already in the folder, used to check that refusing a non-empty folder leaves it
    // untouched.
    std::ofstream(dir / "full" / "keep.txt") << "mine";
    const std::string prog = Quote(Program().string());
    struct Case {
        std::string args;
        std::string says;
    };
    // Each invocation must fail with a nonzero exit and print the given message.
    const std::vector<Case> cases = {
        {"--family kv22 --profile small " + Quote((dir / "x").string()), "unknown family"},
        {"--family kv20 --profile huge " + Quote((dir / "x").string()), "unknown profile"},
        {"--family kv20 " + Quote((dir / "x").string()), "--profile is required"},
        {"--family kv20 --profile small", "no output folder"},
        {"--family kv20 --profile small --seed -3 " + Quote((dir / "x").string()), "--seed"},
        {"--family kv20 --profile small --bogus " + Quote((dir / "x").string()), "unknown option"},
        {"--family kv20 --profile small " + Quote((dir / "full").string()), "not empty"},
        {"--family kv20 --profile small " + Quote((dir / "full" / "keep.txt").string()),
         "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto [status, out] = RunCommand(prog + " " + c.args);
        EXPECT_NE(status, 0);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // No refused run may create the output folder or add to the existing one.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "full"), fs::directory_iterator()), 1);
    // --help succeeds and prints the usage line.
    const auto help = RunCommand(prog + " --help");
    EXPECT_EQ(help.first, 0);
    EXPECT_NE(help.second.find("Usage: mkcard --family kv20|kv21 --profile small|demo|bench"),
              std::string::npos);
}

}  // namespace
}  // namespace quillar::mkcard
