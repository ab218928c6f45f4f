// The recording flow against a stand-in camera pair: open attempts and their identities, the
// end of a recording and the advance through the list and the folders, failures during advance
// and by the user's choice, the end guard, the sliders, rate steps, camera exchange, source
// removal and shutdown; where zoom mode ends, the right-click menu is closed, and the map feed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/FlowStandIns.h"

namespace quillar::flow {
namespace {

using test::StandInHost;
using test::StandInPair;
using test::StandInViews;

sMOVIEENTRY Rec(const std::string& name, bool rear = true) {
  sMOVIEENTRY e;
  e.frontName = name + "_F.MP4";
  e.frontPath = "/card/" + e.frontName;
  if (rear) {
    e.rearName = name + "_R.MP4";
    e.rearPath = "/card/" + e.rearName;
  }
  e.frameCounts = {300, rear ? 300 : 0};
  e.frameRate = 30.0f;
  return e;
}

class Flow : public ::testing::Test {
protected:
  void Make(int mode = kModeFullPlay) {
    flow = std::make_unique<RecordingFlow>(pair, host, views, mode);
    host.flow = flow.get();
  }
  void SetUp() override { Make(); }
  void TearDown() override {
    if (flow) flow->Shutdown();
  }

  void Fire(int id) {
    ASSERT_TRUE(host.Running(id)) << "timer " << id;
    flow->OnTimer(id, host.timers[id]);
  }
  // Waits for the telemetry loader's message and hands it to the flow.
  void Deliver() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(host.postLock);
        if (!host.posts.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::pair<int, std::uint64_t>> posts;
    {
      std::lock_guard<std::mutex> lock(host.postLock);
      posts.swap(host.posts);
    }
    ASSERT_FALSE(posts.empty()) << "the loader never reported";
    for (auto [m, t] : posts) flow->OnMessage(m, t);
  }
  // Runs the open timer and reports every stream of the recording as opened.
  void Opened() {
    Fire(kTimerOpen);
    const int n = pair.hasRearFile && !pair.combined ? 2 : 1;
    for (int cam = 0; cam < n; ++cam) flow->OnStreamOpened(cam, pair.lastAttempt);
  }
  void Fades() {
    for (int i = 0; i < 100 && (host.Running(kTimerFadeIn) || host.Running(kTimerFadeOut)); ++i) {
      if (host.Running(kTimerFadeOut)) Fire(kTimerFadeOut);
      if (host.Running(kTimerFadeIn)) Fire(kTimerFadeIn);
    }
  }
  // The user clicks a row and it plays.
  void Click(int row) {
    flow->Select(row);
    Opened();
    Deliver();
    Fades();
  }
  void EndStreams() {
    const int n = pair.hasRearFile && !pair.combined ? 2 : 1;
    for (int cam = 0; cam < n; ++cam) flow->OnStreamEnded(cam, pair.lastAttempt);
  }

  StandInPair pair;
  StandInHost host;
  StandInViews views;
  std::unique_ptr<RecordingFlow> flow;
};

TEST_F(Flow, AClickOpensWithTheTimersAndPlaysWhenTheTelemetryArrives) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  flow->Select(0);
  // Waiting: cursor, everything disabled, timers 101 (500 ms) and 102 (30 s).
  EXPECT_TRUE(host.waitCursor);
  EXPECT_EQ(host.controls.back(), Controls::kOpening);
  EXPECT_TRUE(host.Running(kTimerOpen));
  EXPECT_TRUE(host.Running(kTimerOpenTimeout));
  EXPECT_TRUE(pair.opened.empty());
  Fire(kTimerOpen);
  ASSERT_EQ(pair.opened.size(), 1u);
  EXPECT_TRUE(flow->opening());
  // One of two streams is not enough.
  flow->OnStreamOpened(0, pair.lastAttempt);
  EXPECT_TRUE(flow->opening());
  flow->OnStreamOpened(1, pair.lastAttempt);
  EXPECT_FALSE(flow->opening());
  EXPECT_FALSE(flow->loaded());
  EXPECT_EQ(host.sliderMax, 300);
  Deliver();
  EXPECT_TRUE(flow->loaded());
  EXPECT_EQ(pair.loads, 1);
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  EXPECT_TRUE(host.playImage == true);
  EXPECT_FALSE(host.Running(kTimerOpenTimeout));
  EXPECT_EQ(host.controls.back(), Controls::kRecording);
  EXPECT_EQ(host.speedLabel, 182);
  // The sound fades in in steps of 2000 up to the volume, never in one jump.
  pair.volumes.clear();
  Fades();
  ASSERT_GE(pair.volumes.size(), 30u);
  EXPECT_EQ(pair.volumes[0], 2000);
  EXPECT_EQ(pair.volumes.back(), 65535);
  // Ticks that come late take the steps of the ticks they missed: the fade keeps its pace.
  flow->PlayPause();
  pair.volumes.clear();
  host.nowMs += 95;
  Fire(kTimerFadeOut);
  EXPECT_EQ(pair.volumes, std::vector<int>{65535 - 9 * 2000});
  host.nowMs += 1000;
  Fire(kTimerFadeOut);
  EXPECT_EQ(pair.PlayState(2), kPaused);
  EXPECT_FALSE(host.Running(kTimerFadeOut));
  flow->PlayPause();
  Fades();
  // Timer 105 starts the views and the prefetch of the next item.
  Fire(kTimerFeedStart);
  EXPECT_EQ(views.feeding, 1);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(pair.prefetchLock);
      if (pair.prefetched.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(pair.prefetchLock);
  // The loader read this recording's telemetry, the prefetch the next one's.
  EXPECT_EQ(pair.prefetched, (std::vector<std::string>{"/card/001_093000A_F.MP4", "/card/002_093005A_F.MP4"}));
}

TEST_F(Flow, LateCompletionsOfAnOlderAttemptChangeNothing) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  flow->Select(0);
  const std::uint64_t first = flow->attempt();
  Opened();
  // The loader of the first attempt is still on its way when the user picks the second row.
  flow->Select(1);
  const std::uint64_t second = flow->attempt();
  ASSERT_NE(first, second);
  Deliver();  // the first attempt's telemetry
  EXPECT_FALSE(flow->loaded());
  EXPECT_EQ(pair.loads, 0);
  EXPECT_TRUE(flow->opening());
  // Its stream notifications and its timers are dropped too.
  Fire(kTimerOpen);
  flow->OnStreamOpened(0, first);
  flow->OnStreamOpened(1, first);
  EXPECT_TRUE(flow->opening());
  flow->OnTimer(kTimerOpenTimeout, first);
  EXPECT_TRUE(flow->opening());
  flow->OnStreamEnded(0, first);
  flow->OnStreamEnded(1, first);
  EXPECT_EQ(flow->currentItem(), 1);
  // The second attempt completes normally.
  flow->OnStreamOpened(0, second);
  flow->OnStreamOpened(1, second);
  Deliver();
  EXPECT_TRUE(flow->loaded());
  EXPECT_EQ(pair.loads, 1);
  EXPECT_EQ(pair.opened.back(), "/card/002_093005A_F.MP4");
}

TEST_F(Flow, TheTimeoutEndsTheWaitOfItsOwnAttempt) {
  flow->SetList({Rec("001_093000A")});
  flow->Select(0);
  Fire(kTimerOpen);
  Fire(kTimerOpenTimeout);
  EXPECT_FALSE(host.waitCursor);
  EXPECT_FALSE(flow->opening());
  EXPECT_FALSE(flow->loaded());
  EXPECT_EQ(host.controls.back(), Controls::kListOnly);
}

TEST_F(Flow, AtTheEndTheNextItemThenTheNextFolderThenTheLastHeld) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  host.folders = {{Rec("003_100000A")}};
  Click(0);
  // One stream ending is not the end in full mode with two files.
  flow->OnStreamEnded(0, pair.lastAttempt);
  EXPECT_EQ(flow->currentItem(), 0);
  flow->OnStreamEnded(1, pair.lastAttempt);
  EXPECT_EQ(flow->currentItem(), 1);
  // Reached by advance: plays without waiting for the loader.
  Opened();
  EXPECT_TRUE(flow->loaded());
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  EndStreams();
  // The next folder's first recording.
  EXPECT_EQ(host.folderRequests, 1);
  ASSERT_EQ(flow->listCount(), 1);
  Opened();
  EXPECT_EQ(pair.opened.back(), "/card/003_100000A_F.MP4");
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  // The last item of the last folder is opened again and held.
  EndStreams();
  EXPECT_EQ(host.folderRequests, 2);
  Opened();
  Deliver();
  EXPECT_EQ(pair.opened.back(), "/card/003_100000A_F.MP4");
  EXPECT_TRUE(flow->loaded());
  EXPECT_EQ(pair.PlayState(2), kStopped);
  EXPECT_FALSE(host.playImage);
  EXPECT_FALSE(flow->atListEnd());
}

TEST_F(Flow, ABrokenItemIsSkippedDuringAdvanceAndReportedWhenClicked) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A"), Rec("003_093010A")});
  pair.openResult["/card/002_093005A_F.MP4"] = 0;
  Click(0);
  EndStreams();
  Fire(kTimerOpen);  // the broken one: skipped without a word
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(flow->currentItem(), 2);
  Opened();
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  // Chosen by the user: UI text 100, or 101 when the recording is too short.
  flow->Select(1);
  Fire(kTimerOpen);
  EXPECT_EQ(host.errors, std::vector<int>{100});
  EXPECT_FALSE(flow->loaded());
  // Nothing plays and no picture of the recording before stays.
  EXPECT_FALSE(host.playImage);
  EXPECT_GE(host.blanked, 1);
  EXPECT_FALSE(host.waitCursor);
  EXPECT_EQ(host.controls.back(), Controls::kListOnly);
  pair.openResult["/card/002_093005A_F.MP4"] = 2;
  flow->Select(1, kNavUser);
  Fire(kTimerOpen);
  EXPECT_EQ(host.errors, (std::vector<int>{100, 101}));
  // An engine that accepted the file but cannot play it reports so later: the same as a failed
  // open, and only for its own attempt.
  pair.openResult["/card/002_093005A_F.MP4"] = 1;
  flow->Select(1, kNavUser);
  Fire(kTimerOpen);
  flow->OnStreamFailed(0, pair.lastAttempt - 1);
  EXPECT_TRUE(flow->opening());
  flow->OnStreamFailed(0, pair.lastAttempt);
  EXPECT_FALSE(flow->opening());
  EXPECT_EQ(host.errors, (std::vector<int>{100, 101, 100}));
}

TEST_F(Flow, PreviousMovesBackSkipsBackwardAndRewindsOnTheFirstItem) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A"), Rec("003_093010A")});
  pair.openResult["/card/002_093005A_F.MP4"] = 0;
  Click(2);
  flow->Previous();
  Fire(kTimerOpen);  // item 1 is broken: previous goes on to item 0
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(flow->currentItem(), 0);
  Opened();
  pair.Run(120);
  const std::size_t opens = pair.opened.size();
  flow->Previous();
  EXPECT_EQ(pair.opened.size(), opens);
  EXPECT_EQ(pair.Position(2), 0);
  EXPECT_EQ(flow->currentItem(), 0);
}

TEST_F(Flow, TheEndGuardDisablesTheControlsAndIgnoresCommands) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  // Margin at ×1 and 33 ms frames: trunc(20 × 1000 / 29.1 / 33) = 20 frames.
  pair.Run(279);
  Fire(kTimerPoll);
  EXPECT_FALSE(flow->endNear());
  EXPECT_EQ(host.sliderValue, 279);
  pair.Run(1);
  Fire(kTimerPoll);
  EXPECT_TRUE(flow->endNear());
  EXPECT_FALSE(host.sliderEnabled);
  flow->PlayPause();
  flow->SliderPress(10, true);
  flow->RateStep(true);
  EXPECT_FALSE(host.Running(kTimerRate));
  Fades();
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  EXPECT_EQ(pair.Position(2), 280);
  EXPECT_EQ(pair.e[0].volume, 0);  // faded out for the end
}

TEST_F(Flow, SliderPressBesideTheThumbSeeksAtOnceADragOnRelease) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  pair.Run(30);
  // Beside the thumb: the seek happens with the press (after the fade-out), then play resumes.
  flow->SliderPress(150, true);
  Fades();
  EXPECT_EQ(pair.Position(2), 150);
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  flow->SliderRelease(150);
  EXPECT_EQ(pair.Position(2), 150);
  // On the thumb: moving only shows the position, the release seeks; past the limit it stops at
  // duration − 2 × margin = 260.
  flow->SliderPress(150, false);
  Fades();
  EXPECT_EQ(pair.PlayState(2), kPaused);
  flow->SliderMove(200);
  EXPECT_EQ(pair.Position(2), 150);
  EXPECT_EQ(views.frames.back(), 200);
  flow->SliderRelease(299);
  EXPECT_EQ(pair.Position(2), 260);
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  // A release that comes while the sound still fades out is kept for when it is done.
  flow->SliderPress(100, false);
  flow->SliderRelease(120);
  EXPECT_EQ(pair.Position(2), 260);
  Fades();
  EXPECT_EQ(pair.Position(2), 120);
  // Ignored while a recording opens.
  flow->Select(0);
  flow->SliderPress(5, true);
  Fades();
  EXPECT_NE(pair.Position(2), 5);
}

TEST_F(Flow, RateStepsAfterTheDelayAndTheirLabels) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  struct Step {
    bool faster;
    int code;
    int label;
  } steps[] = {{true, 2, 62}, {true, 4, 63}, {true, 4, 63}, {false, 2, 62}, {false, 1, 182}, {false, -2, 64},
               {false, -2, 64}, {true, 1, 182}};
  for (const Step& s : steps) {
    flow->RateStep(s.faster);
    EXPECT_EQ(pair.RateCode(2), pair.e[0].rate);
    Fire(kTimerRate);
    EXPECT_EQ(pair.RateCode(2), s.code);
    EXPECT_EQ(host.speedLabel, s.label);
  }
  // Two clicks within the delay count as one step.
  flow->RateStep(true);
  flow->RateStep(true);
  Fire(kTimerRate);
  EXPECT_FALSE(host.Running(kTimerRate));
  EXPECT_EQ(pair.RateCode(2), 2);
  // Pausing restores the normal rate first.
  flow->PlayPause();
  Fades();
  EXPECT_EQ(pair.RateCode(2), 1);
  EXPECT_EQ(pair.PlayState(2), kPaused);
  EXPECT_GE(views.paused, 1);
}

TEST_F(Flow, ThePanelIsFedTheRateAndZeroWithoutARecording) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  ASSERT_FALSE(views.rates.empty());
  EXPECT_EQ(views.rates.back(), 1);
  flow->RateStep(true);
  Fire(kTimerRate);
  EXPECT_EQ(views.rates.back(), 2);
  flow->SourceRemoved();
  EXPECT_EQ(views.rates.back(), 0);
}

TEST_F(Flow, FullScreenPausesBehindAFadeAndResumes) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  Click(0);
  pair.Run(100);
  int applied = 0;
  ASSERT_TRUE(flow->ToggleFullScreen(true, [&] {
    // The window changes while the engines are paused and silent.
    EXPECT_EQ(pair.PlayState(2), kPaused);
    EXPECT_EQ(pair.e[0].volume, 0);
    ++applied;
  }));
  // The sound fades in 10 ms steps first; the window waits for it.
  EXPECT_EQ(applied, 0);
  EXPECT_TRUE(host.Running(kTimerFadeOut));
  EXPECT_FALSE(flow->ToggleFullScreen(false, [&] { applied += 10; }));  // one change at a time
  Fire(kTimerFadeOut);
  EXPECT_EQ(applied, 0);
  Fades();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(pair.PlayState(2), kPlaying);
  EXPECT_EQ(pair.e[0].volume, flow->volume());
  // Paused: at once, and it stays paused.
  flow->PlayPause();
  Fades();
  ASSERT_EQ(pair.PlayState(2), kPaused);
  EXPECT_TRUE(flow->ToggleFullScreen(false, [&] { ++applied; }));
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(pair.PlayState(2), kPaused);
  // Fewer than 10 frames before the end: refused.
  pair.Seek(2, 291);
  EXPECT_FALSE(flow->ToggleFullScreen(true, [&] { ++applied; }));
  EXPECT_TRUE(flow->ToggleFullScreen(false, [&] { ++applied; }));  // leaving always works
  EXPECT_EQ(applied, 3);
  // A change waiting for its fade when another recording opens is made then, not lost.
  pair.Seek(2, 100);
  flow->PlayPause();
  Fades();
  ASSERT_EQ(pair.PlayState(2), kPlaying);
  ASSERT_TRUE(flow->ToggleFullScreen(true, [&] { ++applied; }));
  flow->Next();
  EXPECT_EQ(applied, 4);
  EXPECT_FALSE(flow->fullScreenPending());
}

TEST_F(Flow, TheEnginesCompleteEventEndsTheRecording) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  flow->EngineCompleted();  // nothing loaded: nothing happens
  EXPECT_EQ(flow->currentItem(), -1);
  Click(0);
  flow->EngineCompleted();
  EXPECT_EQ(flow->currentItem(), 1);
  EXPECT_TRUE(flow->opening());
  flow->EngineCompleted();  // while opening: ignored
  EXPECT_EQ(flow->currentItem(), 1);
}

TEST_F(Flow, ATimeLapseRecordingStartsAtHalfSpeed) {
  sMOVIEENTRY lapse = Rec("001_093000T");
  lapse.parkingFlag = 1;
  lapse.timeLapseFlag = 1;
  flow->SetList({Rec("000_090000A"), lapse});
  Click(0);
  EXPECT_EQ(host.speedLabel, 182);
  flow->Next();
  Opened();
  EXPECT_TRUE(views.samplePacing);
  EXPECT_EQ(pair.RateCode(2), -2);
  EXPECT_EQ(host.speedLabel, 64);
}

TEST_F(Flow, CameraExchangeKeepsPositionAndState) {
  pair.e[1].interval = 33.0;
  Make(kModeSinglePlay);
  flow->SetList({Rec("001_093000A")});
  Click(0);
  EXPECT_EQ(flow->selector(), 0);
  pair.Run(100);
  flow->ExchangeCamera();
  EXPECT_EQ(flow->mainCamera(), 1);
  EXPECT_EQ(host.mainCamera.back(), 1);
  EXPECT_EQ(pair.e[1].position, 100);
  EXPECT_EQ(pair.e[1].state, kPlaying);
  EXPECT_EQ(pair.e[0].state, kPaused);
  // Paused: the picture at the position is held, the pause kept.
  flow->PlayPause();
  Fades();
  pair.e[1].position = 140;
  flow->ExchangeCamera();
  EXPECT_EQ(flow->mainCamera(), 0);
  EXPECT_EQ(pair.e[0].position, 140);
  EXPECT_EQ(pair.e[0].state, kPaused);
  // Without a rear picture nothing happens.
  flow->SetList({Rec("002_093005A", false)});
  Click(0);
  flow->ExchangeCamera();
  EXPECT_EQ(flow->mainCamera(), 0);
  // Full mode has no exchange.
  Make(kModeFullPlay);
  flow->SetList({Rec("001_093000A")});
  Click(0);
  flow->ExchangeCamera();
  EXPECT_EQ(flow->mainCamera(), 0);
}

TEST_F(Flow, SingleModeFollowsTheOnlyPicture) {
  Make(kModeLightPlay);
  sMOVIEENTRY rearOnly = Rec("001_093000A");
  rearOnly.frontPath.clear();
  rearOnly.frontName.clear();
  flow->SetList({rearOnly});
  Click(0);
  EXPECT_EQ(flow->mainCamera(), 1);
  EXPECT_EQ(flow->selector(), 1);
  EXPECT_EQ(pair.e[1].state, kPlaying);
  ASSERT_FALSE(host.noPicture.empty());
  EXPECT_EQ(host.noPicture[0], std::make_pair(0, true));
}

TEST_F(Flow, TheShorterMovieLosesItsPictureBeyondItsEnd) {
  sMOVIEENTRY e = Rec("001_093000A");
  e.frameCounts = {300, 200};  // 10 s and 6.7 s at 30 frames a second
  pair.durationOf["/card/001_093000A_R.MP4"] = 200;
  flow->SetList({e});
  Click(0);
  // 200 samples at 30/s are 202 ticks of 33 ms; the margin is 60 frames.
  pair.Run(262);
  Fire(kTimerPoll);
  EXPECT_TRUE(host.noPicture.empty());
  pair.Run(1);
  Fire(kTimerPoll);
  ASSERT_EQ(host.noPicture.size(), 1u);
  EXPECT_EQ(host.noPicture[0], std::make_pair(1, true));
  Fire(kTimerPoll);
  EXPECT_EQ(host.noPicture.size(), 1u);  // drawn once when the mark turns on
}

TEST_F(Flow, FrontMuchLongerThanRearEndsOnTheFrontAlone) {
  pair.durationOf["/card/001_093000A_R.MP4"] = 200;  // 3.3 s shorter
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  Click(0);
  flow->OnStreamEnded(1, pair.lastAttempt);
  EXPECT_EQ(flow->currentItem(), 0);
  flow->OnStreamEnded(0, pair.lastAttempt);
  EXPECT_EQ(flow->currentItem(), 1);
}

TEST_F(Flow, KeysAndEventJumpsSeekKeepingTheState) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  flow->PlayPause();
  Fades();
  flow->StepMs(1000);  // 30 frames of 33 ms
  EXPECT_EQ(pair.Position(2), 30);
  flow->StepFrames(1);
  EXPECT_EQ(pair.Position(2), 31);
  flow->StepFrames(-5);
  EXPECT_EQ(pair.Position(2), 26);
  flow->SeekEnd();
  EXPECT_EQ(pair.Position(2), 260);
  flow->SeekHome();
  EXPECT_EQ(pair.Position(2), 0);
  EXPECT_EQ(pair.PlayState(2), kPaused);
  views.events = {50, 120};
  flow->NextEvent();
  EXPECT_EQ(pair.Position(2), 50);
  flow->NextEvent();
  EXPECT_EQ(pair.Position(2), 120);
  flow->NextEvent();  // wraps
  EXPECT_EQ(pair.Position(2), 50);
  flow->PreviousEvent();  // wraps to the last
  EXPECT_EQ(pair.Position(2), 120);
  flow->SeekToFrame(77);
  EXPECT_EQ(pair.Position(2), 77);
  // Paused, the poll feeds nothing: every seek reaches the graph, panel and map itself.
  ASSERT_GE(views.frames.size(), 2u);
  EXPECT_EQ(views.frames.back(), 77);
  EXPECT_EQ(views.frames[views.frames.size() - 2], 120);
  flow->AxisToggled(2, false);
  flow->EventMarkToggled(0, false);
  flow->EventMarkToggled(6, true);  // not a box
  EXPECT_EQ(views.detectors, (std::vector<std::pair<int, bool>>{{2, false}, {9, false}}));
}

TEST_F(Flow, ToStartStopsAndRewinds) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  pair.Run(90);
  flow->RateStep(true);
  Fire(kTimerRate);
  flow->ToStart();
  EXPECT_EQ(pair.PlayState(2), kStopped);
  EXPECT_EQ(pair.Position(2), 0);
  EXPECT_EQ(pair.RateCode(2), 1);
  EXPECT_EQ(host.sliderValue, 0);
}

TEST_F(Flow, SourceRemovalStopsAndClearsTheListOnce) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  Click(0);
  const int resets = views.resets;
  flow->SourceRemoved();
  EXPECT_FALSE(flow->loaded());
  EXPECT_EQ(flow->listCount(), 0);
  EXPECT_EQ(pair.PlayState(2), kClosed);
  EXPECT_EQ(views.resets, resets + 1);
  EXPECT_EQ(host.fullScreenLeft, 1);
  EXPECT_EQ(host.controls.back(), Controls::kListOnly);
  EXPECT_TRUE(host.timers.empty());
  flow->SourceRemoved();  // the watcher's second report
  EXPECT_EQ(views.resets, resets + 1);
  EXPECT_EQ(host.fullScreenLeft, 1);
}

TEST_F(Flow, AJobClosesThePlaybackAndReopensHeldAfterwards) {
  flow->SetList({Rec("001_093000A")});
  Click(0);
  pair.Run(50);
  flow->JobStarting();
  EXPECT_EQ(pair.PlayState(2), kClosed);
  EXPECT_FALSE(flow->loaded());
  flow->JobEnded();
  Opened();
  Deliver();
  EXPECT_TRUE(flow->loaded());
  EXPECT_EQ(pair.PlayState(2), kStopped);
}

TEST_F(Flow, ShutdownWhilePlayingAndWhileTheLoaderRunsReturnsPromptly) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  Click(0);
  flow->Select(1);
  Opened();  // the loader thread now sleeps
  const auto t0 = std::chrono::steady_clock::now();
  flow->Shutdown();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(pair.PlayState(2), kClosed);
  EXPECT_TRUE(host.timers.empty());
}

TEST_F(Flow, ZoomModeEndsWhereItsPictureGoes) {
  pair.openResult["/card/002_093005A_F.MP4"] = 0;
  flow->SetList({Rec("001_093000A"), Rec("002_093005A"), Rec("003_093010A")});
  Click(0);
  // A failed open short of the list end switches it off; with zoom mode off nothing is asked.
  host.zoomMode = true;
  flow->Select(1);
  Fire(kTimerOpen);
  EXPECT_EQ(host.zoomOffs, 1);
  EXPECT_FALSE(host.zoomMode);
  flow->Select(1);
  Fire(kTimerOpen);
  EXPECT_EQ(host.zoomOffs, 1);
  // The broken item is the last one: at the list end the zoom stays.
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  Click(0);
  host.zoomMode = true;
  flow->Select(1);
  Fire(kTimerOpen);
  EXPECT_EQ(host.zoomOffs, 1);
  EXPECT_TRUE(host.zoomMode);
  // The end of the last folder, the deletion that empties the card, the card pulled out: off
  // for both cameras whatever the main camera shows.
  Click(0);
  EndStreams();
  Fire(kTimerOpen);  // the broken last one, reached by the advance
  EXPECT_EQ(host.zoomOffs, 2);
  flow->DeletionRefilled(false);
  EXPECT_EQ(host.zoomOffs, 2);
  const int resets = views.resets;
  flow->DeletionRefilled(true);
  EXPECT_EQ(host.zoomOffs, 3);
  EXPECT_EQ(views.resets, resets + 1);
  flow->SourceRemoved();
  EXPECT_EQ(host.zoomOffs, 4);
}

TEST_F(Flow, ASuccessfulOpenAndTheEndGuardCloseTheMenu) {
  pair.openResult["/card/002_093005A_F.MP4"] = 0;
  flow->SetList({Rec("001_093000A"), Rec("002_093005A")});
  flow->Select(0);
  EXPECT_EQ(host.menusClosed, 0);
  Opened();
  EXPECT_EQ(host.menusClosed, 1);
  Deliver();
  Fades();
  // Every poll in the guard closes one the user opened since; none before it.
  pair.Run(279);
  Fire(kTimerPoll);
  EXPECT_EQ(host.menusClosed, 1);
  pair.Run(1);
  Fire(kTimerPoll);
  EXPECT_EQ(host.menusClosed, 2);
  pair.Run(5);
  Fire(kTimerPoll);
  EXPECT_EQ(host.menusClosed, 3);
  // A failed open leaves it: the error is reported over the list.
  flow->Select(1);
  Fire(kTimerOpen);
  EXPECT_EQ(host.errors, std::vector<int>{100});
  EXPECT_EQ(host.menusClosed, 3);
}

TEST_F(Flow, TheMapFeedStartsTheMapOncePerRecordingAndMarksItReady) {
  flow->SetList({Rec("001_093000A"), Rec("002_093005A"), Rec("003_093010A")});
  host.mapShown = true;
  views.hasRoute = true;
  // With route data: the controller starts, and 500 ms later the map is ready.
  Click(0);
  EXPECT_EQ(host.mapStarts, 1);
  EXPECT_EQ(host.mapReady, 0);
  Fire(kTimerMapFeed);
  EXPECT_EQ(host.mapReady, 1);
  EXPECT_FALSE(host.Running(kTimerMapFeed));
  flow->MapFeed();  // the map switched off and on again: fed already
  EXPECT_EQ(host.mapStarts, 1);
  EXPECT_FALSE(host.Running(kTimerMapFeed));
  // The next recording, reached by the advance, is fed too.
  EndStreams();
  Opened();
  EXPECT_EQ(host.mapStarts, 2);
  EXPECT_TRUE(host.Running(kTimerMapFeed));
  Fire(kTimerMapFeed);
  // Without route data the map is ready at once, nothing started.
  views.hasRoute = false;
  EndStreams();
  Opened();
  EXPECT_EQ(host.mapStarts, 2);
  EXPECT_EQ(host.mapReady, 3);
  EXPECT_FALSE(host.Running(kTimerMapFeed));
  // A hidden map is not fed until it is shown; a recording still opening is not fed.
  host.mapShown = false;
  views.hasRoute = true;
  Click(0);
  EXPECT_EQ(host.mapStarts, 2);
  host.mapShown = true;
  flow->MapFeed();
  EXPECT_EQ(host.mapStarts, 3);
  flow->Select(1);
  flow->MapFeed();
  EXPECT_EQ(host.mapStarts, 3);
}

// ---- The rules as tables --------------------------------------------------------------------

TEST(PlaybackRules, NextRateCode) {
  struct Case {
    int c;
    int faster, faster_back, slower;
  } cases[] = {{4, 4, 4, 2}, {2, 4, 4, 1}, {1, 2, 2, -1}, {-1, 1, 1, -2}, {-2, 1, -1, -2}, {-4, -2, -2, 1}, {7, 1, 1, 1}};
  for (const Case& k : cases) {
    EXPECT_EQ(NextRateCode(k.c, true, kPlaying, false), k.faster) << k.c;
    EXPECT_EQ(NextRateCode(k.c, true, kPlaying, true), k.faster_back) << k.c;
    EXPECT_EQ(NextRateCode(k.c, false, kPlaying, false), k.slower) << k.c;
    EXPECT_EQ(NextRateCode(k.c, false, kPaused, false), 1) << k.c;
  }
}

TEST(PlaybackRules, LabelsNormalRateAndStartRate) {
  EXPECT_EQ(RateLabelText(1, true), 182);
  EXPECT_EQ(RateLabelText(2, true), 62);
  EXPECT_EQ(RateLabelText(4, true), 63);
  EXPECT_EQ(RateLabelText(-2, true), 64);
  EXPECT_EQ(RateLabelText(-4, true), 65);
  EXPECT_EQ(RateLabelText(3, true), 0);
  EXPECT_EQ(RateLabelText(1, false), 0);
  sMOVIEENTRY plain, lapse, parking;
  lapse.parkingFlag = 1;
  lapse.timeLapseFlag = 1;
  parking.parkingFlag = 1;
  EXPECT_EQ(NormalRate(plain), 1);
  EXPECT_EQ(NormalRate(lapse), -2);
  EXPECT_EQ(NormalRate(parking), 1);
  EXPECT_TRUE(IsParkingRecording(lapse));
  EXPECT_TRUE(IsParkingRecording(parking));
  EXPECT_FALSE(IsTimeLapseRecording(parking));
  // (current, remembered normal, normal) -> rate
  EXPECT_EQ(ChooseStartRate(2, 1, 1), 2);    // same kind: the user's rate stays
  EXPECT_EQ(ChooseStartRate(1, 1, -2), -2);  // into a time-lapse recording at ×1: ×0.5
  EXPECT_EQ(ChooseStartRate(-2, -2, 1), 1);  // out of one at its ×0.5: ×1
  EXPECT_EQ(ChooseStartRate(4, -2, 1), 4);   // faster than normal stays
  EXPECT_EQ(ChooseStartRate(-4, -2, 1), 1);
}

TEST(PlaybackRules, EndGuardSliderLimitAndSeekTarget) {
  EXPECT_EQ(EndGuardMargin(1, 33.0), 20);
  EXPECT_EQ(EndGuardMargin(2, 33.0), 41);
  EXPECT_EQ(EndGuardMargin(4, 33.0), 83);
  EXPECT_EQ(EndGuardMargin(-2, 66.0), 10);
  EXPECT_EQ(EndGuardMargin(1, 0.0), 20);  // 34.36426 ms assumed
  EXPECT_TRUE(EndGuardTriggers(280, 300, 20));
  EXPECT_FALSE(EndGuardTriggers(279, 300, 20));
  EXPECT_FALSE(EndGuardTriggers(5, 0, 20));
  EXPECT_EQ(SliderLimit(300, 20), 260);
  EXPECT_EQ(SliderLimit(30, 20), 0);
  EXPECT_TRUE(PollReachesSeekTarget(10, -1, 300));
  EXPECT_TRUE(PollReachesSeekTarget(900, 1000, 5000));   // within 5 + 100
  EXPECT_FALSE(PollReachesSeekTarget(894, 1000, 5000));
}

TEST(PlaybackRules, FrameUnitsAndStreamCounts) {
  // 30 frames a second in 33 ms ticks: 300 samples are 10 s, 303 ticks.
  EXPECT_EQ(CatalogueFramesToEngine(300, 30.0, 33.0), 303);
  EXPECT_EQ(CatalogueFramesToEngine(150, 15.0, 66.0), 151);
  EXPECT_EQ(CatalogueFramesToEngine(100, 25.0, 40.0), 100);
  EXPECT_EQ(CatalogueFramesToEngine(100, 0.0, 40.0), 100);
  sMOVIEENTRY both, front;
  both.frontPath = "f";
  both.rearPath = "r";
  front.frontPath = "f";
  EXPECT_EQ(StreamsToOpen(both, false), 2);
  EXPECT_EQ(StreamsToOpen(front, false), 1);
  EXPECT_EQ(StreamsToOpen(front, true), 1);
  EXPECT_EQ(StreamsToEnd(both, false, kModeFullPlay, false), 2);
  EXPECT_EQ(StreamsToEnd(both, false, kModeFullPlay, true), 1);
  EXPECT_EQ(StreamsToEnd(both, false, kModeSinglePlay, false), 1);
  // Shorter movie margins: 60, parking 5, parking time-lapse 8.
  sMOVIEENTRY parking = both, lapse = both;
  parking.parkingFlag = 1;
  lapse.parkingFlag = 1;
  lapse.timeLapseFlag = 1;
  EXPECT_FALSE(ShorterMovieCheck(both, 300, 240, 400).changes);
  EXPECT_TRUE(ShorterMovieCheck(both, 300, 239, 400).rearGone);
  EXPECT_FALSE(ShorterMovieCheck(both, 300, 239, 299).rearGone);
  EXPECT_TRUE(ShorterMovieCheck(parking, 30, 24, 30).rearGone);
  EXPECT_FALSE(ShorterMovieCheck(lapse, 30, 24, 30).changes);
}

TEST(PlaybackRules, ToolbarByPlayState) {
  ToolbarInputs in;
  in.listCount = 3;
  in.currentItem = 1;
  in.hasFront = in.hasRear = true;
  in.source = SourceType::kCard;
  // Buttons 0–5 by play state: stopped, paused, playing.
  const int states[] = {kStopped, kPaused, kPlaying};
  const bool expect[3][6] = {{false, true, true, false, false, true},
                             {true, true, true, false, false, true},
                             {true, true, true, true, true, true}};
  for (int s = 0; s < 3; ++s) {
    in.playState = states[s];
    const auto e = ToolbarEnableWithRecording(in);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(e[b], expect[s][b]) << "state " << states[s] << " button " << b;
    EXPECT_TRUE(e[6] && e[7] && e[8] && e[9] && e[13] && e[14] && e[15] && e[16] && e[17]);
    EXPECT_FALSE(e[18]);  // full mode
  }
  in.playState = kPlaying;
  in.rateCode = 4;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[4]);
  in.rateCode = -2;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[3]);
  // Light mode: fast only below ×1.
  in.mode = kModeLightPlay;
  in.rateCode = 1;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[4]);
  in.rateCode = -2;
  EXPECT_TRUE(ToolbarEnableWithRecording(in)[4]);
  EXPECT_TRUE(ToolbarEnableWithRecording(in)[18]);
  // First and last items, single-item list.
  in.currentItem = 0;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[1]);
  in.currentItem = 2;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[5]);
  in.listCount = 1;
  in.currentItem = 0;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[5]);
  // Single mode, rear in the main area, folder source.
  in.mode = kModeSinglePlay;
  in.frontInMain = false;
  in.source = SourceType::kFolder;
  auto e = ToolbarEnableWithRecording(in);
  EXPECT_FALSE(e[7]);   // convert needs the front camera in the main area
  EXPECT_FALSE(e[8]);   // save: card only
  EXPECT_FALSE(e[10]);
  EXPECT_FALSE(e[11]);
  EXPECT_TRUE(e[12]);
  in.source = SourceType::kFile;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[15]);
  in.hasRear = false;
  in.frontInMain = true;
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[12]);
  EXPECT_FALSE(ToolbarEnableWithRecording(in)[18]);
}

TEST(PlaybackRules, ControlPanelAndExchange) {
  using B = std::array<bool, 5>;
  EXPECT_EQ(ControlPanelEnable(3), (B{true, true, true, true, true}));
  EXPECT_EQ(ControlPanelEnable(4), (B{false, true, true, false, false}));
  for (int m : {1, 2, 5}) EXPECT_EQ(ControlPanelEnable(m), (B{false, false, false, false, false}));
  EXPECT_EQ(PanStep(29), (std::array<int, 2>{0, 30}));
  EXPECT_EQ(PanStep(30), (std::array<int, 2>{30, 0}));
  EXPECT_EQ(PanStep(31), (std::array<int, 2>{-30, 0}));
  EXPECT_EQ(PanStep(32), (std::array<int, 2>{0, -30}));
  EXPECT_EQ(PanStep(33), (std::array<int, 2>{0, 0}));
  // Button corners in panels of 140 × 120 (scale 1) and 210 × 180 (scale 1.5): up, left,
  // right, down, centre.
  using P = std::array<std::array<int, 2>, 5>;
  EXPECT_EQ(ControlPanelButtons(140, 120, 1.0), (P{{{54, 6}, {16, 44}, {92, 44}, {54, 82}, {54, 44}}}));
  EXPECT_EQ(ControlPanelButtons(210, 180, 1.5), (P{{{81, 9}, {24, 66}, {138, 66}, {81, 123}, {81, 66}}}));
  EXPECT_TRUE(FullScreenRefused(291, 300));
  EXPECT_FALSE(FullScreenRefused(290, 300));
  EXPECT_FALSE(FullScreenRefused(0, 0));
  EXPECT_EQ(ExchangeTarget(0, true, true), 1);
  EXPECT_EQ(ExchangeTarget(1, true, true), 0);
  EXPECT_EQ(ExchangeTarget(0, true, false), -1);
  EXPECT_EQ(ExchangeTarget(1, false, true), -1);
}

TEST(PlaybackRules, ZoomResetAfterAFrameReleaseOrTimer108) {
  struct Case {
    std::int64_t lParam;
    int mainCamera;
    CaptionDragMarks marks;
    int camera;           // whose zoom starts again (−1: none)
    CaptionDragMarks after;
  } cases[] = {
      {2, 0, {false, false}, 1, {false, false}},  // the second camera window, front in the main area
      {2, 1, {false, false}, 0, {false, false}},  // after the exchange the second window shows the front
      {0, 0, {false, false}, 0, {false, false}},  // timer 108 after a resize
      {1, 1, {false, false}, 1, {false, false}},
      {2, 0, {false, true}, -1, {false, false}},  // the second window was dragged by its caption
      {2, 0, {true, false}, 1, {true, false}},    // the main window's mark is not the frame's
      {0, 0, {true, true}, -1, {false, true}},    // the main window was moved, not sized
  };
  for (const Case& c : cases) {
    CaptionDragMarks marks = c.marks;
    EXPECT_EQ(ZoomResetCamera(c.lParam, c.mainCamera, marks), c.camera) << c.lParam << " " << c.mainCamera;
    EXPECT_EQ(marks.mainWindow, c.after.mainWindow) << c.lParam << " " << c.mainCamera;
    EXPECT_EQ(marks.secondWindow, c.after.secondWindow) << c.lParam << " " << c.mainCamera;
  }
}

}  // namespace
}  // namespace quillar::flow
