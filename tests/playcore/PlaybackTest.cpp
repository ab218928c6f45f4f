// The playback session on real mkcard movies: every picture carries its frame number, and the
// sound a click at every whole second, so what was shown and heard, and when, is read back from
// the pictures and the sound themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "common/TempDir.h"
#include "playcore/PlayerEvents.h"
#include "playcore/Schedule.h"
#include "playcore/media/CPlayer.h"
#include "playcore/media/TestAudioOutputs.h"
#include "tests/playcore/PlaybackHelpers.h"

namespace quillar {
namespace {

using namespace std::chrono_literals;
using media::CPlayer;
using media::PlayerResult;
using media::PlayerState;
using test::MarkSink;

// ---- the scheduler's decision -----------------------------------------------------------

TEST(Schedule, DecisionTable) {
    const std::int64_t frame = FrameDuration100ns(30, 1, false);  // 333 333
    const std::int64_t q = frame / 4;
    struct Case {
        const char* what;
        std::int64_t delta;  // frame time − clock
        float rate;
        bool present, late;
        std::int64_t waitMs;
    };
    const Case cases[] = {
        {"more than a quarter frame late", -q - 1, 1.0f, true, true, 0},
        {"exactly a quarter frame late", -q, 1.0f, true, false, 0},
        {"on time", 0, 1.0f, true, false, 0},
        {"three quarters early", 3 * q, 1.0f, true, false, 0},
        {"just over three quarters early", 3 * q + 1, 1.0f, true, false, 0},  // < 1 ms to wait
        {"one frame and a bit early", 3 * q + 150'000, 1.0f, false, false, 15},
        {"the same at x2 waits half", 3 * q + 150'000, 2.0f, false, false, 7},
        {"the same at x0.5 waits twice", 3 * q + 150'000, 0.5f, false, false, 30},
        // At a negative rate the clock runs backwards: a frame after the clock is late.
        {"negative rate, frame after the clock", q + 1, -1.0f, true, true, 0},
        {"negative rate, frame well before the clock", -(3 * q + 150'000), -1.0f, false, false, 15},
    };
    for (const Case& c : cases) {
        const std::int64_t clock = 10'000'000;
        const ScheduleDecision d = DecideFrame(clock + c.delta, clock, c.rate, q);
        EXPECT_EQ(d.present, c.present) << c.what;
        EXPECT_EQ(d.late, c.late) << c.what;
        EXPECT_EQ(d.waitMs, c.waitMs) << c.what;
    }
    // No frame rate: scheduled at 30 frames per second. Interlaced: twice the rate.
    EXPECT_EQ(FrameDuration100ns(0, 0, false), FrameDuration100ns(30, 1, false));
    EXPECT_EQ(FrameDuration100ns(25, 0, false), FrameDuration100ns(30, 1, false));
    EXPECT_EQ(FrameDuration100ns(25, 1, true), 200'000);
    EXPECT_EQ(FrameDuration100ns(30000, 1001, false), 333'667);
}

// ---- sessions on movies --------------------------------------------------------------------

struct Movies {
    test::TempDir dir{"playback"};
    std::filesystem::path kv20, kv21, combined;
    static constexpr int kFrames = 90;  // 3 s at 30 fps
    Movies() {
        mkcard::MovieSpec s;
        s.frames = kFrames;
        s.keyInterval = 30;
        s.family = mkcard::Family::KV20;
        kv20 = dir / "kv20_F.MP4";
        mkcard::WriteMovie(s, kv20);
        s.family = mkcard::Family::KV21;
        kv21 = dir / "kv21_F.MP4";
        mkcard::WriteMovie(s, kv21);
        s.family = mkcard::Family::KV20;
        s.camera = mkcard::Camera::Combined;
        combined = dir / "combined.MP4";
        mkcard::WriteMovie(s, combined);
    }
};

Movies& SharedMovies() {
    static Movies movies;
    return movies;
}

struct Session {
    MarkSink front{true};
    MarkSink rear{false};
    PlayerEventQueue events;
    media::RealtimeAudioOutput* audio = nullptr;  // owned by the player
    std::unique_ptr<CPlayer> player;

    explicit Session(bool failingAudio = false, bool withRear = false) {
        media::AudioOutputFactory factory;
        if (failingAudio) {
            factory = [] { return std::make_unique<media::FailingAudioOutput>(); };
        } else {
            factory = [this] {
                auto out = std::make_unique<media::RealtimeAudioOutput>();
                audio = out.get();
                return out;
            };
        }
        player = std::make_unique<CPlayer>(0, media::VideoSlot{&front, nullptr},
                                           media::VideoSlot{withRear ? &rear : nullptr, nullptr},
                                           &events, factory);
    }
    void Open(const std::filesystem::path& movie, bool combined = false) {
        ASSERT_EQ(player->OpenFile(movie, combined), PlayerResult::Ok);
        auto e = events.Wait(10s);
        ASSERT_TRUE(e.has_value());
        ASSERT_EQ(e->message, kMsgPlayerReady);
        ASSERT_EQ(player->State(), PlayerState::Stopped);
    }
    bool WaitEnded(std::chrono::milliseconds timeout) {
        return events.WaitFor(kMsgPlayerEnded, timeout).has_value();
    }
};

// Every mark once, in order, each at its time: offsets from a fitted start stay within one frame.
// Returns the fitted start: the wall-clock time of mark i is start + i frames.
test::SteadyClock::time_point ExpectEveryMarkInTime(const std::vector<MarkSink::Shown>& shown,
                                                    int frames, double rate) {
    if (int(shown.size()) != frames || shown.empty()) {
        ADD_FAILURE() << "shown " << shown.size() << " pictures of " << frames;
        return {};
    }
    std::vector<double> offsets;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(shown[std::size_t(i)].mark, i) << "picture " << i;
        const double t =
            std::chrono::duration<double>(shown[std::size_t(i)].at - shown[0].at).count();
        offsets.push_back(t - i * 0.033333 / rate);
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // Within one frame of its time. The machine is shared with parallel builds and tests, so a
    // thread may now and then lose the processor for longer: a few such pictures (10 %) are
    // tolerated and printed, none off by more than a quarter of a second.
    double worst = 0;
    int outside = 0;
    for (int i = 0; i < frames; ++i) {
        const double dev = std::fabs(offsets[std::size_t(i)] - median);
        worst = std::max(worst, dev);
        if (dev > 0.0334) {
            ++outside;
            std::printf("picture %d shown %.1f ms off its time\n", i, dev * 1000);
        }
    }
    EXPECT_LE(outside, frames / 10) << "pictures more than one frame off their time";
    EXPECT_LE(worst, 0.25);
    return shown[0].at + std::chrono::duration_cast<test::SteadyClock::duration>(
                             std::chrono::duration<double>(median));
}

// When each whole second's click (1 .. seconds − 1) was heard: the first played sample above
// half the click level near that second of sound.
std::vector<test::SteadyClock::time_point> ClickTimes(const media::RealtimeAudioOutput& out,
                                                      int seconds) {
    const auto pcm = out.PlayedSamples();
    const int rate = out.Format().sampleRate, ch = out.Format().channels;
    std::vector<test::SteadyClock::time_point> times;
    for (int s = 1; s < seconds; ++s) {
        const std::int64_t from = std::int64_t((s - 0.3) * rate),
                           to = std::int64_t((s + 0.3) * rate);
        test::SteadyClock::time_point at{};
        for (std::int64_t i = from; i < to && i * ch < std::int64_t(pcm.size()); ++i) {
            if (std::abs(int(pcm[std::size_t(i * ch)])) > int(mkcard::kClickLevel * 0.5 * 32767)) {
                EXPECT_TRUE(out.PlayTime(i, &at));
                break;
            }
        }
        times.push_back(at);
    }
    return times;
}

class PlaybackFamilies : public ::testing::TestWithParam<mkcard::Family> {};

// At x1: every mark once and in order at the frame interval; each second's click within 40 ms of
// the picture of that second; one end message.
TEST_P(PlaybackFamilies, PlaysEveryFrameInTimeWithSoundInSync) {
    Movies& m = SharedMovies();
    Session s;
    s.Open(GetParam() == mkcard::Family::KV20 ? m.kv20 : m.kv21);
    ASSERT_TRUE(s.player->HasSound());
    ASSERT_EQ(s.player->SetVolume(65535), PlayerResult::Ok);
    ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
    EXPECT_EQ(s.player->State(), PlayerState::Started);
    ASSERT_TRUE(s.WaitEnded(10s));
    const auto ended = test::SteadyClock::now();
    EXPECT_EQ(s.player->State(), PlayerState::Stopped);
    const auto shown = s.front.Take();
    ASSERT_FALSE(shown.empty());
    // The clock starts with the first picture; the end message comes 200 ms after the end.
    const double took = std::chrono::duration<double>(ended - shown.front().at).count();
    EXPECT_NEAR(took, 3.0 + 0.2, 0.25);
    const auto videoStart = ExpectEveryMarkInTime(shown, Movies::kFrames, 1.0);
    ASSERT_EQ(shown.size(), std::size_t(Movies::kFrames));

    // Each second's click against the picture of that second: against when it was shown, and
    // against the pictures' fitted timeline (which one picture delayed by a busy machine does
    // not move). The timeline must agree within 40 ms; the single picture is printed.
    const auto clicks = ClickTimes(*s.audio, 3);
    ASSERT_EQ(clicks.size(), 2u);
    for (int sec = 1; sec <= 2; ++sec) {
        const auto& picture = shown[std::size_t(sec * 30)];
        ASSERT_EQ(picture.mark, sec * 30);
        const auto click = clicks[std::size_t(sec - 1)];
        ASSERT_NE(click, test::SteadyClock::time_point{}) << "no click at " << sec;
        const double skew = std::chrono::duration<double>(click - picture.at).count();
        const double fitted =
            std::chrono::duration<double>(click - videoStart).count() - sec * 30 * 0.033333;
        std::printf("second %d: sound minus picture %.1f ms (fitted %.1f ms)\n", sec, skew * 1000,
                    fitted * 1000);
        EXPECT_LE(std::fabs(fitted), 0.040) << "second " << sec;
    }
    // The end message comes once.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(s.events.Count(kMsgPlayerEnded), 0);
    EXPECT_GE(s.player->GetPosition(), 29'000'000);
}

INSTANTIATE_TEST_SUITE_P(Families, PlaybackFamilies,
                         ::testing::Values(mkcard::Family::KV20, mkcard::Family::KV21),
                         [](const auto& info) {
                             return std::string(mkcard::FamilyName(info.param));
                         });

// x2 and x4: marks only increase and playback keeps to real time (silently).
TEST(Playback, FastRatesKeepToRealTime) {
    Movies& m = SharedMovies();
    for (float rate : {2.0f, 4.0f}) {
        Session s;
        s.Open(m.kv20);
        s.player->SetRate(rate, true);
        ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
        ASSERT_TRUE(s.WaitEnded(10s));
        const auto ended = test::SteadyClock::now();
        const auto shown = s.front.Take();
        ASSERT_GE(shown.size(), 20u);
        // From the first picture (the clock starts once the decoders have one) to the end
        // message, which comes 200 ms after the end.
        const double took = std::chrono::duration<double>(ended - shown.front().at).count() - 0.2;
        EXPECT_NEAR(took, 3.0 / rate, 0.15) << "x" << rate;
        for (std::size_t i = 1; i < shown.size(); ++i)
            ASSERT_GT(shown[i].mark, shown[i - 1].mark) << "x" << rate << " picture " << i;
        EXPECT_EQ(shown.front().mark, 0);
        EXPECT_GE(shown.back().mark, Movies::kFrames - 5);
        // The last picture came when its time was due.
        const double lastAt =
            std::chrono::duration<double>(shown.back().at - shown.front().at).count();
        EXPECT_NEAR(lastAt, shown.back().mark * 0.033333 / rate, 0.1) << "x" << rate;
        // Silent: nothing but zeros reached the output.
        const auto pcm = s.audio->PlayedSamples();
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 0; }));
    }
}

// Hold and scrub show the picture of the position; refused transitions change nothing.
TEST(Playback, HoldScrubAndRefusals) {
    Movies& m = SharedMovies();
    Session s;
    // Nothing open: play and pause are refused, scrub has no file.
    EXPECT_EQ(s.player->Play(), PlayerResult::InvalidRequest);
    EXPECT_EQ(s.player->Scrub(0), PlayerResult::Unexpected);
    EXPECT_EQ(s.player->State(), PlayerState::Closed);
    s.Open(m.kv20);
    EXPECT_EQ(s.player->Pause(), PlayerResult::InvalidRequest);
    EXPECT_EQ(s.player->State(), PlayerState::Stopped);
    EXPECT_TRUE(s.front.Take().empty());

    ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(s.player->Play(), PlayerResult::InvalidRequest);
    EXPECT_EQ(s.player->State(), PlayerState::Started);
    ASSERT_EQ(s.player->Pause(), PlayerResult::Ok);
    EXPECT_EQ(s.player->State(), PlayerState::Paused);
    ASSERT_TRUE(s.events.WaitFor(kMsgPlayerPaused, 2s).has_value());
    const std::int64_t held = s.player->GetPosition();
    EXPECT_NEAR(double(held), 7'000'000.0, 1'500'000.0);
    EXPECT_EQ(s.front.LastMark(), test::ExpectedMark(held, 33333, Movies::kFrames));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s.player->GetPosition(), held) << "held means the clock stands";
    EXPECT_EQ(s.player->Pause(), PlayerResult::InvalidRequest);

    for (std::int64_t pos :
         {0LL, 10'000'000LL, 9'900'000LL, 16'500'000LL, 29'900'000LL, 5'000'000LL}) {
        ASSERT_EQ(s.player->Scrub(pos), PlayerResult::Ok);
        EXPECT_EQ(s.front.LastMark(), test::ExpectedMark(pos, 33333, Movies::kFrames)) << pos;
        EXPECT_EQ(s.player->GetPosition(), pos);
        EXPECT_EQ(s.player->State(), PlayerState::Paused);
    }
    // Playing on from a scrubbed position starts with the picture shown there.
    s.front.Take();
    ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
    std::this_thread::sleep_for(300ms);
    const auto shown = s.front.Take();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().mark, test::ExpectedMark(5'000'000, 33333, Movies::kFrames));
    // Seek while playing goes on at the stored rate from there.
    ASSERT_EQ(s.player->SeekPlaying(20'000'000), PlayerResult::Ok);
    EXPECT_EQ(s.player->State(), PlayerState::Started);
    ASSERT_TRUE(s.WaitEnded(5s));
    const auto after = s.front.Take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().mark, test::ExpectedMark(20'000'000, 33333, Movies::kFrames));
    EXPECT_EQ(after.back().mark, Movies::kFrames - 1);
    s.player->CloseSession();
    EXPECT_EQ(s.player->State(), PlayerState::Closed);
    EXPECT_EQ(s.player->Play(), PlayerResult::InvalidRequest);
}

// A movie whose sound cannot be rendered plays, silently, every picture in time.
TEST(Playback, SoundThatCannotOpenPlaysSilently) {
    Movies& m = SharedMovies();
    Session s(/*failingAudio=*/true);
    s.Open(m.kv21);
    EXPECT_FALSE(s.player->HasSound());
    EXPECT_EQ(s.player->SetVolume(1000), PlayerResult::NoTarget);
    ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
    ASSERT_TRUE(s.WaitEnded(10s));
    ExpectEveryMarkInTime(s.front.Take(), Movies::kFrames, 1.0);
}

// A file that cannot be played at all says so at once instead of leaving the owner waiting.
TEST(Playback, UnplayableFileFailsAtOnce) {
    test::TempDir dir("unplayable");
    {
        std::ofstream f(dir / "x.MP4", std::ios::binary);
        f << std::string(24, '\0') << "not a movie at all";
    }
    Session s;
    ASSERT_EQ(s.player->OpenFile(dir / "x.MP4"), PlayerResult::Ok);
    auto e = s.events.Wait(5s);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, kMsgPlayerFailed);
    EXPECT_EQ(s.player->State(), PlayerState::Closed);
    EXPECT_FALSE(s.player->IsReady());
}

// A combined movie: its first video track (the front camera) goes to slot 0, the rear to slot 1,
// both in step.
TEST(Playback, CombinedMoviePlacesStreamsByType) {
    Movies& m = SharedMovies();
    Session s(false, /*withRear=*/true);
    s.Open(m.combined, /*combined=*/true);
    EXPECT_EQ(s.player->VideoStreamCount(), 2);
    EXPECT_TRUE(s.player->HasRear());
    EXPECT_EQ(s.player->Stream(0).width, 320);
    EXPECT_EQ(s.player->Stream(0).height, 320);
    EXPECT_EQ(s.player->Stream(1).height, 180);
    ASSERT_EQ(s.player->Scrub(15'000'000), PlayerResult::Ok);
    EXPECT_EQ(s.front.LastMark(), 45);
    EXPECT_EQ(s.rear.LastMark(), 45);
    ASSERT_EQ(s.player->Play(), PlayerResult::Ok);
    ASSERT_TRUE(s.WaitEnded(5s));
    const auto front = s.front.Take(), rear = s.rear.Take();
    ASSERT_FALSE(front.empty());
    EXPECT_EQ(front.back().mark, Movies::kFrames - 1);
    EXPECT_EQ(rear.back().mark, Movies::kFrames - 1);
    for (const auto& f : front) EXPECT_EQ(f.width, 320) << "front pictures only in slot 0";
}

}  // namespace
}  // namespace quillar
