// The reader and the telemetry decoder on real recorder cards written by mkcard: every query
// answers what the writer put into each movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/TempDir.h"
#include "mp4/BlockReadSource.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"

namespace quillar {
namespace {

namespace mk = mkcard;

// The expected local time of a record: its clock reading plus its correction (the tests run in
// UTC, so this is plain calendar arithmetic).
SystemTime Expected(const mk::ClockTime& c, int correction) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second + (correction > 0 ? correction : 0);
    std::time_t s = timegm(&t);
    std::tm u{};
    gmtime_r(&s, &u);
    return SystemTime{static_cast<uint16_t>(u.tm_year + 1900), static_cast<uint16_t>(u.tm_mon + 1),
                      static_cast<uint16_t>(u.tm_wday), static_cast<uint16_t>(u.tm_mday),
                      static_cast<uint16_t>(u.tm_hour), static_cast<uint16_t>(u.tm_min),
                      static_cast<uint16_t>(u.tm_sec), 0};
}

int ExpectedEvent(const mk::TelemetryRecord& r, bool kv20) {
    if (kv20) return r.manualMark ? kEventManual : r.parkingMark ? kEventParking : -1;
    if (r.emergencyStop) return kEventEmergencyStop;
    if (r.manualMark) return kEventManual;
    if (r.parkingMark) return kEventParking;
    switch (r.driveSupport) {
        case 'A': return kEventSuddenAcceleration;
        case 'B': return kEventSuddenBraking;
        case 'H': return kEventSharpSteering;
        default: return -1;
    }
}

int ExpectedAxis(char axis) { return axis == 'Z' ? 1 : axis == 'X' ? 2 : axis == 'Y' ? 3 : 0; }

class CardTest : public ::testing::TestWithParam<mk::Family> {
protected:
    void SetUp() override {
        oldZone_ = std::getenv("TZ") ? std::getenv("TZ") : "";
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (oldZone_.empty()) unsetenv("TZ");
        else setenv("TZ", oldZone_.c_str(), 1);
        tzset();
    }
    std::string oldZone_;
};

TEST_P(CardTest, EveryMovieAnswersWhatTheWriterPutIn) {
    const mk::Family family = GetParam();
    const bool kv20 = family == mk::Family::KV20;
    test::TempDir dir("quillar-mp4card");
    mk::CardOptions options;
    options.family = family;
    options.profile = mk::Profile::Small;
    options.seed = 7;
    const mk::CardManifest card = mk::WriteCard(options, dir / "card");
    ASSERT_FALSE(card.movies.empty());

    int withTelemetry = 0, combined = 0;
    for (const mk::MovieInfo& info : card.movies) {
        SCOPED_TRACE(info.fileName + " (" + info.role + ")");
        const std::string path = info.path.string();
        const mk::TelemetryBlockInfo& block = info.telemetry;
        EXPECT_EQ(IsRecorderMovie(path, family), block.form != mk::TelemetryForm::None && block.endMarker);

        MoviePtr movie = OpenMovie(path, family);
        ASSERT_TRUE(movie);
        ASSERT_FALSE(info.video.empty());
        const mk::VideoTrackInfo& v = info.video[0];
        EXPECT_EQ(movie->fileSize, info.fileSize);
        EXPECT_EQ(MovieSampleCount(*movie), v.frameCount);
        EXPECT_EQ(MovieFrameCount(path, family), info.trackCount >= 2 ? v.frameCount : 0);
        EXPECT_NEAR(MovieFrameRate(*movie), 1e6 / v.sttsDelta, 1e-3);
        EXPECT_EQ(MovieVideoSize(*movie), int64_t{v.width} | (int64_t{v.height} << 32));
        EXPECT_EQ(MovieWidthFromTrackHeader(path, family), info.trackCount >= 3 ? v.width : -1);
        EXPECT_EQ(movie->List(kListTkhd).size(), static_cast<size_t>(info.trackCount));

        const sTAGNODE* mdat = movie->First(kListMdat);
        ASSERT_TRUE(mdat);
        EXPECT_EQ(mdat->payloadOffset, info.mdatPayloadOffset);
        EXPECT_EQ(mdat->payloadSize, info.mdatPayloadSize);
        EXPECT_EQ(TrackSampleBytes(*movie, 0).sampleCount, static_cast<uint32_t>(v.frameCount));
        if (info.trackCount == 3) {
            // Every sample lies in "mdat": the three tables add up to its payload.
            ++combined;
            EXPECT_EQ(TrackSampleBytes(*movie, 1).sampleCount, static_cast<uint32_t>(info.video[1].frameCount));
            EXPECT_EQ(TrackSampleBytes(*movie, 0).bytes + TrackSampleBytes(*movie, 1).bytes +
                          TrackSampleBytes(*movie, 2).bytes,
                      info.mdatPayloadSize);
        } else {
            EXPECT_LT(TrackSampleBytes(*movie, 0).bytes, info.mdatPayloadSize);
        }

        sSENSORSET set;
        ASSERT_TRUE(ParseTelemetry(set, *movie));
        if (block.form == mk::TelemetryForm::None) {
            EXPECT_TRUE(set.points.empty());
            continue;
        }
        ++withTelemetry;
        // The block is where the writer put it.
        std::optional<TelemetryBlock> found =
            kv20 ? FindTelemetryBlock(*movie) : FindTrailingBlock(*movie->file, movie->root);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->offset, block.offset);
        EXPECT_EQ(found->recordCount, static_cast<uint32_t>(block.recordCount));
        if (!kv20) {
            EXPECT_EQ(movie->kv21RecordCount, block.recordCount);
        }
        EXPECT_EQ(std::string(set.header.version4, 4) + std::string(set.header.version2, 2), block.version);

        ASSERT_EQ(set.points.size(), info.records.size());
        ASSERT_EQ(set.samples.size(), info.records.size());
        for (size_t k = 0; k < info.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            const mk::TelemetryRecord& r = info.records[k];
            const sGPSPOINT& p = set.points[k];
            const sGSAMPLE& s = set.samples[k];
            EXPECT_EQ(p.valid, r.fix ? 1 : 0);
            EXPECT_NEAR(p.latitude, r.latitude, 1e-7);
            EXPECT_NEAR(p.longitude, r.longitude, 1e-7);
            EXPECT_DOUBLE_EQ(p.speed, r.speedKmh);
            EXPECT_EQ(p.time, Expected(r.clock, r.correction));
            EXPECT_NEAR(s.y, r.accel[0] / 1000.0, 1e-6);
            EXPECT_NEAR(s.x, r.accel[1] / 1000.0, 1e-6);
            EXPECT_NEAR(s.z, r.accel[2] / 1000.0, 1e-6);
            EXPECT_EQ(s.eventCode, ExpectedEvent(r, kv20));
            EXPECT_EQ(s.impactAxis, ExpectedAxis(r.impactAxis));
            EXPECT_EQ(s.soundCode, static_cast<uint8_t>(r.soundChar));
            if (kv20) {
                EXPECT_EQ(s.overSpeedCode, -1);
            } else {
                EXPECT_EQ(s.overSpeedCode, r.overSpeed ? 8 : 0);
                EXPECT_EQ(s.voltage, r.voltage);
                EXPECT_EQ(p.warning[0], r.warningHigh);
                EXPECT_EQ(p.warning[1], r.warningLow);
            }
        }
        if (!info.records.empty()) {
            SystemTime start;
            ASSERT_TRUE(RecordingStartTime(*movie, start));
            EXPECT_EQ(start, Expected(info.records[0].clock, info.records[0].correction));
        }
        // Samples spread evenly over the frames.
        BuildFrameMap(set, v.frameCount);
        ASSERT_EQ(set.frameMap.size(), static_cast<size_t>(v.frameCount));
        const int64_t g = static_cast<int64_t>(set.samples.size());
        if (g > 0) {
            EXPECT_EQ(set.samples.back().frameIndex, v.frameCount * (g - 1) / g);
            EXPECT_EQ(set.frameMap.front(), &set.samples.front());
        }
    }
    EXPECT_GT(withTelemetry, 5);
    if (kv20) {
        EXPECT_GT(combined, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, CardTest, ::testing::Values(mk::Family::KV20, mk::Family::KV21),
                         [](const auto& info) { return std::string(mk::FamilyName(info.param)); });

TEST(CardMovies, OpeningReadsTheHeadAndWhatFollowsTheMediaDataInTwoReads) {
    // Real-size media data (grain) with the header box and telemetry behind it, as the recorder
    // writes them: a parse reads the first page and, in one piece, the rest of the file after
    // the media data; nothing in between. The KV21 reader also looks where a fixed-size block
    // at the end would start, one page more; a block of fixed slots, too long to come with the
    // header box (what follows the media data is first read 32 KiB far), takes one more read.
    test::TempDir dir("quillar-reads");
    const struct {
        mk::Family family;
        mk::TelemetryForm form;
        uint64_t reads;
    } cases[] = {{mk::Family::KV20, mk::TelemetryForm::Records, 2},
                 {mk::Family::KV21, mk::TelemetryForm::Records, 3},
                 {mk::Family::KV21, mk::TelemetryForm::FixedSlots, 3}};
    for (const auto& c : cases) {
        mk::MovieSpec spec;
        spec.family = c.family;
        spec.telemetry = c.form;
        spec.grain = 40;
        const auto path = dir / "movie.MP4";
        mk::WriteMovie(spec, path);
        auto source = BlockReadSource::Open(path.string());
        ASSERT_TRUE(source);
        const BlockReadSource* reads = source.get();
        const uint64_t size = source->Size();
        MoviePtr movie = OpenMovie(std::move(source), c.family == mk::Family::KV20 ? Family::KV20 : Family::KV21);
        ASSERT_TRUE(movie);
        const sTAGNODE* mdat = movie->First(kListMdat);
        ASSERT_TRUE(mdat);
        const uint64_t after = mdat->payloadOffset + mdat->payloadSize;
        ASSERT_GT(after - mdat->payloadOffset, 8 * BlockReadSource::kPageSize) << "media data too small";
        const uint64_t page = BlockReadSource::kPageSize;
        EXPECT_EQ(reads->ReadCalls(), c.reads) << int(c.family) << " " << int(c.form);
        EXPECT_LE(reads->BytesRead(), page + (size - after) + page * (c.reads - 1))
            << int(c.family) << " " << int(c.form);
    }
}

TEST(CardMovies, TheHeaderBoxOfOneMovieSizesTheFirstReadOfTheNext) {
    // A minute of recording: the header box and the telemetry behind the media data are too
    // long for one read of the first window. Once a movie has shown its header box, the next is
    // read that far and a little more: fewer bytes, as many reads. A hint that is too small
    // costs a read, never the movie.
    test::TempDir dir("quillar-hint");
    mk::MovieSpec fixture;
    fixture.width = fixture.height = 64;
    fixture.frames = 1800;
    const auto path = dir / "movie.MP4";
    mk::WriteMovie(fixture, path);
    struct Opened {
        MoviePtr movie;
        uint64_t reads = 0, bytes = 0;
    };
    auto open = [&](HeaderSizeHint* hint) {
        Opened o;
        auto source = BlockReadSource::Open(path.string());
        if (!source) return o;
        const BlockReadSource* counts = source.get();
        o.movie = OpenMovie(std::move(source), Family::KV20, nullptr, hint);
        o.reads = counts->ReadCalls();
        o.bytes = counts->BytesRead();
        return o;
    };
    HeaderSizeHint hint;
    const Opened first = open(&hint);
    ASSERT_TRUE(first.movie);
    const auto& top = first.movie->root.children;
    ASSERT_GE(top.size(), 3u);
    ASSERT_TRUE(top[1].IsType("mdat"));
    EXPECT_EQ(hint.bytes.load(), top[2].payloadSize + 8) << "the box after the media data";
    const uint64_t after = top[1].payloadOffset + top[1].payloadSize;
    ASSERT_GT(first.movie->fileSize - after, hint.bytes.load() + 2 * 1024 + BlockReadSource::kTailSpan)
        << "too little after the media data for the window to matter";

    const Opened second = open(&hint);
    ASSERT_TRUE(second.movie);
    EXPECT_EQ(second.reads, first.reads);
    EXPECT_LT(second.bytes, first.bytes);
    EXPECT_EQ(MovieSampleCount(*second.movie), MovieSampleCount(*first.movie));

    HeaderSizeHint small;
    small.bytes = 100;
    const Opened third = open(&small);
    ASSERT_TRUE(third.movie);
    EXPECT_EQ(third.reads, first.reads + 1);
    EXPECT_EQ(MovieSampleCount(*third.movie), MovieSampleCount(*first.movie));
    EXPECT_EQ(small.bytes.load(), hint.bytes.load()) << "learnt again";
}

}  // namespace
}  // namespace quillar
