#pragma once
// The main window's recording flow without the window: opening the current item of the recording
// list (timers 101 and 102, the stream-opened count, the telemetry loader and the prefetch of the
// next item), the 100 ms position poll with the end guard, the end of a recording (next item,
// next folder, the last item held), previous and next, the transport commands, the rate steps,
// the movie and volume sliders, the camera exchange, sound fades as timer steps, the map feed
// (timer 110), source removal, long jobs and shutdown; where zoom mode ends and when an open
// right-click menu is closed.
//
// Every open attempt has an identity. The timers of an attempt, the stream-opened and -ended
// notifications and the telemetry-loaded message carry it, and a completion that belongs to an
// older attempt is dropped.
//
// Threads: every member runs on the user-interface thread. The telemetry loader and the prefetch
// run on threads the flow owns; they only call CameraPair::PrefetchTelemetry and FlowHost::Post.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/CameraPair.h"
#include "app/PlaybackRules.h"
#include "catalogue/Catalogue.h"

namespace quillar::flow {

// Timers of the main window.
enum FlowTimer : int {
  kTimerPoll = 100,
  kTimerOpen = 101,
  kTimerOpenTimeout = 102,
  kTimerFeedStart = 105,
  kTimerFadeIn = 107,
  kTimerRate = 109,
  kTimerMapFeed = 110,  // the map is marked ready this long after its controller started
  kTimerFadeOut = 111,  // fade-out steps (the volume is lowered without blocking)
};

// Messages posted to the window.
constexpr int kMsgTelemetryLoaded = 0x8515;

// How the current item was chosen.
enum NavSource : int { kNavUser = 0, kNavNext = 1, kNavPrevious = 2 };

// What the toolbar shows.
enum class Controls { kOpening, kListOnly, kRecording };

// The graph, the information panel and the map as the flow feeds them. The graph and the map
// build their own windows; the flow only calls these.
class PlaybackViews {
public:
  virtual ~PlaybackViews() = default;
  // Forget the recording (a new one opens, the source went away, a job starts).
  virtual void Reset() {}
  // Graph pacing: by telemetry sample (parking and time-lapse recordings) or by frame.
  virtual void SetSamplePacing(bool /*bySample*/) {}
  // The panel's trace flag.
  virtual void SetTrace(bool /*on*/) {}
  // Telemetry of the open recording was loaded (or not).
  virtual void TelemetryLoaded(bool /*ok*/) {}
  // Start feeding after a load (timer 105).
  virtual void StartFeeding() {}
  // The position poll: frame of the reference engine, the pending slider target (−1 none), the
  // play state.
  virtual void Position(std::int64_t /*frame*/, std::int64_t /*seekTarget*/, int /*playState*/) {}
  // The player is paused ("pause" to the map page).
  virtual void Paused() {}
  // The stop command: the map marker stops.
  virtual void Stopped() {}
  // Frames of the previous and next visible event mark around `frame` (wrapping); −1 when none.
  virtual std::int64_t PreviousEventFrame(std::int64_t /*frame*/) { return -1; }
  virtual std::int64_t NextEventFrame(std::int64_t /*frame*/) { return -1; }
  // Shows or hides the marks of event detector `kind` (graph and map), then rebuilds the event
  // list and redraws.
  virtual void SetDetectorVisible(int /*kind*/, bool /*on*/) {}
  // The rate code the reference engine plays at (the panel's speed caption); 0 when no
  // recording is loaded.
  virtual void PlaybackRate(int /*rateCode*/) {}
  // The loaded recording has route data (at least one position fix) for the map.
  virtual bool HasRoute() { return false; }
};

// What the flow asks of the window.
class FlowHost {
public:
  virtual ~FlowHost() = default;
  // Single-shot or repeating timer `id` carrying `token`; restarting replaces it.
  virtual void StartTimer(int id, int ms, std::uint64_t token) = 0;
  virtual void StopTimer(int id) = 0;
  // Queues `message` with `token` for OnMessage (any thread).
  virtual void Post(int message, std::uint64_t token) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // Applies the enable state of the toolbar and panels.
  virtual void ApplyControls(Controls controls) = 0;
  // Message box captioned "ERROR" with a UI text.
  virtual void ShowError(int uiText) = 0;
  virtual void SetPlayImage(bool playing) = 0;
  virtual void SetSpeedLabel(int uiText) = 0;
  virtual void SetSliderRange(std::int64_t maximum) = 0;
  virtual void SetSliderValue(std::int64_t value) = 0;
  virtual void EnableSlider(bool on) = 0;
  virtual void SetVolumeSlider(int /*value*/) {}
  virtual void SaveVolume(int /*value*/) {}
  // A surface shows its camera's "no picture" text (camera 0 front, 1 rear).
  virtual void ShowNoPicture(int /*camera*/, bool /*on*/) {}
  // The surfaces before an open (reset) and after it (mouse interaction on, re-fit, models).
  virtual void PrepareSurfaces() {}
  // Nothing could be opened: the surfaces show no picture of an earlier recording.
  virtual void BlankSurfaces() {}
  virtual void SurfacesOpened(bool /*combined*/) {}
  // The main camera changed (camera exchange, single mode following the only picture).
  virtual void MainCameraChanged(int /*camera*/) {}
  // Whether a recording file holds both pictures.
  virtual bool IsCombined(const sMOVIEENTRY& entry) = 0;
  // Selects the next folder of the tree, which fills the list through OnFolderSelected; false
  // when there is none.
  virtual bool SelectNextFolder() = 0;
  // Marks a row of the list as current.
  virtual void ShowCurrentRow(int /*row*/) {}
  virtual void LeaveFullScreen() {}
  // Zoom mode of the main camera's surface.
  virtual bool ZoomMode() { return false; }
  // Switches zoom mode off for both cameras (their zooms start again) and draws the zoom
  // button released.
  virtual void ZoomModeOff() {}
  // Closes the right-click menu of a surface when one is open.
  virtual void ClosePopupMenu() {}
  // The map window is shown (the map may be fed).
  virtual bool MapShown() { return false; }
  // Starts the map controller (it loads its page once).
  virtual void StartMap() {}
  // The map is ready: the map window's visibility is refreshed.
  virtual void MapReady() {}
  // The trace file is on the card.
  virtual bool TracePresent() { return false; }
  // Half the double-click time.
  virtual int RateDelayMs() { return 200; }
  // A steady clock in milliseconds (the fades keep their pace by it).
  virtual std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

class RecordingFlow {
public:
  RecordingFlow(CameraPair& pair, FlowHost& host, PlaybackViews& views, int mode);
  ~RecordingFlow();
  RecordingFlow(const RecordingFlow&) = delete;
  RecordingFlow& operator=(const RecordingFlow&) = delete;

  // The graph, panel and map fed from now on.
  void SetViews(PlaybackViews& views) { views_ = &views; }

  // ---- The list ----------------------------------------------------------------------------
  // A new list (source filled, filter changed); nothing is current.
  void SetList(const EntryVector& entries);
  // The user (or the program) chose row `row`; `play` false opens it held.
  void Select(int row, NavSource nav = kNavUser, bool play = true);
  // A folder of the tree was selected and filled the list; `byAdvance` when the flow moved on
  // to it at the end of the previous folder.
  void OnFolderSelected(const EntryVector& entries, bool byAdvance);

  // ---- Notifications ---------------------------------------------------------------------------
  void OnTimer(int id, std::uint64_t token);
  void OnMessage(int message, std::uint64_t token);
  void OnStreamOpened(int camera, std::uint64_t attempt);
  void OnStreamEnded(int camera, std::uint64_t attempt);
  // An engine cannot play its file at all (no opened notification will come for it).
  void OnStreamFailed(int camera, std::uint64_t attempt);
  // The engine's graph event "complete": the recording ended (whatever the stream count).
  void EngineCompleted();

  // ---- Commands ----------------------------------------------------------------------------------
  void PlayPause();                   // 38002
  void ToStart();                     // 38000 (without a job)
  void Previous();                    // 38001
  void Next();                        // 38005
  void RateStep(bool faster);         // 38003, 38004
  void ExchangeCamera();              // 38018 (single and light mode)
  void SliderPress(std::int64_t value, bool besideThumb);
  void SliderMove(std::int64_t value);
  void SliderRelease(std::int64_t value);
  void SetVolume(int value);
  // Keyboard steps: by milliseconds (keeping the play state), by frames (held), to the start
  // or the last frame the slider can reach.
  void StepMs(int ms);
  void StepFrames(int frames);
  void SeekHome();
  void SeekEnd();
  // The map's and the graph's messages.
  void SeekToFrame(std::int64_t frame);     // kMsgMapEventClicked
  void PreviousEvent();                     // kMsgGraphPrevEvent
  void NextEvent();                         // kMsgGraphNextEvent
  void AxisToggled(int axis, bool on);      // kMsgAxisToggled
  void EventMarkToggled(int box, bool on);  // kMsgSettingChanged, boxes 0–5

  // Full screen on (`entering`) or off; `apply` changes the window. While playing, the sound
  // fades out in timer steps, playback pauses, the window changes, and playback resumes with a
  // fade-in. Refused (false, nothing happens) when entering with fewer than 10 frames left. A
  // change already waiting for its fade takes no second one.
  bool ToggleFullScreen(bool entering, std::function<void()> apply);
  bool fullScreenPending() const { return static_cast<bool>(pendingWindowChange_); }

  // The map can take the recording's route (it was loaded, or the map window was switched on):
  // once per recording, a recording with route data starts the map controller and marks the map
  // ready 500 ms later (timer 110); without route data the map is marked ready at once. Nothing
  // happens while the map window is hidden.
  void MapFeed();

  // ---- Interruptions ----------------------------------------------------------------------------
  void SourceRemoved();   // kMsgSourceRemoved
  void JobStarting();     // a long job takes over
  void JobEnded();        // re-opens the current item held
  // A completed deletion refilled the list from the same source (0x8517); `emptyCard` when the
  // source is a card that has no recording left.
  void DeletionRefilled(bool emptyCard);
  void Shutdown();

  // ---- State -----------------------------------------------------------------------------------
  std::uint64_t attempt() const { return attempt_; }
  int currentItem() const { return current_; }
  int listCount() const { return static_cast<int>(list_.size()); }
  const EntryVector& list() const { return list_; }
  bool loaded() const { return loaded_; }
  bool opening() const { return opening_; }
  bool endNear() const { return endNear_; }
  bool atListEnd() const { return atListEnd_; }
  bool listExists() const { return listExists_; }
  int selector() const { return selector_; }
  int mainCamera() const { return mainCamera_; }
  int volume() const { return volume_; }
  std::int64_t seekTarget() const { return seekTarget_; }
  bool combined() const { return combined_; }
  int playState();
  // The toolbar's inputs (the window adds the source kind).
  ToolbarInputs Toolbar(SourceType source);
  bool hasFront() const;
  bool hasRear() const;

private:
  const sMOVIEENTRY* Current() const;
  void StartAttempt(int row, NavSource nav, bool play);
  void OpenNow();
  void OpenFailed(int result);
  void AttemptFinished();
  void LoadAndPlay();
  void StartPlayback();
  void RestoreNormalRate();
  void Advance();
  void FolderAdvance(bool reopenLast = true);
  void Poll();
  void ApplyRateStep();
  void FadeOut(std::function<void()> then);
  void FadeOutStep();
  // Stops a fade-out and drops what waited for it; a window change that waited is made now.
  void CancelFadeOut();
  void FadeInStep();
  // Steps a fade takes at this tick: one, or those of the ticks that came late.
  int FadeTicks();
  void SeekHeld(std::int64_t frame);
  void SliderSeek(std::int64_t value);
  std::int64_t Margin();
  std::int64_t Limit();
  void RefreshControls();
  void JoinThreads();
  void StartLoader();
  void StartPrefetch();

  CameraPair& pair_;
  FlowHost& host_;
  PlaybackViews* views_;
  const int mode_;

  EntryVector list_;
  bool listExists_ = false;
  int current_ = -1;
  std::uint64_t attempt_ = 0;
  NavSource nav_ = kNavUser;
  bool loaded_ = false;
  bool opening_ = false;
  bool playRequested_ = false;
  bool atListEnd_ = false;
  bool endNear_ = false;
  bool guardDisabled_ = false;
  bool combined_ = false;
  int opened_ = 0;
  int ended_ = 0;
  int toOpen_ = 1;
  int toEnd_ = 1;
  bool discardRearEnd_ = false;
  int mainCamera_ = 0;
  int selector_ = 2;
  int volume_ = 65535;
  int fadeLevel_ = 0;
  std::int64_t fadeTick_ = 0;
  std::function<void()> afterFadeOut_;
  std::function<void()> pendingWindowChange_;
  bool fadingOut_ = false;
  int rememberedNormal_ = 1;
  bool rateFaster_ = false;
  std::int64_t seekTarget_ = -1;
  // Movie slider press.
  bool sliderPressed_ = false;
  bool sliderBeside_ = false;
  bool sliderWasPlaying_ = false;
  bool releasePending_ = false;
  std::int64_t releaseValue_ = 0;
  std::array<bool, 2> noPicture_{};
  std::uint64_t mapFedAttempt_ = 0;  // the attempt whose recording the map feed ran for

  std::thread loader_;
  std::thread prefetch_;
  std::atomic<bool> stopping_{false};
};

// The marks of message 0x8009: a frame window (lParam 2, the second camera's) or timer 108 after
// the main window was moved or sized (lParam the main camera) asks for its camera's zoom to start
// again, unless that window has just been dragged by its caption, which keeps the zoom and only
// clears the mark.
struct CaptionDragMarks {
  bool mainWindow = false;    // the main window was dragged by its caption
  bool secondWindow = false;  // the second camera window was dragged by its caption
};
// The camera whose zoom starts again, or −1 when a mark was cleared instead.
int ZoomResetCamera(std::int64_t lParam, int mainCamera, CaptionDragMarks& marks);

}  // namespace quillar::flow
