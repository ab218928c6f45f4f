// The box reader on byte-built movies: the tree rule, the lists, the measurement queries and
// every malformed layout failing cleanly.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "common/TempDir.h"
#include "mp4/ByteOrder.h"
#include "mp4/Mp4Reader.h"
#include "mp4/MovieBytes.h"

namespace quillar {
namespace {

using test::Bytes;

class ReaderTest : public ::testing::Test {
protected:
    // Opens bytes as a movie of the family under test.
    MoviePtr OpenBytes(const Bytes& b) const {
        return OpenMovie(std::make_unique<MemorySource>(b, "mem"), family_);
    }
    Family family_ = Family::KV20;
};

TEST(KnownTypes, StoredSetAndExactMatching) {
    auto types = KnownBoxTypes();
    ASSERT_EQ(types.size(), 172u);
    EXPECT_EQ(std::count(types.begin(), types.end(), "xml "), 2);
    for (const char* t : {"moov", "trak", "gps0", "ID32", "jP  ", "url ", "Xtra", "stsd"})
        EXPECT_TRUE(IsKnownBoxType(reinterpret_cast<const uint8_t*>(t))) << t;
    for (const char* t : {"MOOV", "wide", "avc1", "CSOD", "ODAT", "\0\0\0\0"})
        EXPECT_FALSE(IsKnownBoxType(reinterpret_cast<const uint8_t*>(t))) << t;
    // Every stored type is known, and a type one bit away from a stored one is known exactly
    // when it is stored itself.
    for (std::string_view t : types) {
        EXPECT_TRUE(IsKnownBoxType(reinterpret_cast<const uint8_t*>(t.data()))) << t;
        for (int bit = 0; bit < 32; ++bit) {
            std::array<char, 4> near{};
            std::copy_n(t.data(), 4, near.begin());
            near[static_cast<size_t>(bit / 8)] = static_cast<char>(near[static_cast<size_t>(bit / 8)] ^ (1 << (bit % 8)));
            const std::string_view v(near.data(), 4);
            const bool stored = std::find(types.begin(), types.end(), v) != types.end();
            EXPECT_EQ(IsKnownBoxType(reinterpret_cast<const uint8_t*>(near.data())), stored) << v;
        }
    }
}

TEST(ByteSources, ViewsAreClampedAndFilesChecked) {
    test::TempDir dir;
    test::WriteFile(dir / "ten", Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    test::WriteFile(dir / "empty", Bytes{});
    auto file = MappedFile::Open((dir / "ten").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10u);
    EXPECT_EQ(file->Path(), (dir / "ten").string());
    EXPECT_EQ(file->View(8, 100).size(), 2u);
    EXPECT_EQ(file->View(10, 1).size(), 0u);
    EXPECT_EQ(file->View(UINT64_MAX, 1).size(), 0u);
    EXPECT_TRUE(file->ViewExact(8, 3).empty());
    EXPECT_EQ(file->ViewExact(8, 2)[1], 9);
    uint8_t out[4] = {};
    EXPECT_FALSE(file->Read(7, out, 4));
    EXPECT_TRUE(file->Read(6, out, 4));
    EXPECT_EQ(out[3], 9);

    auto empty = MappedFile::Open((dir / "empty").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_TRUE(empty->View(0, 1).empty());
    EXPECT_FALSE(OpenMovie((dir / "empty").string(), Family::KV20));
    EXPECT_FALSE(MappedFile::Open((dir / "missing").string()));
    EXPECT_FALSE(MappedFile::Open(dir.path().string()));  // a folder
    EXPECT_EQ(MovieFrameCount((dir / "missing").string(), Family::KV20), 0);
    EXPECT_EQ(MovieWidthFromTrackHeader((dir / "missing").string(), Family::KV20), -1);
}

TEST_F(ReaderTest, TwoCameraMovieAnswersWhatWasWritten) {
    test::TempDir dir;
    auto tracks = test::TwoCameras();
    tracks[0].sampleSize = 1500;
    Bytes block = test::Block(test::HeaderKV20(), 3, test::Records(true, 3));
    const auto path = (dir / "movie.mp4").string();
    test::WriteFile(path, test::Movie(tracks, true, block));

    MoviePtr movie = OpenMovie(path, family_);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->movieDuration, 30000u);
    EXPECT_EQ(movie->List(kListTkhd).size(), 3u);
    EXPECT_EQ(movie->List(kListStsz).size(), 3u);
    EXPECT_EQ(movie->List(kListStss).size(), 2u);
    EXPECT_EQ(movie->List(kListMdat).size(), 1u);
    EXPECT_EQ(movie->List(kListGps0).size(), 1u);
    EXPECT_EQ(MovieVideoSize(*movie), int64_t{1920} | (int64_t{1080} << 32));
    EXPECT_EQ(MovieSampleCount(*movie), 900);
    EXPECT_NEAR(MovieFrameRate(*movie), 1000000.0 / 33333, 1e-3);
    EXPECT_NEAR(MovieFrameRate(*movie), 30.0, 0.01);

    EXPECT_EQ(MovieFrameCount(path, family_), 900);
    EXPECT_EQ(MovieWidthFromTrackHeader(path, family_), 1920);
    TrackBytes front = TrackSampleBytes(path, 0, family_);
    EXPECT_EQ(front.sampleCount, 900u);
    EXPECT_EQ(front.bytes, 900u * 1500u);
    TrackBytes rear = TrackSampleBytes(path, 1, family_);
    EXPECT_EQ(rear.bytes, 900u * 1000u);
    EXPECT_EQ(TrackSampleBytes(path, 3, family_).bytes, 0u);

    // Depth-first file order, nodes before their children.
    const sTAGNODE& root = movie->root;
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[0].Type(), "ftyp");
    EXPECT_EQ(root.children[1].Type(), "mdat");
    EXPECT_EQ(root.children[2].Type(), "moov");
    EXPECT_EQ(root.children[3].Type(), "gps0");
    EXPECT_EQ(root.children[2].depth, 1);
    EXPECT_EQ(movie->First(kListTkhd)->depth, 3);
    EXPECT_EQ(movie->First(kListStsd)->depth, 6);
    EXPECT_EQ(*movie->First(kListMdat)->source, path);
}

TEST_F(ReaderTest, LeavesContainersAndUntouchedMediaData) {
    auto movie = OpenBytes(test::Movie(test::OneCamera(), true, {}));
    ASSERT_TRUE(movie);
    const sTAGNODE& moov = movie->root.children[2];
    EXPECT_EQ(moov.leaf, 0);
    EXPECT_TRUE(moov.data.empty());
    // "stsd" starts with version, flags and a count: always a leaf, payload copied.
    const sTAGNODE* stsd = movie->First(kListStsd);
    EXPECT_EQ(stsd->leaf, 1);
    EXPECT_EQ(stsd->dataSize, stsd->payloadSize);
    EXPECT_EQ(stsd->data.size(), stsd->payloadSize);
    EXPECT_TRUE(stsd->children.empty());
    // Media data is never copied.
    const sTAGNODE* mdat = movie->First(kListMdat);
    EXPECT_TRUE(mdat->data.empty());
    EXPECT_EQ(mdat->payloadOffset, 32u);
    EXPECT_EQ(mdat->payloadSize, 64u);
    EXPECT_EQ(mdat->sourcePayloadOffset, 32u);
    // One camera: fewer than three track headers.
    test::TempDir dir;
    test::WriteFile(dir / "one.mp4", test::Movie(test::OneCamera(), true, {}));
    EXPECT_EQ(MovieWidthFromTrackHeader((dir / "one.mp4").string(), family_), -1);
    EXPECT_EQ(TrackSampleBytes((dir / "one.mp4").string(), 1, family_).bytes, 0u);
    EXPECT_EQ(MovieFrameCount((dir / "one.mp4").string(), family_), 900);
}

TEST_F(ReaderTest, SmallBoxIsNeverSearchedForChildren) {
    // "free" of 12 bytes whose payload looks like a box type at +4 would be a container if it
    // were searched; 12 bytes or less stays a leaf.
    Bytes small = test::Box("free", {'m', 'o', 'o', 'v'});
    Bytes b = test::Ftyp();
    test::Append(b, small);
    test::Append(b, test::Moov(test::OneCamera()));
    auto movie = OpenBytes(b);
    ASSERT_TRUE(movie);
    const sTAGNODE& free = movie->root.children[1];
    EXPECT_EQ(free.Type(), "free");
    EXPECT_EQ(free.leaf, 1);
    EXPECT_EQ(free.data, (Bytes{'m', 'o', 'o', 'v'}));
}

// A table inside trak/mdia/minf/stbl.
Bytes InTrack(const Bytes& table) {
    return test::Box("trak", test::Box("mdia", test::Box("minf", test::Box("stbl", table))));
}

TEST_F(ReaderTest, FrameRateAveragesEveryEntry) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        float expected;
    };
    const Case cases[] = {
        {{{900, 33333}}, 1000000.0f / 33333},
        {{{450, 33333}, {450, 33367}}, 1000000.0f / 33350},
        {{{1, 66666}}, 1000000.0f / 66666},
        {{{0, 33333}}, -1.0f},   // no samples: no rate rather than a division by zero
        {{{10, 0}}, -1.0f},      // zero durations
    };
    for (const Case& c : cases) {
        Bytes p;
        test::PutZeros(p, 4);
        test::PutBE32(p, static_cast<uint32_t>(c.entries.size()));
        for (auto [n, d] : c.entries) {
            test::PutBE32(p, n);
            test::PutBE32(p, d);
        }
        // Sample tables live in a track's "stbl"; the media data holds a byte per sample.
        Bytes moov = test::Box("moov", test::Boxes({test::Mvhd(1000), InTrack(test::Box("stts", p))}));
        auto movie = OpenBytes(test::Boxes({test::Ftyp(), test::Box("mdat", Bytes(1000, 0)), moov}));
        ASSERT_TRUE(movie);
        EXPECT_FLOAT_EQ(MovieFrameRate(*movie), c.expected);
    }
    auto bare = OpenBytes(test::Boxes({test::Ftyp(), test::Box("moov", test::Mvhd(1))}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(MovieFrameRate(*bare), -1.0f);
    EXPECT_EQ(MovieVideoSize(*bare), -1);
    EXPECT_EQ(MovieSampleCount(*bare), -1);
}

TEST_F(ReaderTest, ConstantSampleSizeCountsEverySample) {
    Bytes p;
    test::PutZeros(p, 4);
    test::PutBE32(p, 512);  // every sample 512 bytes, no table
    test::PutBE32(p, 100);
    Bytes moov = test::Box("moov", test::Boxes({test::Mvhd(1), InTrack(test::Box("stsz", p))}));
    auto movie = OpenBytes(test::Boxes({test::Ftyp(), test::Box("mdat", Bytes(51200, 0)), moov}));
    ASSERT_TRUE(movie);
    // The same table in a file too small for its samples is refused, and so is a table outside
    // a track.
    EXPECT_FALSE(OpenBytes(test::Boxes({test::Ftyp(), test::Box("mdat", Bytes(40000, 0)), moov})));
    EXPECT_FALSE(OpenBytes(test::Boxes(
        {test::Ftyp(), test::Box("mdat", Bytes(51200, 0)),
         test::Box("moov", test::Boxes({test::Mvhd(1), test::Box("stsz", p)}))})));
    TrackBytes t = TrackSampleBytes(*movie, 0);
    EXPECT_EQ(t.sampleCount, 100u);
    EXPECT_EQ(t.bytes, 51200u);
}

TEST_F(ReaderTest, KV20TelemetryBoxTakesTheRestOfTheFile) {
    Bytes block = test::Block(test::HeaderKV20(), 5, test::Records(true, 5));
    Bytes file = test::Movie(test::OneCamera(), true, block);
    auto movie = OpenBytes(file);
    ASSERT_TRUE(movie);
    const sTAGNODE* gps0 = movie->First(kListGps0);
    ASSERT_TRUE(gps0);
    const uint64_t boxStart = file.size() - block.size() - 8;
    EXPECT_EQ(gps0->payloadOffset, boxStart + 8);
    EXPECT_EQ(gps0->payloadSize, file.size() - boxStart - 8);
    EXPECT_EQ(gps0->recordCount, 5u);
    EXPECT_EQ(gps0->telemetryBytes, 5u * 79);
    EXPECT_EQ(gps0->telemetryPayloadSize, 5u * 79 + 40);
    EXPECT_TRUE(gps0->data.empty());
    // The walk read its last header 8 bytes before the end ("OEND" is no box) and stopped there.
    EXPECT_EQ(movie->root.leaf, 1);
    EXPECT_EQ(movie->root.children.size(), 4u);

    // A count larger than the block holds is cut to the records that are there.
    Bytes lying = test::Block(test::HeaderKV20(), 900, test::Records(true, 5));
    auto cut = OpenBytes(test::Movie(test::OneCamera(), true, lying));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->First(kListGps0)->recordCount, 5u);
}

TEST_F(ReaderTest, KV21BlockAfterMoovEndsTheWalk) {
    family_ = Family::KV21;
    Bytes block = test::Block(test::HeaderKV21(), 4, test::Records(false, 4));
    Bytes file = test::Movie(test::TwoCameras(), false, block);
    auto movie = OpenBytes(file);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->root.children.size(), 3u);
    EXPECT_EQ(movie->root.leaf, 1);  // "CSODAT": "AT.." is no known type
    ASSERT_TRUE(movie->kv21BlockFound);
    EXPECT_EQ(movie->kv21RecordCount, 4u);
    EXPECT_EQ(movie->kv21Records.size(), 4u * 91);
    EXPECT_EQ(0, std::memcmp(movie->kv21Header.data(), "CSODATV20304", 12));
    EXPECT_EQ(0, std::memcmp(movie->fileTail.data(), "CSOEND", 6));
    EXPECT_TRUE(std::equal(movie->kv21Records.begin(), movie->kv21Records.end(),
                           file.end() - 6 - 4 * 91));

    // The same movie ending in a block of 1000 slots of which 7 are used.
    std::vector<Bytes> slots = test::Records(false, 7);
    slots.resize(1000, Bytes(91, ' '));
    Bytes fixed = test::Block(test::HeaderKV21(), 7, slots);
    ASSERT_EQ(fixed.size(), 91049u);
    auto fixedMovie = OpenBytes(test::Movie(test::TwoCameras(), false, fixed));
    ASSERT_TRUE(fixedMovie);
    EXPECT_EQ(fixedMovie->kv21RecordCount, 7u);

    // A count beyond the records present is cut; no block at all is a movie without telemetry.
    auto cut = OpenBytes(test::Movie(test::TwoCameras(), false,
                                     test::Block(test::HeaderKV21(), 60000, test::Records(false, 2))));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kv21RecordCount, 2u);
    auto none = OpenBytes(test::Movie(test::TwoCameras(), false, {}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->kv21BlockFound);
    EXPECT_EQ(none->kv21RecordCount, 0u);
}

// Every malformed layout fails OpenMovie without reading outside the file (the sanitizer build
// runs this too).
TEST_F(ReaderTest, MalformedLayoutsFailCleanly) {
    const Bytes good = test::Movie(test::TwoCameras(), true,
                                   test::Block(test::HeaderKV20(), 3, test::Records(true, 3)));
    ASSERT_TRUE(OpenBytes(good));
    const size_t moovAt = 24 + 8 + 64;

    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        test::SetBE32(b, at, value);
        return b;
    };
    // Offset of the first box of a type inside the moov (its size field).
    auto find = [&](std::string_view type) {
        for (size_t i = moovAt; i + 8 <= good.size(); ++i)
            if (std::memcmp(good.data() + i + 4, type.data(), 4) == 0) return i;
        return size_t{0};
    };
    const size_t stts = find("stts"), stsz = find("stsz"), stsc = find("stsc"), stco = find("stco"),
                 stss = find("stss"), stsd = find("stsd"), trak = find("trak");

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"empty file", {}},
        {"ftyp only", test::Ftyp()},
        {"no mvhd", test::Boxes({test::Ftyp(), test::Box("moov", test::Box("free", Bytes(20, 0)))})},
        {"size 0", patched(moovAt, 0)},
        {"size 1 (64-bit form)", patched(moovAt, 1)},
        {"size below 8", patched(moovAt, 7)},
        {"box past the end of the file", patched(moovAt, 0x7FFFFFFF)},
        {"child overruns its parent", patched(trak, 0x00100000)},
        {"stts count", patched(stts + 12, 0xFFFFFFFF)},
        {"stsz count", patched(stsz + 16, 0x40000000)},
        {"stsc count", patched(stsc + 12, 1000)},
        {"stco count", patched(stco + 12, 0x10000000)},
        {"stss count", patched(stss + 12, 2)},
        {"stsd count", patched(stsd + 12, 5)},
        {"stsd entry size", patched(stsd + 16, 0xFFFF)},
        // Counts that fit their tables but not the track or the file's bytes.
        {"stsz constant size x count beyond the file", [&] {
             Bytes b = patched(stsz + 12, 1);
             test::SetBE32(b, stsz + 16, 0xFFFFFFFF);
             return b;
         }()},
        {"stsz sample larger than the file", patched(stsz + 20, 0x7FFFFFFF)},
        {"stts times more samples than stsz has", patched(stts + 16, 901)},
        {"stsc more samples per chunk than the track has", patched(stsc + 20, 901)},
        {"stsc first chunk beyond the chunks", patched(stsc + 16, 2)},
        {"stco chunk past the end of the file", patched(stco + 16, 0xFFFFFF00)},
        {"stss key frame beyond the samples", patched(stss + 16, 901)},
        {"stss key frame 0", patched(stss + 16, 0)},
    };
    for (size_t cut : {size_t{7}, size_t{30}, moovAt + 4, moovAt + 200, good.size() - 500}) {
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    }
    {
        // A short "tkhd" (width and durations would be read past its payload).
        Bytes moov = test::Box("moov", test::Boxes({test::Mvhd(1), test::Box("tkhd", Bytes(40, 0))}));
        cases.push_back({"short tkhd", test::Boxes({test::Ftyp(), moov})});
        Bytes shortMvhd = test::Box("moov", test::Box("mvhd", Bytes(18, 0)));
        cases.push_back({"short mvhd", test::Boxes({test::Ftyp(), shortMvhd})});
    }
    {
        // 40 nested containers.
        Bytes inner = test::Mvhd(1);
        for (int i = 0; i < 40; ++i) inner = test::Box("moov", inner);
        cases.push_back({"deep nesting", test::Boxes({test::Ftyp(), inner})});
    }
    {
        // KV20 "gps0" whose block is cut before its record count.
        Bytes b = test::Boxes({test::Ftyp(), test::Moov(test::OneCamera())});
        test::Append(b, test::Box("gps0", {'C', 'S', 'O', 'D', 'A', 'T', 'V', '1'}));
        cases.push_back({"telemetry block cut short", b});
        // "gps0" without "CSODAT" in a file too small for the fixed block.
        Bytes c = test::Boxes({test::Ftyp(), test::Moov(test::OneCamera())});
        test::Append(c, test::Box("gps0", Bytes(100, 'x')));
        cases.push_back({"no fixed block", c});
    }
    for (const Case& c : cases) EXPECT_FALSE(OpenBytes(c.bytes)) << c.what;

    family_ = Family::KV21;
    Bytes kv21 = test::Movie(test::OneCamera(), false,
                             test::Block(test::HeaderKV21(), 3, test::Records(false, 3)));
    ASSERT_TRUE(OpenBytes(kv21));
    // A block cut short: the records that are there are read, never more.
    const std::pair<size_t, unsigned> cuts[] = {{1, 3}, {91, 2}, {3 * 91 + 10, 0}};
    for (auto [drop, records] : cuts) {
        auto movie = OpenBytes(Bytes(kv21.begin(), kv21.end() - static_cast<long>(drop)));
        ASSERT_TRUE(movie) << drop;
        EXPECT_EQ(movie->kv21RecordCount, records) << drop;
        EXPECT_EQ(movie->kv21BlockFound, records > 0) << drop;
        EXPECT_EQ(movie->kv21Records.size(), records * 91u) << drop;
    }
}

// The file size is 64-bit: boxes beyond 4 GiB are found and measured exactly. The file is
// sparse, so it takes no space.
TEST_F(ReaderTest, FilesOf4GiBAndMoreAreMeasuredExactly) {
    test::TempDir dir;
    const auto path = (dir / "big.mp4").string();
    Bytes head = test::Ftyp();
    const uint32_t mdatSize = 0xFFFFFF00u;
    test::PutBE32(head, mdatSize);
    test::PutText(head, "mdat");
    Bytes second;
    test::PutBE32(second, mdatSize);
    test::PutText(second, "mdat");
    Bytes tail = test::Moov(test::OneCamera());
    test::Append(tail, test::Box("gps0", test::Block(test::HeaderKV20(), 2, test::Records(true, 2))));

    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const uint64_t secondAt = 24 + uint64_t{mdatSize};
    const uint64_t tailAt = secondAt + mdatSize;
    bool written = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                   ::pwrite(fd, second.data(), second.size(), static_cast<off_t>(secondAt)) == 8 &&
                   ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tailAt)) ==
                       static_cast<ssize_t>(tail.size());
    ::close(fd);
    if (!written) GTEST_SKIP() << "the temporary folder cannot hold a sparse 8 GiB file";

    MoviePtr movie = OpenMovie(path, family_);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->fileSize, tailAt + tail.size());
    EXPECT_EQ(movie->List(kListMdat).size(), 2u);
    EXPECT_EQ(movie->List(kListMdat)[1]->payloadOffset, secondAt + 8);
    EXPECT_EQ(MovieSampleCount(*movie), 900);
    EXPECT_EQ(movie->First(kListGps0)->recordCount, 2u);
}

}  // namespace
}  // namespace quillar
