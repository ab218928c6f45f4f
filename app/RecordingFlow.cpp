/*
 * Drives one recording at a time from the list through the camera pair, the host window and the
 * views. Selecting a row starts an attempt, and a delayed timer then opens it. The stream
 * notifications finish the attempt, telemetry is loaded, and a 100 ms poll moves the slider and
 * views. The end guard and the end notifications then advance to the next row or folder. Every
 * timer, message and notification carries an attempt number, and one that differs from attempt_ is
 * dropped. Pauses, seeks and window changes wait behind a fade-out. The loader and prefetch
 * threads call only PrefetchTelemetry and Post.
 */
#include "app/RecordingFlow.h"

#include <algorithm>
#include <chrono>

#include "text/UiTextId.h"

namespace quillar::flow {

namespace {
// The open runs 500 ms after an attempt starts. The 30 s timeout, started at the same moment, ends
// the wait if no stream reports.
constexpr int kOpenDelayMs = 500;
constexpr int kOpenTimeoutMs = 30000;
constexpr int kPollMs = 100;
constexpr int kFeedStartMs = 100;
constexpr int kMapReadyMs = 500;
// Detectors of the settings window's six event-mark boxes.
constexpr int kBoxDetector[6] = {9, 4, 5, 6, 7, 8};
}  // namespace

RecordingFlow::RecordingFlow(CameraPair& pair, FlowHost& host, PlaybackViews& views, int mode)
    : pair_(pair), host_(host), views_(&views), mode_(mode) {
  // Full mode drives both engines through selector 2. The other modes start on the front engine.
  selector_ = mode_ == kModeFullPlay ? 2 : 0;
}

// Joins any loader or prefetch thread, because their lambdas use this object.
RecordingFlow::~RecordingFlow() { JoinThreads(); }

void RecordingFlow::JoinThreads() {
  if (loader_.joinable()) loader_.join();
  if (prefetch_.joinable()) prefetch_.join();
}

const sMOVIEENTRY* RecordingFlow::Current() const {
  // Returns null while no row is selected or the index is outside the list, and every caller tests
  // for that.
  if (current_ < 0 || current_ >= listCount()) return nullptr;
  return &list_[static_cast<std::size_t>(current_)];
}

bool RecordingFlow::hasFront() const {
  const sMOVIEENTRY* e = Current();
  return e && !e->frontPath.empty();
}

bool RecordingFlow::hasRear() const {
  const sMOVIEENTRY* e = Current();
  // A combined file counts as having a rear picture even when its rear path is empty.
  return e && (!e->rearPath.empty() || combined_);
}

// Reports closed unless a recording is loaded or opening, whatever the engine itself says.
int RecordingFlow::playState() { return loaded_ || opening_ ? pair_.PlayState(selector_) : kClosed; }

ToolbarInputs RecordingFlow::Toolbar(SourceType source) {
  ToolbarInputs in;
  // Reads the engine directly, unlike playState(). A rate code of 0 marks the engine as inactive.
  in.playState = pair_.PlayState(selector_);
  in.rateCode = pair_.RateCode(selector_);
  in.engineActive = in.rateCode != 0;
  in.mode = mode_;
  in.listCount = listCount();
  in.currentItem = current_;
  in.hasFront = hasFront();
  in.hasRear = hasRear();
  in.frontInMain = mainCamera_ == 0;
  in.source = source;
  return in;
}

void RecordingFlow::RefreshControls() {
  if (opening_) {
    host_.ApplyControls(Controls::kOpening);
  } else if (loaded_ && Current()) {
    host_.ApplyControls(Controls::kRecording);
  } else {
    host_.ApplyControls(Controls::kListOnly);
  }
  // While nothing is loaded, the label is empty and the views get rate 0.
  host_.SetSpeedLabel(RateLabelText(pair_.RateCode(selector_), loaded_));
  views_->PlaybackRate(loaded_ ? pair_.RateCode(selector_) : 0);
}

// ---- The list ------------------------------------------------------------------------------

void RecordingFlow::SetList(const EntryVector& entries) {
  // The selection is cleared, and nothing opens until Select is called.
  list_ = entries;
  listExists_ = true;
  current_ = -1;
  atListEnd_ = false;
  RefreshControls();
}

void RecordingFlow::Select(int row, NavSource nav, bool play) {
  // Out-of-range rows are ignored, so an empty list never starts an attempt.
  if (row < 0 || row >= listCount()) return;
  current_ = row;
  host_.ShowCurrentRow(row);
  StartAttempt(row, nav, play);
}

void RecordingFlow::OnFolderSelected(const EntryVector& entries, bool byAdvance) {
  // Paused before the views reset, so the old recording does not keep sounding while the new list
  // comes in.
  if (pair_.PlayState(selector_) == kPlaying) pair_.Pause(selector_);
  views_->Reset();
  SetList(entries);
  if (!list_.empty()) {
    // A folder reached by advancing opens its first row as next. If that row fails, it is skipped
    // silently instead of showing an error.
    Select(0, byAdvance ? kNavNext : kNavUser);
  } else {
    atListEnd_ = true;
    // An empty folder sets the end flag and walks on to the following folder.
    FolderAdvance();
  }
}

// ---- Opening -------------------------------------------------------------------------------

void RecordingFlow::StartAttempt(int /*row*/, NavSource nav, bool play) {
  // A running attempt ends here: its timers stop and its late completions no longer count.
  host_.StopTimer(kTimerOpen);
  host_.StopTimer(kTimerOpenTimeout);
  host_.StopTimer(kTimerPoll);
  host_.StopTimer(kTimerFeedStart);
  host_.SetWaitCursor(false);
  if (fadingOut_) CancelFadeOut();
  // The old recording is stopped so it does not play during the 500 ms before the open.
  const int st = pair_.PlayState(selector_);
  if (st == kPlaying || st == kPaused) pair_.Stop(selector_);
  views_->Reset();
  loaded_ = false;
  endNear_ = false;
  guardDisabled_ = false;
  sliderPressed_ = false;
  releasePending_ = false;
  // The new number invalidates the token of every older timer, loader post and stream
  // notification.
  ++attempt_;
  nav_ = nav;
  playRequested_ = play;
  opening_ = true;
  host_.SetWaitCursor(true);
  host_.ApplyControls(Controls::kOpening);
  // Both timers start here, so the 30 s timeout includes the 500 ms open delay.
  host_.StartTimer(kTimerOpenTimeout, kOpenTimeoutMs, attempt_);
  host_.StartTimer(kTimerOpen, kOpenDelayMs, attempt_);
}

void RecordingFlow::OpenNow() {
  const sMOVIEENTRY* e = Current();
  host_.StopTimer(kTimerPoll);
  host_.EnableSlider(true);
  loaded_ = false;
  seekTarget_ = -1;
  host_.PrepareSurfaces();
  // The engines are closed before every open, so a failed open leaves nothing of the previous
  // recording playing.
  pair_.Close();
  if (!e) {
    // A row that has vanished ends the attempt like a failed open with result 0.
    OpenFailed(0);
    return;
  }
  views_->SetSamplePacing(IsParkingRecording(*e));
  // The host decides whether the files are combined. This choice sets the stream count and makes
  // hasRear() true.
  combined_ = host_.IsCombined(*e);
  opened_ = 0;
  ended_ = 0;
  toOpen_ = StreamsToOpen(*e, combined_);
  noPicture_ = {false, false};
  const int r = pair_.Open(e->frontPath, e->rearPath, combined_, attempt_);
  // A result of 2 (too short) is passed through so that OpenFailed can pick the matching error
  // text.
  if (r != 1) {
    OpenFailed(r);
    return;
  }
  // A right-click menu of the previous recording has nothing left to act on.
  host_.ClosePopupMenu();
  // The trace is shown only for parking recordings, and only when the host reports one.
  views_->SetTrace(host_.TracePresent() && IsParkingRecording(*e));
  // The wait cursor goes away now, although opening_ stays true until the streams report.
  host_.SetWaitCursor(false);
}

void RecordingFlow::OpenFailed(int result) {
  // The attempt is over; the controls come back for the list.
  host_.SetWaitCursor(false);
  host_.StopTimer(kTimerOpenTimeout);
  host_.StopTimer(kTimerOpen);
  opening_ = false;
  loaded_ = false;
  // Both values are taken before atListEnd_ changes. wasAtEnd records whether an end-of-list move
  // led to this failure.
  const bool last = current_ >= listCount() - 1;
  const bool wasAtEnd = atListEnd_;
  atListEnd_ = last;
  // Zoomed into a picture that is gone: the zoom ends unless the flow moves on past the list.
  if (!atListEnd_ && host_.ZoomMode()) host_.ZoomModeOff();
  host_.SetPlayImage(false);
  host_.BlankSurfaces();
  host_.ApplyControls(Controls::kListOnly);
  // A failed previous step on row 0 cannot go further back, so it moves forward to row 1 as next.
  if (nav_ == kNavNext || nav_ == kNavPrevious) {
    // Skipped silently, in the direction the user was going.
    if (nav_ == kNavPrevious && current_ > 0) {
      Select(current_ - 1, kNavPrevious, playRequested_);
    } else if (!last) {
      Select(current_ + 1, kNavNext, playRequested_);
    } else {
      // Nothing after it: a broken last item is not opened again.
      atListEnd_ = true;
      FolderAdvance(false);
    }
    return;
  }
  // A failure reached by moving past the list's end continues the folder walk instead of showing
  // an error.
  if (wasAtEnd) {
    FolderAdvance(false);
    return;
  }
  // A failure the user opened directly shows an error: result 2 gives the too-short text, and 0
  // gives the open-failed text.
  host_.ShowError(result == 2 ? uitext::kRecordingTooShort : uitext::kOpenMovieFailed);
}

void RecordingFlow::OnStreamOpened(int /*camera*/, std::uint64_t attempt) {
  if (attempt != attempt_ || !opening_) return;
  // The attempt finishes when opened_ reaches toOpen_ (1 or 2). Notifications after that are
  // dropped because opening_ is then false.
  if (++opened_ < toOpen_) return;
  AttemptFinished();
}

void RecordingFlow::OnStreamFailed(int /*camera*/, std::uint64_t attempt) {
  if (attempt != attempt_ || !opening_) return;
  // One failed stream fails the whole attempt, even when the other stream has opened.
  OpenFailed(0);
}

void RecordingFlow::AttemptFinished() {
  const sMOVIEENTRY* e = Current();
  if (!e) return;
  // In single and light mode the only picture there is becomes the main one.
  if (mode_ != kModeFullPlay && !combined_) {
    int camera = mainCamera_;
    // Example: in single mode a rear-only entry with the front as main camera switches both the
    // main camera and the selector to 1.
    if (e->frontPath.empty() && !e->rearPath.empty()) camera = 1;
    if (!e->frontPath.empty() && e->rearPath.empty()) camera = 0;
    if (camera != mainCamera_) {
      mainCamera_ = camera;
      selector_ = camera;
      host_.MainCameraChanged(camera);
    }
  }
  // Applied after the streams report, because the mode applies only to engines that are open.
  pair_.SetFrameSkipMode(mode_);
  host_.StopTimer(kTimerOpen);
  opening_ = false;
  endNear_ = false;
  host_.SurfacesOpened(combined_);
  // A missing front path blanks surface 0. A missing rear path matters only when the files are not
  // combined.
  if (e->frontPath.empty()) {
    noPicture_[0] = true;
    host_.ShowNoPicture(0, true);
  }
  if (e->rearPath.empty() && !combined_) {
    noPicture_[1] = true;
    host_.ShowNoPicture(1, true);
  }
  atListEnd_ = false;
  // Which ended notifications end the recording.
  discardRearEnd_ = false;
  bool frontLonger = false;
  if (toOpen_ == 2) {
    // Example: a front of 1800 frames × 33 ms is 59.4 s and a rear of 1700 × 33 ms is 56.1 s. The
    // 3.3 s gap exceeds 2 s, so in full mode the rear's end is discarded.
    const double front = static_cast<double>(pair_.Duration(0)) * pair_.FrameIntervalMs(0);
    const double rear = static_cast<double>(pair_.Duration(1)) * pair_.FrameIntervalMs(1);
    frontLonger = front - rear > 2000.0;
  }
  toEnd_ = StreamsToEnd(*e, combined_, mode_, frontLonger);
  discardRearEnd_ = frontLonger && mode_ == kModeFullPlay;
  // The slider range is in frames of the selected engine, which is the front one when both play.
  host_.SetSliderRange(pair_.Duration(selector_));
  host_.SetSliderValue(0);
  // A user pick loads telemetry on the loader thread. Next and previous load it inline and play at
  // once.
  if (nav_ == kNavUser) {
    StartLoader();
    return;
  }
  LoadAndPlay();
}

void RecordingFlow::StartLoader() {
  const sMOVIEENTRY* e = Current();
  // The previous loader is joined first, because assigning to a joinable std::thread terminates
  // the program.
  if (loader_.joinable()) loader_.join();
  // Copies of the paths go to the thread, so it never reads list_, which the UI thread may
  // replace.
  const std::string front = e->frontPath;
  const std::string rear = e->rearPath;
  const std::uint64_t token = attempt_;
  loader_ = std::thread([this, front, rear, token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    if (stopping_) return;
    if (!front.empty()) {
      // Asks for the front file, else the rear, the same pair LoadTelemetry later asks for, so
      // that call can take the prefetched set over.
      pair_.PrefetchTelemetry(front, "");
    } else {
      pair_.PrefetchTelemetry("", rear);
    }
    // The token comes back through OnMessage, which drops it if the user has moved to another
    // attempt.
    host_.Post(kMsgTelemetryLoaded, token);
  });
}

// Next/previous: the telemetry is loaded here and playback starts at once.
void RecordingFlow::LoadAndPlay() {
  const sMOVIEENTRY* e = Current();
  if (!loaded_) {
    // Set before loading, so the telemetry loads once per attempt and MapFeed sees a loaded
    // recording.
    loaded_ = true;
    const bool ok = pair_.LoadTelemetry(e->frontPath, e->frontPath.empty() ? e->rearPath : "");
    views_->TelemetryLoaded(ok);
    MapFeed();
    // A failed telemetry load leaves the recording open but not playing. Neither the poll timer
    // nor the feed timer starts, and playRequested_ stays set.
    if (!ok) {
      playRequested_ = true;
      host_.StopTimer(kTimerOpenTimeout);
      host_.SetWaitCursor(false);
      RefreshControls();
      return;
    }
  }
  const int normal = NormalRate(*e);
  const int current = pair_.RateCode(selector_);
  // An engine code of 0 is treated as ×1 before choosing. Storing this recording's normal rate
  // gives the next recording something to compare against.
  const int rate = ChooseStartRate(current == 0 ? 1 : current, rememberedNormal_, normal);
  rememberedNormal_ = normal;
  if (rate != current) pair_.SetRateCode(rate);
  pair_.SetVolume(volume_);
  // Playback starts only on request. Feeding starts 100 ms later, and the poll runs every 100 ms.
  if (playRequested_) StartPlayback();
  host_.StartTimer(kTimerFeedStart, kFeedStartMs, attempt_);
  host_.StartTimer(kTimerPoll, kPollMs, attempt_);
  host_.StopTimer(kTimerOpenTimeout);
  host_.SetWaitCursor(false);
  host_.SetPlayImage(pair_.PlayState(selector_) == kPlaying);
  RefreshControls();
}

void RecordingFlow::OnMessage(int message, std::uint64_t token) {
  if (message != kMsgTelemetryLoaded) return;
  // The loader of an older attempt finished after the user moved on: nothing to do.
  if (token != attempt_ || opening_ || loaded_) return;
  const sMOVIEENTRY* e = Current();
  if (!e) return;
  loaded_ = true;
  host_.SetWaitCursor(false);
  host_.StopTimer(kTimerOpenTimeout);
  // Unlike LoadAndPlay, a failed load here still starts the poll, and an end-of-list state also
  // starts playback.
  const bool ok = pair_.LoadTelemetry(e->frontPath, e->frontPath.empty() ? e->rearPath : "");
  views_->TelemetryLoaded(ok);
  MapFeed();
  if (ok) {
    const int normal = NormalRate(*e);
    const int current = pair_.RateCode(selector_);
    const int rate = ChooseStartRate(current == 0 ? 1 : current, rememberedNormal_, normal);
    rememberedNormal_ = normal;
    if (rate != current) pair_.SetRateCode(rate);
    pair_.SetVolume(volume_);
    if (playRequested_ || atListEnd_) StartPlayback();
    host_.SetPlayImage(pair_.PlayState(selector_) == kPlaying);
    host_.StartTimer(kTimerFeedStart, kFeedStartMs, attempt_);
  }
  host_.StartTimer(kTimerPoll, kPollMs, attempt_);
  RefreshControls();
}

void RecordingFlow::StartPlayback() {
  // A refused Play keeps playRequested_ set, and no fade-in starts.
  if (!pair_.Play(selector_)) {
    playRequested_ = true;
    return;
  }
  playRequested_ = false;
  // Fade the sound in from silence in timer steps.
  if (fadingOut_) CancelFadeOut();
  // The fade rises from silence by 2000 per 10 ms tick.
  fadeLevel_ = 0;
  pair_.SetVolume(0);
  fadeTick_ = host_.NowMs();
  host_.StartTimer(kTimerFadeIn, kFadeTickMs, attempt_);
}

int RecordingFlow::FadeTicks() {
  // A busy window delivers the 10 ms ticks late; the fade keeps its pace by taking the steps
  // of the ticks that were missed, so it never lasts longer than a third of a second.
  const std::int64_t now = host_.NowMs();
  const std::int64_t missed = (now - fadeTick_) / kFadeTickMs;
  // Example: a tick 45 ms after the previous one takes 4 steps (8000 units). Any gap beyond 330 ms
  // is clamped to 33 steps, which spans the whole 0..65535 range.
  const int n = static_cast<int>(std::clamp<std::int64_t>(missed, 1, 65535 / kFadeStep + 1));
  fadeTick_ = now;
  return n;
}

void RecordingFlow::FadeInStep() {
  fadeLevel_ += kFadeStep * FadeTicks();
  // Example: with volume 30000, the fifteenth step reaches it. The exact volume is then set and
  // the timer stops.
  if (fadeLevel_ >= volume_) {
    pair_.SetVolume(volume_);
    host_.StopTimer(kTimerFadeIn);
    return;
  }
  pair_.SetVolume(fadeLevel_);
}

void RecordingFlow::FadeOut(std::function<void()> then) {
  host_.StopTimer(kTimerFadeIn);
  // When nothing is playing and no fade runs, the continuation runs at once, synchronously, before
  // FadeOut returns.
  if (!fadingOut_ && pair_.PlayState(selector_) != kPlaying) {
    // Nothing sounds: no fade to wait for.
    fadeLevel_ = 0;
    if (then) then();
    return;
  }
  if (fadingOut_ && afterFadeOut_) {
    // A fade already runs: its step happens now, the new one continues from its level.
    auto previous = std::move(afterFadeOut_);
    afterFadeOut_ = nullptr;
    previous();
  } else if (!fadingOut_) {
    // A fresh fade starts from the full volume. A fade that is already running keeps its current
    // level.
    fadeLevel_ = volume_;
  }
  // Only one continuation is kept at a time. An earlier one has already run just above.
  afterFadeOut_ = std::move(then);
  fadingOut_ = true;
  fadeTick_ = host_.NowMs();
  host_.StartTimer(kTimerFadeOut, kFadeTickMs, attempt_);
}

void RecordingFlow::FadeOutStep() {
  fadeLevel_ -= kFadeStep * FadeTicks();
  if (fadeLevel_ > 0) {
    pair_.SetVolume(fadeLevel_);
    return;
  }
  fadeLevel_ = 0;
  pair_.SetVolume(0);
  host_.StopTimer(kTimerFadeOut);
  fadingOut_ = false;
  // The continuation is moved out before the call, because it may start another FadeOut that sets
  // afterFadeOut_ again.
  if (afterFadeOut_) {
    auto then = std::move(afterFadeOut_);
    afterFadeOut_ = nullptr;
    then();
  }
}

void RecordingFlow::CancelFadeOut() {
  // The pending continuation is dropped without running, and the volume stays at the level the
  // fade had reached. A pending window change is still applied so the toggle is not lost.
  host_.StopTimer(kTimerFadeOut);
  fadingOut_ = false;
  afterFadeOut_ = nullptr;
  if (pendingWindowChange_) {
    auto apply = std::move(pendingWindowChange_);
    pendingWindowChange_ = nullptr;
    apply();
  }
}

bool RecordingFlow::ToggleFullScreen(bool entering, std::function<void()> apply) {
  // Only one window change is handled at a time. A toggle during its fade returns false.
  if (pendingWindowChange_) return false;
  if (entering && loaded_ && FullScreenRefused(pair_.Position(selector_), pair_.Duration(selector_))) return false;
  // When nothing is playing, the change needs no fade and applies immediately.
  if (!loaded_ || opening_ || pair_.PlayState(selector_) != kPlaying) {
    apply();
    return true;
  }
  pendingWindowChange_ = std::move(apply);
  // While playing, the change happens in silence: fade out, pause, apply, then play again with a
  // fade-in.
  FadeOut([this] {
    auto change = std::move(pendingWindowChange_);
    pendingWindowChange_ = nullptr;
    // Whatever ran before this fade (a pause of its own) decides whether playback resumes.
    const bool playing = pair_.PlayState(selector_) == kPlaying;
    if (playing) pair_.Pause(selector_);
    if (change) change();
    if (playing) {
      StartPlayback();
    } else {
      pair_.SetVolume(volume_);
    }
  });
  return true;
}

// ---- Timers ----------------------------------------------------------------------------------

void RecordingFlow::OnTimer(int id, std::uint64_t token) {
  switch (id) {
    case kTimerOpen:
      // The open timer is one-shot and is stopped before the token check, so a stale tick cannot
      // repeat.
      host_.StopTimer(kTimerOpen);
      if (token == attempt_ && opening_) OpenNow();
      return;
    case kTimerOpenTimeout:
      host_.StopTimer(kTimerOpenTimeout);
      if (token != attempt_ || !opening_) return;
      // No stream came up in time: the wait ends and the controls come back.
      host_.SetWaitCursor(false);
      opening_ = false;
      atListEnd_ = false;
      endNear_ = false;
      RefreshControls();
      return;
    case kTimerPoll:
      // The poll timer repeats. Ticks of an older attempt, or ticks before a load, are ignored.
      if (token == attempt_ && loaded_) Poll();
      return;
    case kTimerFeedStart:
      host_.StopTimer(kTimerFeedStart);
      if (token != attempt_ || !loaded_) return;
      // Feeding the views and prefetching the next recording both start 100 ms after playback is
      // set up.
      views_->StartFeeding();
      StartPrefetch();
      return;
    case kTimerFadeIn:
      // Fade ticks are not matched against the attempt. They run whatever their token is.
      FadeInStep();
      return;
    case kTimerFadeOut:
      FadeOutStep();
      return;
    case kTimerRate:
      host_.StopTimer(kTimerRate);
      // rateFaster_ holds the direction of the most recent RateStep call.
      ApplyRateStep();
      return;
    case kTimerMapFeed:
      // The controller has had its time to load the page.
      host_.StopTimer(kTimerMapFeed);
      host_.MapReady();
      return;
    default:
      return;
  }
}

void RecordingFlow::StartPrefetch() {
  if (prefetch_.joinable()) prefetch_.join();
  // There is nothing to prefetch past the last row.
  if (current_ + 1 >= listCount()) return;
  const sMOVIEENTRY& next = list_[static_cast<std::size_t>(current_ + 1)];
  const std::string front = next.frontPath;
  // The rear path is passed only when the front path is empty, the same pair LoadTelemetry will
  // ask for.
  const std::string rear = next.frontPath.empty() ? next.rearPath : "";
  prefetch_ = std::thread([this, front, rear] {
    if (!stopping_) pair_.PrefetchTelemetry(front, rear);
  });
}

// ---- Position poll -----------------------------------------------------------------------------

std::int64_t RecordingFlow::Margin() {
  // Recomputed on every call from the current rate, so the margin grows at ×2 and ×4.
  return EndGuardMargin(pair_.RateCode(selector_), pair_.FrameIntervalMs(selector_));
}

std::int64_t RecordingFlow::Limit() { return SliderLimit(pair_.Duration(selector_), Margin()); }

void RecordingFlow::Poll() {
  const int st = pair_.PlayState(selector_);
  if (st != kPlaying) {
    // The views are told about a pause on every poll tick. A stopped engine gets nothing.
    if (st == kPaused) views_->Paused();
    return;
  }
  const std::int64_t pos = pair_.Position(selector_);
  const std::int64_t dur = pair_.Duration(selector_);
  const bool guard = EndGuardTriggers(pos, dur, Margin());
  if (guard) {
    // The fade-out starts once, on first entering the guard. endNear_ then blocks most commands
    // until the next attempt.
    if (!endNear_) {
      endNear_ = true;
      FadeOut(nullptr);
    }
    // Nothing a menu offers is taken from here on.
    host_.ClosePopupMenu();
    // The slider is disabled once on entering the guard, and enabled again if the position moves
    // back out of it.
    if (!guardDisabled_) {
      guardDisabled_ = true;
      host_.EnableSlider(false);
      RefreshControls();
    }
  } else if (guardDisabled_) {
    guardDisabled_ = false;
    host_.EnableSlider(true);
    RefreshControls();
  }
  // A position of 0, or −1 when unreadable, skips the marks and the views.
  if (pos > 0) {
    const sMOVIEENTRY* e = Current();
    if (e && !combined_ && !e->frontPath.empty() && !e->rearPath.empty()) {
      const double interval = pair_.FrameIntervalMs(0);
      // The catalogue's frame rate is preferred. Without it, the rate comes from the engine
      // interval: 33 ms gives about 30.3 fps.
      const double rate = e->frameRate > 0.0f ? e->frameRate : (interval > 0 ? 1000.0 / interval : 0.0);
      const auto front = CatalogueFramesToEngine(e->frameCounts[0], rate, interval);
      const auto rear = CatalogueFramesToEngine(e->frameCounts[1], rate, interval);
      const ShorterMovieMarks marks = ShorterMovieCheck(*e, front, rear, pos);
      if (marks.changes) {
        for (int cam = 0; cam < 2; ++cam) {
          const bool gone = cam == 0 ? marks.frontGone : marks.rearGone;
          // Only the change to gone calls the host. The stored flag follows the marks either way.
          if (gone && !noPicture_[static_cast<std::size_t>(cam)]) host_.ShowNoPicture(cam, true);
          noPicture_[static_cast<std::size_t>(cam)] = gone;
        }
      }
    }
    views_->Position(pos, seekTarget_, st);
    // The slider follows the poll only when no seek is pending or the position has come near the
    // target. The target is then cleared.
    if (PollReachesSeekTarget(pos, seekTarget_, dur)) {
      host_.SetSliderValue(pos);
      seekTarget_ = -1;
    }
  }
}

// ---- End of a recording ------------------------------------------------------------------------

void RecordingFlow::OnStreamEnded(int camera, std::uint64_t attempt) {
  if (attempt != attempt_ || opening_ || !Current()) return;
  // In full mode, the rear end is dropped when the front runs more than 2 s longer.
  if (camera == 1 && discardRearEnd_) return;
  // The count is reset before advancing, so the next recording counts from zero.
  if (++ended_ < toEnd_) return;
  ended_ = 0;
  Advance();
}

void RecordingFlow::EngineCompleted() {
  // An engine-wide completion advances at once, without counting stream ends.
  if (opening_ || !loaded_ || !Current()) return;
  ended_ = 0;
  Advance();
}

void RecordingFlow::Advance() {
  // The next row opens as next, so a broken row is skipped silently.
  if (current_ + 1 < listCount()) {
    Select(current_ + 1, kNavNext);
    return;
  }
  // After the last row: pause, return to the normal rate, and restore the full volume left silent
  // by the end-guard fade. Then walk to the next folder.
  const int st = pair_.PlayState(selector_);
  if (st == kPlaying) pair_.Pause(selector_);
  RestoreNormalRate();
  pair_.SetVolume(volume_);
  atListEnd_ = true;
  FolderAdvance();
}

void RecordingFlow::FolderAdvance(bool reopenLast) {
  if (host_.SelectNextFolder()) return;  // the tree filled the list through OnFolderSelected
  // The last recording of the last folder: opened again and held at its start.
  atListEnd_ = false;
  host_.ZoomModeOff();
  host_.LeaveFullScreen();
  views_->Reset();
  // The last row is reopened held at its start, as a user pick so its errors are shown.
  if (reopenLast && current_ >= 0 && current_ < listCount()) {
    Select(current_, kNavUser, false);
  } else {
    RefreshControls();
  }
}

void RecordingFlow::RestoreNormalRate() {
  const sMOVIEENTRY* e = Current();
  const int normal = e ? NormalRate(*e) : 1;
  // An engine code of 0 (no engine) is left untouched.
  if (pair_.RateCode(selector_) != normal && pair_.RateCode(selector_) != 0) pair_.SetRateCode(normal);
  host_.SetSpeedLabel(RateLabelText(pair_.RateCode(selector_), loaded_));
  views_->PlaybackRate(loaded_ ? pair_.RateCode(selector_) : 0);
}

// ---- Commands ------------------------------------------------------------------------------------

void RecordingFlow::PlayPause() {
  if (!loaded_ || opening_) return;
  const sMOVIEENTRY* e = Current();
  if (!e) return;
  if (pair_.PlayState(selector_) == kPlaying) {
    // Near the end a pause is ignored, because the end guard's fade-out is already running.
    if (endNear_) return;
    // The rate returns to normal before the pause takes effect.
    if (pair_.RateCode(selector_) != NormalRate(*e)) pair_.SetRateCode(NormalRate(*e));
    const std::uint64_t token = attempt_;
    FadeOut([this, token] {
      // A new attempt that starts during the fade cancels this pause.
      if (token != attempt_) return;
      pair_.Pause(selector_);
      host_.SetPlayImage(false);
      views_->Paused();
      RefreshControls();
    });
    return;
  }
  // Resuming takes this recording's normal rate as the remembered one.
  rememberedNormal_ = NormalRate(*e);
  StartPlayback();
  host_.SetPlayImage(pair_.PlayState(selector_) == kPlaying);
  RefreshControls();
}

void RecordingFlow::ToStart() {
  if (!loaded_ || opening_ || endNear_) return;
  RestoreNormalRate();
  pair_.SetVolume(volume_);
  views_->Stopped();
  const int st = pair_.PlayState(selector_);
  // Stop, then seek to 0, so the engine holds frame 0 on screen.
  if (st == kPlaying || st == kPaused) pair_.Stop(selector_);
  pair_.Seek(selector_, 0);
  seekTarget_ = -1;
  host_.SetSliderValue(0);
  views_->Position(0, -1, pair_.PlayState(selector_));
  host_.SetPlayImage(false);
  RefreshControls();
}

void RecordingFlow::Previous() {
  if (endNear_ || opening_ || !Current()) return;
  // Above row 0, the previous row opens. On row 0, playback goes back to the start of this
  // recording instead.
  if (current_ > 0) {
    const int st = pair_.PlayState(selector_);
    if (st == kPlaying) pair_.Pause(selector_);
    Select(current_ - 1, kNavPrevious);
    return;
  }
  // The first item: back to its start.
  RestoreNormalRate();
  SeekHeld(0);
  views_->Position(0, -1, pair_.PlayState(selector_));
}

void RecordingFlow::Next() {
  if (endNear_ || opening_ || !Current()) return;
  Advance();
}

void RecordingFlow::RateStep(bool faster) {
  if (endNear_ || !loaded_) return;
  rateFaster_ = faster;
  // The step happens only when the host's delay timer fires in ApplyRateStep.
  host_.StartTimer(kTimerRate, host_.RateDelayMs(), attempt_);
}

void RecordingFlow::ApplyRateStep() {
  if (endNear_ || !loaded_) return;
  const int c = pair_.RateCode(selector_);
  const int n = NextRateCode(c, rateFaster_, pair_.PlayState(selector_), pair_.CanPlayBackwards(selector_));
  // No change, for example faster while already at ×4, does nothing further.
  if (n == c) return;
  pair_.SetRateCode(n);
  // Both pictures stay aligned: every engine continues from the reference frame.
  const std::int64_t frame = pair_.Position(selector_);
  // An unreadable position (−1) skips the aligning seek.
  if (frame >= 0) pair_.SeekPlaying(selector_, frame);
  RefreshControls();
}

void RecordingFlow::ExchangeCamera() {
  // Exchanging cameras is available only in single and light modes.
  if (mode_ == kModeFullPlay || endNear_ || opening_ || !loaded_) return;
  const int target = ExchangeTarget(mainCamera_, hasFront(), hasRear());
  if (target < 0) return;
  const int old = mainCamera_;
  const std::int64_t p = pair_.Position(old);
  const int s = pair_.PlayState(old);
  mainCamera_ = target;
  selector_ = target;
  host_.MainCameraChanged(target);
  host_.SetSliderRange(pair_.Duration(target));
  // With a combined file both pictures come from one engine, so the old camera is paused only for
  // separate files.
  if (s == kPlaying && !combined_) pair_.Pause(old);
  // The position is clamped to the new camera's slider limit. Example: the old camera is at 1790
  // and the new limit is 1760, so playback continues at 1760.
  const std::int64_t at = std::max<std::int64_t>(0, std::min(p, Limit()));
  // A stopped or closed camera hands over as stopped at frame 0.
  if (s == kStopped || s == kClosed) {
    pair_.Stop(target);
    pair_.Seek(target, 0);
  } else if (s == kPlaying) {
    pair_.Seek(target, at);
    pair_.Play(target);
  } else {
    // Paused: a held seek shows the picture at the position; the new camera is paused too.
    pair_.Pause(target);
    pair_.Seek(target, at);
  }
  seekTarget_ = at;
  host_.SetSliderValue(s == kStopped ? 0 : at);
  views_->Position(s == kStopped ? 0 : at, seekTarget_, pair_.PlayState(target));
  // No fade happens here, so the full volume is set directly.
  pair_.SetVolume(volume_);
  RefreshControls();
}

// ---- Sliders --------------------------------------------------------------------------------------

void RecordingFlow::SliderPress(std::int64_t value, bool besideThumb) {
  if (opening_ || !loaded_ || endNear_) return;
  sliderPressed_ = true;
  sliderBeside_ = besideThumb;
  // Remembers whether it was playing, so SliderSeek can resume playback afterwards.
  sliderWasPlaying_ = pair_.PlayState(selector_) == kPlaying;
  releasePending_ = false;
  const std::uint64_t token = attempt_;
  // The seek waits for silence. A press beside the thumb seeks to the pressed value, and a release
  // during the fade is applied here once the fade ends.
  FadeOut([this, token, value, besideThumb] {
    if (token != attempt_) return;
    if (pair_.PlayState(selector_) == kPlaying) pair_.Pause(selector_);
    if (besideThumb) SliderSeek(value);
    if (releasePending_) {
      releasePending_ = false;
      if (!besideThumb) SliderSeek(releaseValue_);
    }
  });
}

void RecordingFlow::SliderMove(std::int64_t value) {
  if (opening_ || !sliderPressed_ || sliderBeside_) return;
  // A drag only previews the views, clamped to the limit. The engine does not seek until release.
  const std::int64_t v = std::min(value, Limit());
  views_->Position(v, v, pair_.PlayState(selector_));
}

void RecordingFlow::SliderRelease(std::int64_t value) {
  if (opening_ || !sliderPressed_) return;
  sliderPressed_ = false;
  if (sliderBeside_) {
    // Seeked at the press; playback resumes once that has happened.
    if (fadingOut_) return;
    return;
  }
  // A release during the fade is stored for the press's continuation to apply.
  if (fadingOut_) {
    releasePending_ = true;
    releaseValue_ = value;
    return;
  }
  SliderSeek(value);
}

void RecordingFlow::SliderSeek(std::int64_t value) {
  // Example: duration 1800 with margin 20 gives a limit of 1760. A value of 1790 seeks to 1760,
  // and a negative value seeks to 0.
  const std::int64_t at = std::max<std::int64_t>(0, std::min(value, Limit()));
  pair_.Seek(selector_, at);
  seekTarget_ = at;
  host_.SetSliderValue(at);
  views_->Position(at, at, pair_.PlayState(selector_));
  // Playback resumes with a fade-in only if it was playing at the press.
  if (sliderWasPlaying_) {
    sliderWasPlaying_ = false;
    StartPlayback();
  } else {
    pair_.SetVolume(volume_);
  }
  host_.SetPlayImage(pair_.PlayState(selector_) == kPlaying);
  RefreshControls();
}

void RecordingFlow::SetVolume(int value) {
  // During a fade-out the engine volume is left alone, so the fade keeps its course toward
  // silence.
  volume_ = std::clamp(value, 0, 65535);
  host_.SaveVolume(volume_);
  host_.SetVolumeSlider(volume_);
  if (!fadingOut_) pair_.SetVolume(volume_);
}

// ---- Keyboard and the views' jumps ----------------------------------------------------------

void RecordingFlow::SeekHeld(std::int64_t frame) {
  if (!loaded_ || opening_) return;
  const std::int64_t at = std::max<std::int64_t>(0, std::min(frame, Limit()));
  // A playing engine uses SeekPlaying, so the play state does not change.
  if (pair_.PlayState(selector_) == kPlaying) {
    pair_.SeekPlaying(selector_, at);
  } else {
    pair_.Seek(selector_, at);
  }
  seekTarget_ = at;
  host_.SetSliderValue(at);
  // Paused or stopped, the poll feeds nothing: the graph, panel and map follow the seek here.
  views_->Position(at, at, pair_.PlayState(selector_));
}

void RecordingFlow::StepMs(int ms) {
  if (!loaded_ || endNear_) return;
  const double interval = pair_.FrameIntervalMs(selector_);
  if (interval <= 0) return;
  // Steps start from the pending target, so quick repeated steps add up. Example: 5000 ms at a 33
  // ms interval moves 151 frames.
  const std::int64_t from = seekTarget_ >= 0 ? seekTarget_ : pair_.Position(selector_);
  SeekHeld(from + static_cast<std::int64_t>(ms / interval));
}

void RecordingFlow::StepFrames(int frames) {
  if (!loaded_ || endNear_) return;
  // Frame steps always pause first.
  if (pair_.PlayState(selector_) == kPlaying) {
    pair_.Pause(selector_);
    host_.SetPlayImage(false);
  }
  const std::int64_t from = seekTarget_ >= 0 ? seekTarget_ : pair_.Position(selector_);
  SeekHeld(from + frames);
  RefreshControls();
}

void RecordingFlow::SeekHome() {
  if (!endNear_) SeekHeld(0);
}

void RecordingFlow::SeekEnd() {
  // The end key seeks to the slider limit, which stays short of the end guard.
  if (!endNear_) SeekHeld(Limit());
}

void RecordingFlow::SeekToFrame(std::int64_t frame) {
  // A negative frame means no event was found, and it is ignored.
  if (frame >= 0) SeekHeld(frame);
}

void RecordingFlow::PreviousEvent() {
  if (!loaded_) return;
  SeekToFrame(views_->PreviousEventFrame(pair_.Position(selector_)));
}

void RecordingFlow::NextEvent() {
  if (!loaded_) return;
  SeekToFrame(views_->NextEventFrame(pair_.Position(selector_)));
}

void RecordingFlow::AxisToggled(int axis, bool on) {
  // Axes 0 to 2 show the detector of the same number.
  if (axis >= 0 && axis <= 2) views_->SetDetectorVisible(axis, on);
}

void RecordingFlow::EventMarkToggled(int box, bool on) {
  // Box 0 shows detector 9, and boxes 1 to 5 show detectors 4 to 8.
  if (box >= 0 && box < 6) views_->SetDetectorVisible(kBoxDetector[box], on);
}

// ---- The map ---------------------------------------------------------------------------------

void RecordingFlow::MapFeed() {
  // The map is fed once per attempt, and only while a recording is loaded and the map is shown.
  if (!loaded_ || mapFedAttempt_ == attempt_ || !host_.MapShown()) return;
  mapFedAttempt_ = attempt_;
  if (views_->HasRoute()) {
    // With a route, the map starts and is reported ready 500 ms later. Without a route, it is
    // reported ready at once.
    host_.StartMap();
    host_.StartTimer(kTimerMapFeed, kMapReadyMs, attempt_);
    return;
  }
  host_.MapReady();
}

// ---- Interruptions ----------------------------------------------------------------------------

void RecordingFlow::SourceRemoved() {
  if (!listExists_) return;  // already handled
  for (int id : {kTimerOpen, kTimerOpenTimeout, kTimerPoll, kTimerFeedStart, kTimerFadeIn, kTimerFadeOut, kTimerRate}) {
    host_.StopTimer(id);
  }
  CancelFadeOut();
  host_.SetWaitCursor(false);
  ++attempt_;  // whatever was on its way belongs to the removed source
  loaded_ = false;
  opening_ = false;
  const int st = pair_.PlayState(selector_);
  if (st == kPlaying) pair_.Pause(selector_);
  if (st == kPlaying || st == kPaused) pair_.Stop(selector_);
  // Only a positive rate code other than 1 is reset to ×1. Slow (negative) codes are left as they
  // are.
  if (pair_.RateCode(selector_) > 0 && pair_.RateCode(selector_) != 1) pair_.SetRateCode(1);
  pair_.Close();
  if (mainCamera_ != 0) {
    mainCamera_ = 0;
    host_.MainCameraChanged(0);
  }
  // The main camera goes back to the front, and the selector returns to its value from
  // construction.
  selector_ = mode_ == kModeFullPlay ? 2 : 0;
  views_->Reset();
  host_.SetPlayImage(false);
  list_.clear();
  listExists_ = false;
  current_ = -1;
  atListEnd_ = false;
  endNear_ = false;
  host_.ZoomModeOff();
  host_.LeaveFullScreen();
  RefreshControls();
}

void RecordingFlow::JobStarting() {
  for (int id : {kTimerOpen, kTimerOpenTimeout, kTimerPoll, kTimerFeedStart, kTimerFadeIn, kTimerFadeOut, kTimerRate}) {
    host_.StopTimer(id);
  }
  CancelFadeOut();
  ++attempt_;
  opening_ = false;
  if (loaded_) {
    RestoreNormalRate();
    pair_.SetVolume(volume_);
    // Seek to 0, then stop, so the held picture is the first frame.
    pair_.Seek(selector_, 0);
    views_->Position(0, -1, kStopped);
    pair_.Stop(selector_);
  }
  // Empty paths cancel any prefetch that is still running.
  pair_.PrefetchTelemetry("", "");
  // The files may change: the engines let go of them.
  pair_.Close();
  loaded_ = false;
  views_->Reset();
}

void RecordingFlow::JobEnded() {
  if (current_ >= 0 && current_ < listCount()) {
    // After the job, the current row is reopened, held at its start.
    Select(current_, kNavUser, false);
  } else {
    RefreshControls();
  }
}

void RecordingFlow::DeletionRefilled(bool emptyCard) {
  // Only an emptied card ends the zoom and resets the views.
  if (!emptyCard) return;
  host_.ZoomModeOff();
  views_->Reset();
}

void RecordingFlow::Shutdown() {
  // Set first, so a loader or prefetch thread that has not yet started its read skips it.
  stopping_ = true;
  for (int id : {kTimerOpen, kTimerOpenTimeout, kTimerPoll, kTimerFeedStart, kTimerFadeIn, kTimerFadeOut, kTimerRate,
                 kTimerMapFeed}) {
    host_.StopTimer(id);
  }
  CancelFadeOut();
  ++attempt_;
  const int st = pair_.PlayState(selector_);
  if (st == kPlaying) pair_.Pause(selector_);
  views_->Reset();
  // The threads are joined before Close, so neither calls into the pair during or after it.
  JoinThreads();
  pair_.Close();
  loaded_ = false;
  opening_ = false;
}

int ZoomResetCamera(std::int64_t lParam, int mainCamera, CaptionDragMarks& marks) {
  // A parameter of 2 means the second window, and anything else means the main one. A set drag
  // mark consumes this call, clears itself and returns −1.
  bool& mark = lParam == 2 ? marks.secondWindow : marks.mainWindow;
  if (mark) {
    mark = false;
    return -1;
  }
  // The second window resets to the camera opposite the main one, and the main window to the main
  // camera. Example: with main camera 1, the second window gets 0.
  return lParam == 2 ? 1 - (mainCamera & 1) : (mainCamera & 1);
}

}  // namespace quillar::flow
