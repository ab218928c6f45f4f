// The outline a scan reads of each movie against the box tree: on every movie of the sample
// cards it answers what the tree answers from the same reads, and on damaged copies it never
// takes a movie the tree refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/TempDir.h"
#include "mp4/BlockReadSource.h"
#include "mp4/ByteOrder.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

namespace mk = mkcard;

// Maps the card writer's family onto the reader's family.
Family FamilyOf(mk::Family f) { return f == mk::Family::KV20 ? Family::KV20 : Family::KV21; }

// The outline's numbers equal the tree's (the tree opened from its own copy of the bytes).
void ExpectSameAsTree(const MovieOutline& o, const ByteSource& file, const sMP4MOVIE& movie) {
    // The outline is compared with the tree's answers on track indices 0 and 1 only.
    EXPECT_EQ(o.sampleTables, movie.List(kListStsz).size());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(o.tables[static_cast<size_t>(k)].bytes, TrackSampleBytes(movie, k).bytes) << k;
        EXPECT_EQ(o.tables[static_cast<size_t>(k)].sampleCount, TrackSampleBytes(movie, k).sampleCount) << k;
    }
    EXPECT_EQ(o.sampleCount, MovieSampleCount(movie));
    EXPECT_EQ(o.frameRate, MovieFrameRate(movie));
    // Both times start zeroed, so the byte comparison below also covers any field a failed call
    // leaves untouched.
    SystemTime fromOutline{}, fromTree{};
    EXPECT_EQ(RecordingStartTime(file, movie.family, o, fromOutline), RecordingStartTime(movie, fromTree));
    EXPECT_EQ(std::memcmp(&fromOutline, &fromTree, sizeof(SystemTime)), 0);
}

TEST(MovieOutline, AnswersAsTheTreeOnEveryCardMovieFromTheSameReads) {
    for (mk::Family f : {mk::Family::KV20, mk::Family::KV21}) {
        const Family family = FamilyOf(f);
        test::TempDir dir("quillar-outline");
        mk::CardOptions options;
        options.family = f;
        options.seed = 11;
        const mk::CardManifest card = mk::WriteCard(options, dir / "card");
        int outlined = 0;
        for (const mk::MovieInfo& info : card.movies) {
            SCOPED_TRACE(info.fileName);
            HeaderSizeHint outlineHint, treeHint;
            // Two separate sources, so that the read counts and byte counts of the outline and of
            // the tree are tallied apart.
            auto forOutline = BlockReadSource::Open(info.path.string());
            auto forTree = BlockReadSource::Open(info.path.string());
            ASSERT_TRUE(forOutline && forTree);
            MovieOutline o;
            const bool took = OutlineMovie(*forOutline, family, o, &outlineHint);
            // The pointer is taken before forTree is handed to OpenMovie, so that the tree's reads
            // can still be counted afterwards.
            const BlockReadSource* treeReads = forTree.get();
            MoviePtr movie = OpenMovie(std::move(forTree), family, nullptr, &treeHint);
            ASSERT_TRUE(movie);
            // Every movie the recorder writes takes the outline's way.
            ASSERT_TRUE(took);
            ++outlined;
            ExpectSameAsTree(o, *forOutline, *movie);
            // The outline must cost exactly the same reads, bytes and size hint as opening the
            // tree.
            EXPECT_EQ(forOutline->ReadCalls(), treeReads->ReadCalls());
            EXPECT_EQ(forOutline->BytesRead(), treeReads->BytesRead());
            EXPECT_EQ(outlineHint.bytes.load(), treeHint.bytes.load());
        }
        // Each card must give more than 10 outlined movies, or the loop proves little.
        EXPECT_GT(outlined, 10);
    }
}

// A small deterministic generator for the damage.
struct Lcg {
    uint64_t state;
    uint32_t Next() {
        // A 64-bit linear congruential step, so each seed gives the same damage on every run.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 31 bits of the state.
        return static_cast<uint32_t>(state >> 33);
    }
};

TEST(MovieOutline, NeverTakesAMovieTheTreeRefuses) {
    for (mk::Family f : {mk::Family::KV20, mk::Family::KV21}) {
        const Family family = FamilyOf(f);
        SCOPED_TRACE(f == mk::Family::KV20 ? "kv20" : "kv21");
        test::TempDir dir("quillar-outline-damage");
        mk::MovieSpec fixture;
        fixture.family = f;
        fixture.width = fixture.height = 64;
        fixture.frames = 24;
        // Four samples per chunk give the sample-to-chunk table more than one chunk to describe.
        fixture.samplesPerChunk = 4;
        const auto path = dir / "movie.MP4";
        mk::WriteMovie(fixture, path);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), {});
        // The header box follows the media data; the damage falls from there to the end, with a
        // little at the head.
        size_t headerBox = 0;
        // Finds the top-level "moov" by box sizes. A size below 8 ends the search rather than
        // looping forever on a size of 0.
        for (size_t at = 0; at + 8 <= original.size();) {
            const uint64_t size = LoadBE32(original.data() + at);
            if (std::memcmp(original.data() + at + 4, "moov", 4) == 0) { headerBox = at; break; }
            if (size < 8) break;
            at += size;
        }
        // The header box must not be at offset 0, since a file type box comes before it.
        ASSERT_GT(headerBox, 0u);

        // Each family draws its own damage sequence.
        Lcg random{uint64_t{7} + static_cast<uint64_t>(f)};
        int bothOpen = 0, bothRefuse = 0, leftToTree = 0;
        for (int round = 0; round < 4000; ++round) {
            std::vector<uint8_t> bytes = original;
            // Every 40th round (39, 79, …), 100 of the 4000, cuts the file somewhere from the
            // start of "moov" to one byte before the end.
            if (round % 40 == 39) {
                bytes.resize(headerBox + random.Next() % (bytes.size() - headerBox));
            } else {
                const int changes = 1 + static_cast<int>(random.Next() % 3);
                for (int c = 0; c < changes; ++c) {
                    // One change in eight falls in the first 64 bytes. The rest fall from "moov"
                    // to the end.
                    const size_t at = random.Next() % 8 == 0
                                          ? random.Next() % 64
                                          : headerBox + random.Next() % (bytes.size() - headerBox);
                    const uint32_t how = random.Next() % 4;
                    // Each change sets the byte to 0, to 0xFF, to one more (wrapping 0xFF to 0),
                    // or to a random value.
                    bytes[at] = how == 0   ? 0
                                : how == 1 ? 0xFF
                                : how == 2 ? static_cast<uint8_t>(bytes[at] + 1)
                                           : static_cast<uint8_t>(random.Next());
                }
            }
            MemorySource source(bytes, "damaged");
            MovieOutline o;
            const bool took = OutlineMovie(source, family, o);
            MoviePtr movie = OpenMovie(std::make_unique<MemorySource>(std::move(bytes), "damaged"), family);
            SCOPED_TRACE("round " + std::to_string(round));
            // Only an outline that takes a movie the tree refuses fails the test. When the outline
            // takes one, its answers must also match the tree's.
            if (took) {
                ASSERT_TRUE(movie) << "the outline took a movie the tree refuses";
                ExpectSameAsTree(o, source, *movie);
                ++bothOpen;
            } else if (movie) {
                // Declining a movie the tree opens is allowed; those rounds are only counted.
                ++leftToTree;
            } else {
                ++bothRefuse;
            }
        }
        // The damage reaches both ways out.
        EXPECT_GT(bothOpen, 100);
        // Both outcomes must occur often enough that the damage is shown to reach each way.
        EXPECT_GT(bothRefuse, 100);
        std::printf("damaged copies: %d open both ways, %d refused both ways, %d left to the tree\n",
                    bothOpen, bothRefuse, leftToTree);
    }
}

}  // namespace
}  // namespace quillar
