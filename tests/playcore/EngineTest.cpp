// The movie engine and the camera pair on real mkcard movies: the open with its frame-rate
// probe, frame numbers in ticks of the integer-millisecond interval, rate codes and sound,
// display state kept across files, picture placement, and the pair's two-file and combined
// modes, read back through the frame marks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "common/TempDir.h"
#include "playcore/CCameraPair.h"
#include "playcore/CMovieEngine.h"
#include "playcore/PlayerEvents.h"
#include "playcore/media/TestAudioOutputs.h"
#include "tests/playcore/PlaybackHelpers.h"

namespace quillar {
namespace {

using namespace std::chrono_literals;
using test::ExpectedMark;
using test::FakePresenter;
using test::MarkSink;

struct EngineMovies {
    test::TempDir dir{"engine"};
    std::filesystem::path normal, short15, short30, fast, longFront, shortRear, combined;
    EngineMovies() {
        mkcard::MovieSpec s;
        s.family = mkcard::Family::KV21;
        s.frames = 90;  // 3 s
        normal = dir / "normal_F.MP4";
        mkcard::WriteMovie(s, normal);
        s.frames = 27;  // 1.8 s at 15 fps
        s.frameDeltaUs = 66666;
        short15 = dir / "short15_F.MP4";
        mkcard::WriteMovie(s, short15);
        s.frames = 54;  // 1.8 s at 30 fps
        s.frameDeltaUs = 33333;
        short30 = dir / "short30_F.MP4";
        mkcard::WriteMovie(s, short30);
        s.frameDeltaUs = 33333;
        // The normal movie with its picture table rewritten to 500 µs per frame: an interval
        // under a millisecond, 0 in whole milliseconds.
        fast = dir / "fast_F.MP4";
        {
            std::ifstream in(normal, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            const std::size_t at = bytes.find("stts");
            const std::size_t entries = std::size_t(std::uint8_t(bytes[at + 11]));  // < 256
            for (std::size_t e = 0; e < entries; ++e) {
                const std::size_t delta = at + 16 + e * 8;
                bytes[delta] = 0;
                bytes[delta + 1] = 0;
                bytes[delta + 2] = char(500 >> 8);
                bytes[delta + 3] = char(500 & 0xFF);
            }
            std::ofstream(fast, std::ios::binary) << bytes;
        }
        s.frames = 240;  // 8 s
        longFront = dir / "long_F.MP4";
        mkcard::WriteMovie(s, longFront);
        s.camera = mkcard::Camera::Rear;
        s.width = 320;
        s.height = 180;
        s.frames = 120;  // 4 s
        shortRear = dir / "short_R.MP4";
        mkcard::WriteMovie(s, shortRear);
        s.family = mkcard::Family::KV20;
        s.camera = mkcard::Camera::Combined;
        s.width = s.height = 320;
        s.frames = 90;
        combined = dir / "combined.MP4";
        mkcard::WriteMovie(s, combined);
    }
};

EngineMovies& Movies() {
    static EngineMovies m;
    return m;
}

// One engine with mark-reading sinks and fake presenters on both surfaces.
struct Rig {
    PlayerEventQueue events;
    MarkSink front, rear{false};
    FakePresenter presenter0, presenter1;
    media::RealtimeAudioOutput* audio = nullptr;
    CMovieEngine engine;
    // frontFisheye: surface 0 shows a square fisheye picture (else a flat rear picture).
    explicit Rig(int index = 0, bool frontFisheye = true)
        : front(frontFisheye), engine(index, &events, [this] {
              auto o = std::make_unique<media::RealtimeAudioOutput>();
              audio = o.get();
              return o;
          }) {
        engine.SetVideoWindows({&front, &presenter0}, {&rear, &presenter1});
        engine.SetFamily(Family::KV21);  // the telemetry tests use KV21 movies
    }
    bool WaitReady() { return events.WaitFor(kMsgPlayerReady, 10s).has_value(); }
};

TEST(MovieEngine, OpenProbesTheSampleTables) {
    EngineMovies& m = Movies();
    const FrameProbe p = ProbeFrameRate(m.normal.string());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.tracks, 1);
    EXPECT_EQ(p.intervalMs[0], 33.0f);
    EXPECT_NEAR(p.durationS[0], 3.0f, 0.001f);

    struct Case {
        const char* what;
        std::filesystem::path file;
        int result;
    };
    test::TempDir junk("junk");
    { std::ofstream(junk / "text.MP4") << "this is not a movie, only some text"; }
    const Case cases[] = {
        {"3 s at 30 fps", m.normal, 1},
        {"1.8 s at 15 fps opens (a short 15-fps clip)", m.short15, 1},
        {"1.8 s at 30 fps is unsupported", m.short30, 2},
        {"an interval under 1 ms is refused, not divided by", m.fast, 0},
        {"no ftyp", junk / "text.MP4", 0},
        {"missing file", junk / "none.MP4", 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.engine.EngineOpen(0, c.file.string()), c.result) << c.what;
        EXPECT_EQ(rig.engine.PlayState(), c.result == 1 ? 1 : 0) << c.what;
        if (c.result == 1) {
            EXPECT_TRUE(rig.WaitReady()) << c.what;
        }
    }
}

TEST(MovieEngine, FrameNumbersSeeksRatesAndSound) {
    EngineMovies& m = Movies();
    Rig rig;
    // Before anything is open the session operations are refused.
    EXPECT_EQ(rig.engine.EnginePlay(), 0);
    EXPECT_EQ(rig.engine.SeekFrame(0, 10), 0);
    EXPECT_EQ(rig.engine.GetPositionFrame(0), -1);
    ASSERT_EQ(rig.engine.EngineOpen(0, m.normal.string()), 1);
    ASSERT_TRUE(rig.WaitReady());
    EXPECT_EQ(rig.engine.GetFrameInterval(0), 33.0f);
    EXPECT_EQ(rig.engine.GetDurationFrames(0), 90);  // 3 s / 33 ms, truncated
    EXPECT_NEAR(rig.engine.GetStreamFrameDuration(0), 1.0f / 30, 1e-4);
    int w = 0, h = 0;
    ASSERT_EQ(rig.engine.GetVideoSize(0, &w, &h), 1);
    EXPECT_EQ(w, 320);

    // Held seeks: frame f is at f × 33 ms; the picture is the one shown at that time.
    for (std::int64_t f : {60, 0, 30, 85, 89}) {
        ASSERT_EQ(rig.engine.SeekFrame(0, f), 1);
        EXPECT_EQ(rig.front.LastMark(), ExpectedMark(f * 330'000, 33333, 90)) << f;
        EXPECT_EQ(rig.engine.GetPositionFrame(0), f);
    }
    EXPECT_EQ(rig.front.LastMark(), 88) << "frame 89 in 33-ms ticks is picture 88";
    EXPECT_EQ(rig.engine.PlayState(), 1) << "a held seek does not change the play state";

    // Rates: -1 toggles x0.5 / x1; every rate but x1 is silent, x1 restores the volume.
    ASSERT_EQ(rig.engine.SetEngineVolume(30000), 1);
    EXPECT_NEAR(rig.audio->Volume(), 30000 / 65535.0, 1e-4);
    ASSERT_EQ(rig.engine.SetRateCode(-1), 1);
    EXPECT_EQ(rig.engine.RateCode(), -2);
    EXPECT_EQ(rig.engine.Player()->Rate(), 0.5f);
    EXPECT_EQ(rig.audio->Volume(), 0.0f);
    ASSERT_EQ(rig.engine.SetRateCode(-1), 1);
    EXPECT_EQ(rig.engine.RateCode(), 1);
    EXPECT_EQ(rig.engine.Player()->Rate(), 1.0f);
    EXPECT_NEAR(rig.audio->Volume(), 30000 / 65535.0, 1e-4);
    ASSERT_EQ(rig.engine.SetRateCode(4), 1);
    EXPECT_EQ(rig.engine.Player()->Rate(), 4.0f);
    EXPECT_EQ(rig.audio->Volume(), 0.0f);
    ASSERT_EQ(rig.engine.SetRateCode(7), 1);
    EXPECT_EQ(rig.engine.Player()->Rate(), 1.0f);

    // Play from frame 30 while playing: the clock reads on from there.
    ASSERT_EQ(rig.engine.SetRateCode(1), 1);
    ASSERT_EQ(rig.engine.EnginePlay(), 1);
    EXPECT_EQ(rig.engine.PlayState(), 2);
    ASSERT_EQ(rig.engine.SeekPlayingFrame(30), 1);
    std::this_thread::sleep_for(500ms);
    const std::int64_t at = rig.engine.GetPositionFrame(0);
    EXPECT_GE(at, 40);
    EXPECT_LE(at, 52);
    ASSERT_EQ(rig.engine.EnginePause(), 1);
    EXPECT_EQ(rig.engine.PlayState(), 3);
    ASSERT_EQ(rig.engine.EngineStop(), 1);
    EXPECT_EQ(rig.engine.PlayState(), 1);
    ASSERT_EQ(rig.engine.EngineClose(), 1);
    EXPECT_EQ(rig.engine.PlayState(), 0);
    EXPECT_EQ(rig.engine.GetPositionFrame(0), -1);
}

TEST(MovieEngine, DisplayStateAndPlacementPassThrough) {
    EngineMovies& m = Movies();
    Rig rig;
    ASSERT_EQ(rig.engine.EngineOpen(0, m.normal.string()), 1);
    ASSERT_TRUE(rig.WaitReady());
    EXPECT_EQ(rig.presenter0.stateSets, 1) << "the block is handed in on open";
    ASSERT_EQ(rig.engine.SetDisplayModel(0, kModelSphere), 1);
    EXPECT_EQ(rig.engine.SetDisplayModel(0, 9), 0);
    EXPECT_EQ(rig.engine.ToggleMirror(0), 1);
    EXPECT_EQ(rig.engine.ToggleMirror(0), 0);
    ASSERT_EQ(rig.engine.EnablePresenter(0, false), 1);
    EXPECT_FALSE(rig.presenter0.DrawingEnabled());
    ASSERT_EQ(rig.engine.SetFrameSkipMode(0, 2), 1);
    EXPECT_EQ(rig.presenter0.frameSkip, 2);

    // A 320 × 320 picture kept to its aspect in a 640 × 360 surface: 360 wide, centred, then
    // two pixels wider and taller.
    ASSERT_EQ(rig.engine.SetAspectMode(0, 1), 1);
    EXPECT_EQ(rig.presenter0.dest.left, 140);
    EXPECT_EQ(rig.presenter0.dest.right, 502);
    EXPECT_EQ(rig.presenter0.dest.top, 0);
    EXPECT_EQ(rig.presenter0.dest.bottom, 362);
    EXPECT_TRUE(rig.presenter0.keepAspect);
    // Zoom ×2 about (160, 90) with an offset, stretched.
    ASSERT_EQ(rig.engine.SetAspectMode(0, 0), 1);
    ASSERT_EQ(rig.engine.SetZoom(0, 160, 90, 10, -5, 2.0f, false), 1);
    EXPECT_EQ(rig.presenter0.dest.left, -160 + 10);
    EXPECT_EQ(rig.presenter0.dest.right, 640 + 480 + 10);
    EXPECT_EQ(rig.presenter0.dest.top, -90 - 5);
    EXPECT_EQ(rig.presenter0.dest.bottom, 360 + 270 - 5);

    // Closing reads the state back; the next file gets it.
    ASSERT_EQ(rig.engine.EngineClose(), 1);
    EXPECT_EQ(rig.engine.DisplayBlock(0).model, kModelSphere);
    ASSERT_EQ(rig.engine.EngineOpen(0, m.normal.string()), 1);
    ASSERT_TRUE(rig.WaitReady());
    EXPECT_EQ(rig.presenter0.stateSets, 2);
    EXPECT_EQ(rig.presenter0.GetDisplayState().model, kModelSphere);
}

TEST(MovieEngine, TelemetryLoadsWithTheEnginesFrameCount) {
    EngineMovies& m = Movies();
    Rig rig;
    ASSERT_EQ(rig.engine.EngineOpen(0, m.normal.string()), 1);
    ASSERT_TRUE(rig.WaitReady());
    ASSERT_EQ(rig.engine.LoadTelemetry(m.normal.string()), 1);
    EXPECT_TRUE(rig.engine.TelemetryLoaded());
    std::size_t mapped = 0;
    rig.engine.Telemetry().WithActive([&](const sSENSORSET& s) { mapped = s.frameMap.size(); });
    EXPECT_EQ(mapped, 90u);
    rig.engine.UnloadTelemetry();
    EXPECT_FALSE(rig.engine.TelemetryLoaded());
}

// ---- the pair ------------------------------------------------------------------------------

TEST(CameraPair, CombinedMoviePutsTheFrontInWindowZero) {
    EngineMovies& m = Movies();
    Rig rig0(0), rig1(1);
    CCameraPair pair(rig0.engine, rig1.engine);
    pair.SetCombinedMode(true);
    ASSERT_EQ(pair.Open(m.combined.string(), ""), 1);
    ASSERT_TRUE(rig0.WaitReady());
    EXPECT_TRUE(rig0.engine.HasRear());
    ASSERT_EQ(pair.Seek(kPairBoth, 45), 1);
    // Window 0 shows the square fisheye front picture, window 1 the 16:9 rear picture.
    auto front = rig0.front.Peek(), rear = rig0.rear.Peek();
    ASSERT_FALSE(front.empty());
    ASSERT_FALSE(rear.empty());
    EXPECT_EQ(front.back().width, 320);
    EXPECT_EQ(front.back().height, 320);
    EXPECT_EQ(front.back().mark, ExpectedMark(45 * 330'000, 33333, 90));
    EXPECT_EQ(rear.back().height, 180);
    EXPECT_EQ(rear.back().mark, ExpectedMark(45 * 330'000, 33333, 90));
    // Playing the rear camera alone turns the front surface's drawing off.
    ASSERT_EQ(pair.Play(kPairRear), 1);
    EXPECT_FALSE(rig0.presenter0.DrawingEnabled());
    EXPECT_TRUE(rig0.presenter1.DrawingEnabled());
    ASSERT_EQ(pair.Pause(kPairBoth), 1);
    EXPECT_EQ(pair.GetDurationFrames(kPairRear), 90);
    pair.Close();
}

TEST(CameraPair, TwoFilesOfDifferentLengthNearTheEnd) {
    EngineMovies& m = Movies();
    Rig rig0(0), rig1(1, /*frontFisheye=*/false);
    CCameraPair pair(rig0.engine, rig1.engine);
    pair.SetCombinedMode(false);
    ASSERT_EQ(pair.Open(m.longFront.string(), m.shortRear.string()), 1);
    ASSERT_TRUE(rig0.WaitReady());
    ASSERT_TRUE(rig1.WaitReady());
    EXPECT_DOUBLE_EQ(pair.Scale(), 1.0);
    const std::int64_t dur0 = pair.GetDurationFrames(kPairFront);
    const std::int64_t dur1 = pair.GetDurationFrames(kPairRear);
    EXPECT_EQ(dur0, 242);  // 8 s / 33 ms
    EXPECT_EQ(dur1, 121);  // 4 s / 33 ms

    // Far from both ends: both go to the frame.
    ASSERT_EQ(pair.Seek(kPairBoth, 20), 1);
    EXPECT_EQ(rig0.front.LastMark(), ExpectedMark(20 * 330'000, 33333, 240));
    EXPECT_EQ(rig1.front.LastMark(), ExpectedMark(20 * 330'000, 33333, 120))
        << "engine 1's surface 0";
    // Within 80 frames of the shorter movie's end: it goes to 80 frames before its end.
    ASSERT_EQ(pair.Seek(kPairBoth, 100), 1);
    EXPECT_EQ(rig0.front.LastMark(), ExpectedMark(100 * 330'000, 33333, 240));
    EXPECT_EQ(rig1.front.LastMark(), ExpectedMark((dur1 - 80) * 330'000, 33333, 120));
    EXPECT_EQ(rig1.engine.GetPositionFrame(0), dur1 - 80);
    // The forward-only seek leaves an engine already past that point where it is.
    ASSERT_EQ(rig1.engine.SeekFrame(0, 110), 1);
    ASSERT_EQ(pair.SeekForward(kPairBoth, 120), 1);
    EXPECT_EQ(rig1.engine.GetPositionFrame(0), 110);
    EXPECT_EQ(rig0.engine.GetPositionFrame(0), 120);

    // Read-outs with both cameras come from engine 1 until engine 0 has its telemetry.
    EXPECT_EQ(pair.GetPositionFrame(kPairBoth), 110);
    ASSERT_EQ(rig0.engine.LoadTelemetry(m.longFront.string()), 1);
    EXPECT_EQ(pair.GetPositionFrame(kPairBoth), 120);

    // Starting both near the shorter one's end: it stays held (marked playing), the other plays.
    rig1.front.Take();
    ASSERT_EQ(pair.Play(kPairBoth), 1);
    EXPECT_EQ(rig1.engine.PlayState(), 2);
    EXPECT_EQ(rig0.engine.PlayState(), 2);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(rig1.front.Take().empty()) << "the shorter movie was not restarted";
    EXPECT_EQ(rig1.engine.GetPositionFrame(0), 110);
    EXPECT_GE(rig0.engine.GetPositionFrame(0), 128);
    pair.Close();
}

}  // namespace
}  // namespace quillar
