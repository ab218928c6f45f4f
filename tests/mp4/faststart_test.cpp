// The moov-first rewrite on recorder-layout movies written by mkcard and on movies written by
// FFmpeg's muxer: box order read from the bytes, chunk offsets compared table by table, and
// every packet compared by FFmpeg (stream copy to framemd5) between the two files.
#include "mp4/FastStart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "common/TempDir.h"
#include "mp4/BoxTreeWriter.h"
#include "mp4/convert_media.h"

namespace quillar {
namespace {

using test::TempDir;

// Every chunk offset of every "stco", in table order.
std::vector<std::vector<uint32_t>> ChunkOffsets(const std::filesystem::path& file) {
    // Opens the file as KV20 and returns no tables if it does not open.
    std::vector<std::vector<uint32_t>> tables;
    MoviePtr movie = OpenMovie(file.string(), Family::KV20);
    if (!movie) return tables;
    for (const sTAGNODE* n : movie->List(kListStco)) {
        std::vector<uint32_t> t;
        // An "stco" payload holds 4 bytes of version and flags, a 32-bit count at byte 4, then
        // 4-byte offsets from byte 8. Example: a count of 3 reads bytes 8, 12 and 16.
        for (uint32_t i = 0; i < ReadU32BE(n->data.data() + 4); ++i)
            t.push_back(ReadU32BE(n->data.data() + 8 + 4 * i));
        tables.push_back(t);
    }
    return tables;
}

// Walks the top-level boxes from the start of the file through their 8-byte headers (big-endian
// size, four-character type). Returns the size of the first box of `type`, or 0 if it is not found
// or a read fails.
uint32_t TopLevelBoxSize(const std::filesystem::path& file, const std::string& type) {
    std::ifstream in(file, std::ios::binary);
    uint64_t at = 0;
    unsigned char h[8];
    while (in.seekg(std::streamoff(at)) && in.read(reinterpret_cast<char*>(h), 8)) {
        uint32_t size = ReadU32BE(h);
        if (std::string(reinterpret_cast<char*>(h + 4), 4) == type) return size;
        // A size below 8, including 0 (to end of file) and 1 (64-bit size), cannot move the walk
        // forward, so the search stops there.
        if (size < 8) break;
        at += size;
    }
    return 0;
}

// Stream-copies every stream into framemd5 on standard output, one line per packet. FFmpeg's exit
// status is not checked, so a failure only shows as different text.
std::string Packets(const std::filesystem::path& file) {
    std::string out;
    test::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0", "-c",
                      "copy", "-f", "framemd5", "-"},
                     out);
    return out;
}

void ExpectMovedBy(const std::filesystem::path& before, const std::filesystem::path& after,
                   uint32_t shift) {
    // Both files must have the same number of tables with the same number of entries, and every
    // entry must move by exactly `shift`.
    auto a = ChunkOffsets(before), b = ChunkOffsets(after);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 0; t < a.size(); ++t) {
        ASSERT_EQ(a[t].size(), b[t].size());
        for (size_t i = 0; i < a[t].size(); ++i)
            EXPECT_EQ(b[t][i], a[t][i] + shift) << "table " << t << " chunk " << i;
    }
    const std::string packets = Packets(before);
    // Requires a listing with at least one comma-separated packet line, so two empty outputs from
    // a failed FFmpeg cannot match.
    EXPECT_NE(packets.find(", "), std::string::npos);
    EXPECT_EQ(Packets(after), packets);
}

TEST(FastStart, RecorderLayoutMovesEveryChunkByTheMoovSize) {
    // The KV20 family keeps its telemetry in a "gps0" box after "moov"; it stays last.
    TempDir dir("quillar-faststart");
    mkcard::MovieSpec movieSpec;
    movieSpec.frames = 10;
    movieSpec.samplesPerChunk = 3;
    const auto source = dir / "001_123456G_M.MP4";
    mkcard::WriteMovie(movieSpec, source);
    // mkcard writes its movie with the media data before "moov".
    ASSERT_EQ(test::TopLevelBoxes(source),
              (std::vector<std::string>{"ftyp", "mdat", "moov", "gps0"}));

    const auto output = dir / "fast.MP4";
    std::string error;
    // No running flag is passed, so nothing can stop this run.
    ASSERT_TRUE(MakeFastStart(source, output, nullptr, &error)) << error;
    EXPECT_EQ(test::TopLevelBoxes(output),
              (std::vector<std::string>{"ftyp", "moov", "mdat", "gps0"}));
    // Reordering adds and drops nothing here, so the size is unchanged.
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(source));
    // "moov" now sits between "ftyp" and "mdat". Every chunk therefore starts exactly one "moov"
    // size later than before.
    ExpectMovedBy(source, output, TopLevelBoxSize(source, "moov"));
}

TEST(FastStart, FfmpegLayoutLosesItsPaddingBox) {
    TempDir dir("quillar-faststart");
    const auto source = dir / "ffmpeg.mp4";
    std::string out;
    ASSERT_EQ(
        test::RunProgram(
            {"ffmpeg", "-nostdin", "-v",        "error",
             "-f",     "lavfi",    "-i",        "testsrc=size=96x64:rate=10:duration=1",
             "-f",     "lavfi",    "-i",        "sine=frequency=440:sample_rate=16000:duration=1",
             "-c:v",   "libx264",  "-preset",   "ultrafast",
             "-c:a",   "aac",      "-shortest", source.string()},
            out),
        0)
        << out;
    // FFmpeg's muxer writes an 8-byte "free" box ahead of "mdat".
    ASSERT_EQ(test::TopLevelBoxes(source),
              (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));
    const auto output = dir / "fast.mp4";
    ASSERT_TRUE(MakeFastStart(source, output));
    EXPECT_EQ(test::TopLevelBoxes(output), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    // Dropping the 8-byte "free" box pulls the data back by 8 bytes while the moved "moov" pushes
    // it forward by its own size. Example: a 1200-byte "moov" shifts every chunk by 1192.
    ExpectMovedBy(source, output, TopLevelBoxSize(source, "moov") - 8);
}

TEST(FastStart, RefusedInputsAndStoppedRunsLeaveNoOutput) {
    TempDir dir("quillar-faststart");
    mkcard::MovieSpec movieSpec;
    movieSpec.frames = 6;
    const auto movie = dir / "movie.MP4";
    mkcard::WriteMovie(movieSpec, movie);
    const auto fast = dir / "fast.MP4";
    // The moov-first copy made here becomes the "already moov first" case below.
    ASSERT_TRUE(MakeFastStart(movie, fast));
    const auto garbage = dir / "garbage.MP4";
    { std::ofstream(garbage) << std::string(1000, 'x'); }
    // An encoder's movie without a picture track (its handler says sound).
    const auto noPicture = dir / "sound.MP4";
    {
        std::ifstream in(movie, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Finds the first "vide" after the first "hdlr", which is the handler type of the first
        // track in mkcard's layout.
        const size_t at = bytes.find("vide", bytes.find("hdlr"));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 4, "soun");
        std::ofstream(noPicture, std::ios::binary) << bytes;
    }

    struct Case {
        const char* name;
        std::filesystem::path source;
        bool stop;
    } cases[] = {
        {"already moov first", fast, false},
        {"not a movie", garbage, false},
        {"missing", dir / "missing.MP4", false},
        {"no picture track", noPicture, false},
        {"stopped", movie, true},
    };
    for (const Case& c : cases) {
        // Only the "stopped" case starts with the flag already cleared, so that run must give up
        // before writing anything.
        std::atomic<bool> running{!c.stop};
        std::string error;
        const auto output = dir / "out.MP4";
        // Every case must fail, explain why in `error`, and leave no file at the output path.
        EXPECT_FALSE(MakeFastStart(c.source, output, &running, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
    // movie, fast, garbage and sound are the only regular files expected. The missing path never
    // exists, so a fifth file could only be something left behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 4u) << "no temporary file is left beside the output";
}

TEST(FastStart, ShiftRefusesOffsetsThatWouldOverflow) {
    TempDir dir("quillar-faststart");
    mkcard::MovieSpec movieSpec;
    movieSpec.frames = 4;
    const auto file = dir / "movie.MP4";
    mkcard::WriteMovie(movieSpec, file);
    MoviePtr movie = OpenMovie(file.string(), Family::KV20);
    ASSERT_TRUE(movie);
    const auto before = ChunkOffsets(file);
    // 0xFFFFFFFF added to any nonzero 32-bit offset exceeds 32 bits, so the whole shift must be
    // refused.
    EXPECT_FALSE(ShiftChunkOffsets(*movie, 0xFFFFFFFFull));
    // Nothing changed by the refused shift; a fitting one moves every entry.
    const sTAGNODE* stco = movie->First(kListStco);
    EXPECT_EQ(ReadU32BE(stco->data.data() + 8), before[0][0]);
    EXPECT_TRUE(ShiftChunkOffsets(*movie, 1000));
    // The same node pointer sees the new value, so the shift rewrites the table in place.
    EXPECT_EQ(ReadU32BE(stco->data.data() + 8), before[0][0] + 1000);
}

}  // namespace
}  // namespace quillar
