// Main window: playing recordings — the recording flow's commands, messages, slider
// notifications and keys, the toolbar's enable table while a recording is open, and the list's
// hand-over of the chosen row.
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/main/CControllerDlg.h"
#include "app/ui/main/CEnginePair.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "app/ui/main/ViroveRid.h"
#include "mp4/TelemetryHolder.h"
#include "playcore/MovieView.h"
#include "playcore/ui/CMovieStatic.h"
#include "text/UiText.h"
#include "views/MapProtocol.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CInfoDlg.h"
#include "views/ui/CMapDlgWrap.h"

namespace quillar::ui {

namespace {

// Maps the file manager's source kind to the flow's source type; kNone, and any value the switch
// does not list, falls through to kNone.
flow::SourceType SourceTypeOf(FilerSourceKind kind) {
  switch (kind) {
    case FilerSourceKind::kCard: return flow::SourceType::kCard;
    case FilerSourceKind::kFolder: return flow::SourceType::kFolder;
    case FilerSourceKind::kFile: return flow::SourceType::kFile;
    case FilerSourceKind::kNone: break;
  }
  return flow::SourceType::kNone;
}


// The acceleration graph and the map fed by the position poll: the front camera's telemetry once
// it is loaded, the position and length of the reference camera, a pending seek and the play
// state. The map gets the recording's route and the graph's event pins, and the marker follows
// the position point of the shown frame.
class GraphViews : public flow::PlaybackViews {
public:
  // The graph is taken by reference but held like the map and panel in a QPointer; the map and
  // panel may be null. The two callbacks read the flow's current row on every call, so the views
  // always see the row that is current now.
  GraphViews(views::ui::CGSensorDlg& graph, CMapDlgWrap* map, views::ui::CInfoDlg* panel,
             flow::CameraPair& pair, std::function<int()> listIndex,
             std::function<const sMOVIEENTRY*()> entry)
      : graph_(&graph), map_(map), panel_(panel), pair_(pair), listIndex_(std::move(listIndex)),
        entry_(std::move(entry)) {}

  // Stops feeding, so Position calls are ignored until StartFeeding runs again; the map gets the
  // current row with an empty route and a length of 0.
  void Reset() override {
    feeding_ = false;
    hasRoute_ = false;
    if (graph_) graph_->SetRecording(nullptr, false);
    if (map_) map_->SetRecording(listIndex_(), {}, 0);
    if (panel_) panel_->Reset();
  }
  void SetSamplePacing(bool bySample) override { bySample_ = bySample; }
  bool HasRoute() override { return hasRoute_; }
  void SetTrace(bool on) override { trace_ = on; }
  // Feeding stays off until StartFeeding. When `ok` is false the telemetry is null, so the map
  // gets no points and hasRoute_ turns false, the graph is cleared and the panel is reset.
  // hasRoute_ is true only when at least one point has a valid fix.
  void TelemetryLoaded(bool ok) override {
    feeding_ = false;
    const TelemetryHolder* telemetry = ok ? FrontTelemetry(pair_) : nullptr;
    if (map_) {
      std::vector<sGPSPOINT> points;
      if (telemetry) telemetry->WithActive([&](const sSENSORSET& set) { points = set.points; });
      hasRoute_ = std::any_of(points.begin(), points.end(), [](const sGPSPOINT& p) { return p.valid; });
      // Index 2 is the camera the pair reports position, length and play state for (the reference
      // camera in the class comment above).
      map_->SetRecording(listIndex_(), points, static_cast<int>(pair_.Duration(2)));
    }
    // The graph rebuilds its event list here; eventListChanged sends the pins.
    if (graph_) graph_->SetRecording(telemetry, bySample_);
    if (panel_) {
      const sMOVIEENTRY* e = entry_();
      if (telemetry && e) {
        panel_->SetRecording(PanelRecording(*telemetry, *e));
      } else {
        panel_->Reset();
      }
    }
  }
  // Timer 105, 100 ms after the load: the views follow the position from now on, starting with
  // where the recording stands.
  void StartFeeding() override {
    // A negative position is clamped to frame 0; -1 goes in as the seek target, the same value
    // PreviousEventFrame returns when there is none.
    feeding_ = true;
    const std::int64_t at = pair_.Position(2);
    Position(std::max<std::int64_t>(0, at), -1, pair_.PlayState(2));
  }
  // Does nothing until StartFeeding has run. Each present view gets the frame, and the graph also
  // gets the length as an int.
  void Position(std::int64_t frame, std::int64_t seekTarget, int playState) override {
    if (!feeding_) return;
    if (graph_) {
      graph_->SetPlayPosition(static_cast<int>(frame), static_cast<int>(pair_.Duration(2)));
      graph_->SetSeekTarget(static_cast<int>(seekTarget));
      graph_->SetPlayState(GraphState(playState));
    }
    if (map_) {
      // Both coordinates are kNoPosition when the frame's sample has no valid fix.
      const mapview::LatLng at = PointAt(frame);
      map_->SetPosition(static_cast<int>(frame), at.lat, at.lng);
      map_->SetMapStatus(MapStatus(playState));
    }
    if (panel_) {
      panel_->SetSeekTarget(static_cast<int>(seekTarget));
      panel_->SetPlayPosition(static_cast<int>(frame));
    }
  }
  // The map status codes follow MapStatus below: 0 playing, 1 paused, 2 stopped.
  void Paused() override {
    if (graph_) graph_->SetPlayState(views::ui::CGSensorDlg::PlayState::kPaused);
    if (map_) map_->SetMapStatus(1);
  }
  void Stopped() override {
    if (graph_) graph_->SetPlayState(views::ui::CGSensorDlg::PlayState::kStopped);
    if (map_) map_->SetMapStatus(2);
  }

  // Returns -1 without a graph, or when the graph's event list has no event before `frame`.
  std::int64_t PreviousEventFrame(std::int64_t frame) override {
    if (!graph_) return -1;
    return views::PreviousEventFrame(graph_->eventList(), graph_->switches(), static_cast<int>(frame)).value_or(-1);
  }
  std::int64_t NextEventFrame(std::int64_t frame) override {
    if (!graph_) return -1;
    return views::NextEventFrame(graph_->eventList(), graph_->switches(), static_cast<int>(frame)).value_or(-1);
  }
  // Detectors 0-2 are the graph's axes; the others are the settings window's six switches. The
  // graph rebuilds its event list, and the map's pins follow (eventListChanged).
  void SetDetectorVisible(int kind, bool on) override {
    // Kinds 0-2 toggle graph axes. kSwitchDetector gives the detector kind of each settings
    // switch: kind 9 is switch 0 and kind 4 is switch 1. Kind 3, kinds above 9 and negative kinds
    // match nothing and change nothing.
    if (!graph_) return;
    if (kind >= 0 && kind <= 2) {
      graph_->ApplyAxisToggle(kind, on ? 1 : 0);
      return;
    }
    constexpr int kSwitchDetector[6] = {9, 4, 5, 6, 7, 8};
    for (int which = 0; which < 6; ++which) {
      if (kSwitchDetector[which] == kind) graph_->ApplySettingsSwitch(which, on ? 1 : 0);
    }
  }
  void PlaybackRate(int rateCode) override {
    if (panel_) panel_->SetPlaybackRate(rateCode);
  }

  // The pins of the graph's event list, for the map.
  void SendEventPins() {
    // Without telemetry the pin list stays empty, which clears the map's pins. Entries whose
    // sample index lies beyond the sample array are skipped. The events hold pointers into the
    // active set's samples, and EventPins runs inside the same WithActive call that exposes them.
    if (!map_ || !graph_) return;
    const TelemetryHolder* telemetry = FrontTelemetry(pair_);
    std::vector<mapview::CrashPin> pins;
    if (telemetry) {
      telemetry->WithActive([&](const sSENSORSET& set) {
        std::vector<mapview::MapEvent> events;
        for (const views::EventEntry& entry : graph_->eventList()) {
          if (entry.sample >= set.samples.size()) continue;
          // The list holds only the shown detectors, so every entry is shown on the map.
          events.push_back({entry.kind, true, &set.samples[entry.sample]});
        }
        pins = mapview::EventPins(events, listIndex_());
      });
    }
    map_->SetEventPins(std::move(pins));
  }

private:
  // Any state other than playing or paused is drawn as stopped.
  static views::ui::CGSensorDlg::PlayState GraphState(int playState) {
    using S = views::ui::CGSensorDlg::PlayState;
    switch (playState) {
      case flow::kPlaying: return S::kPlaying;
      case flow::kPaused: return S::kPaused;
      default: return S::kStopped;
    }
  }
  static int MapStatus(int playState) {
    switch (playState) {
      case flow::kPlaying: return 0;
      case flow::kPaused: return 1;
      default: return 2;
    }
  }
  // What the panel needs of the open recording: the start time of its first telemetry record
  // (the entry's when the block has no position record), the reference camera's frame duration,
  // the trigger kind from the entry, the recorder settings from the block's header.
  views::ui::CInfoDlg::Recording PanelRecording(const TelemetryHolder& telemetry, const sMOVIEENTRY& e) {
    // The start time is the entry's own, replaced by the first position point's time when the
    // block has points. Header settings 0 and 1 count as on when nonzero, and the resolution code
    // comes from the entry's rear quality code.
    views::ui::CInfoDlg::Recording r;
    r.telemetry = &telemetry;
    r.start = e.startTime;
    telemetry.WithActive([&](const sSENSORSET& set) {
      if (!set.points.empty()) r.start = set.points.front().time;
      r.speedDisplay = set.header.settings[0] != 0;
      r.gpsSetting = set.header.settings[1] != 0;
    });
    r.frameDurationMs = pair_.FrameIntervalMs(2);
    r.timeLapse = e.timeLapseFlag != 0;
    r.parking = e.parkingFlag != 0;
    r.traceFile = trace_;
    r.resolutionCode = e.rearQualityCode;
    return r;
  }
  // The position of `frame`'s sample when it has a fix, else kNoPosition.
  mapview::LatLng PointAt(std::int64_t frame) const {
    mapview::LatLng at{mapview::kNoPosition, mapview::kNoPosition};
    const TelemetryHolder* telemetry = FrontTelemetry(pair_);
    if (!telemetry || frame < 0) return at;
    telemetry->WithActive([&](const sSENSORSET& set) {
      if (static_cast<std::size_t>(frame) >= set.frameMap.size()) return;
      const sGSAMPLE* sample = set.frameMap[static_cast<std::size_t>(frame)];
      if (!sample || !sample->point || !sample->point->valid) return;
      at = {sample->point->latitude, sample->point->longitude};
    });
    return at;
  }

  // If a view window is destroyed, its pointer reads null and every method above skips that view.
  QPointer<views::ui::CGSensorDlg> graph_;
  QPointer<CMapDlgWrap> map_;
  QPointer<views::ui::CInfoDlg> panel_;
  flow::CameraPair& pair_;
  std::function<int()> listIndex_;
  std::function<const sMOVIEENTRY*()> entry_;
  bool bySample_ = false;
  bool trace_ = false;
  // Off after Reset and TelemetryLoaded, on from StartFeeding; gates Position.
  bool feeding_ = false;
  bool hasRoute_ = false;
};

// Compares only the front and rear paths, pairwise and in order; other entry fields are ignored.
// The same paths in a different order count as a different list.
bool SameList(const EntryVector& a, const EntryVector& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].frontPath != b[i].frontPath || a[i].rearPath != b[i].rearPath) return false;
  }
  return true;
}

}  // namespace

// The shortcuts are made even without a camera pair. Without makePair no pictures are created and
// flow_ stays null, so FlowCommand and FlowMessage return false. The pictures exist before
// makePair runs, so the pair can draw into them.
void ViroveRid::CreateFlow() {
  CreateShortcuts();
  if (!options_.makePair) return;
  // The pictures fill the main surface and the second camera window's surface.
  for (int cam = 0; cam < 2; ++cam) {
    PlaceholderPane* host = cam == 0 ? surface_ : secondSurface_;
    // A layout with zero margins lets the picture fill its host; SetMainCamera later moves the
    // pictures between these two layouts.
    auto* box = new QVBoxLayout(host);
    box->setContentsMargins(0, 0, 0, 0);
    movie_[static_cast<std::size_t>(cam)] = new CMovieStatic(host);
    box->addWidget(movie_[static_cast<std::size_t>(cam)]);
    // A graph event of the engine reaches the window as kMsgEngineEvent (the event code in wParam).
    connect(movie_[static_cast<std::size_t>(cam)], &CMovieStatic::engineEvent, this,
            [this](qintptr code, qintptr param) { PostSkinMessage(this, kMsgEngineEvent, code, param); });
  }
  pair_ = options_.makePair(*this);
  // A null pair leaves the pictures in place but no flow.
  if (!pair_) return;
  MainModelChanged();
  // The display coming back (a screen added or the primary one changed, the session active
  // again) draws the held pictures anew.
  connect(qApp, &QGuiApplication::screenAdded, this, [this] { RepaintPictures(); });
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { RepaintPictures(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) RepaintPictures();
  });
  flowHost_ = std::make_unique<CFlowHost>(this);
  // The flow starts with *views_, which here is still noViews_ unless SetPlaybackViews ran
  // earlier; the graph views below replace it through SetPlaybackViews.
  flow_ = std::make_unique<flow::RecordingFlow>(*pair_, *flowHost_, *views_, selection_.operatingMode);
  flowHost_->SetFlow(flow_.get());
  flow_->SetVolume(volume_);
  if (graph_) {
    // The row callback clamps a missing selection to row 0 (currentItem -1 gives 0). The entry
    // callback returns null when there is no current item or the row lies past the list.
    auto made = std::make_unique<GraphViews>(
        *graph_, mapController_, infoPanel_, *pair_,
        [this] { return flow_ ? std::max(flow_->currentItem(), 0) : 0; },
        [this]() -> const sMOVIEENTRY* {
          if (!flow_ || flow_->currentItem() < 0) return nullptr;
          const auto row = static_cast<std::size_t>(flow_->currentItem());
          return row < flow_->list().size() ? &flow_->list()[row] : nullptr;
        });
    // The raw pointer captured by the pin lambda stays valid while graphViews_ owns the object.
    GraphViews* fed = made.get();
    graphViews_ = std::move(made);
    SetPlaybackViews(graphViews_.get());
    connect(graph_, &views::ui::CGSensorDlg::eventListChanged, this, [fed] { fed->SendEventPins(); });
    if (mapController_) {
      connect(mapController_, &CMapDlgWrap::markerClicked, this, [this](int frame) {
        if (flow_) flow_->SeekToFrame(frame);
      });
    }
    connect(graph_, &views::ui::CGSensorDlg::seekRequested, this, [this](int frame) {
      if (flow_) flow_->SeekToFrame(frame);
    });
  }
  connect(fileManager_, &CFilerContainerDlg::openRecording, this, [this](int row) { OnOpenRecording(row); });
}

void ViroveRid::SetPlaybackViews(flow::PlaybackViews* views) {
  // A null argument restores the do-nothing noViews_, so views_ is never null, and a running flow
  // switches to the new views at once.
  views_ = views ? views : &noViews_;
  if (flow_) flow_->SetViews(*views_);
}

void ViroveRid::OnOpenRecording(int row) {
  // Ignored while showingRow_ is set. While advancing_ is set, the flow gets the whole shown
  // folder rather than the chosen row.
  if (!flow_ || showingRow_) return;
  const EntryVector& shown = fileManager_->shownEntries();
  if (advancing_) {
    // The folder the flow moved on to at the end of the last one.
    flow_->OnFolderSelected(shown, true);
    return;
  }
  // The flow's list is replaced only when it has none or the paths differ, so choosing another row
  // of the same list keeps the flow's list.
  if (!flow_->listExists() || !SameList(flow_->list(), shown)) flow_->SetList(shown);
  flow_->Select(row, flow::kNavUser);
}

mainwin::ListState ViroveRid::ListStateNow() const {
  return listExists_ ? mainwin::ListState::kListPresent : mainwin::ListState::kNoList;
}

void ViroveRid::ApplyFlowControls() {
  // Opening and list-only states go through ApplyListState. In the recording state nothing changes
  // while a file-manager job runs; otherwise the flow's table for the current source type sets
  // every button.
  if (!flow_ || !flowHost_) return;
  switch (flowHost_->controls()) {
    case flow::Controls::kOpening:
      ApplyListState(mainwin::ListState::kOpening, listHasItems_);
      return;
    case flow::Controls::kListOnly:
      ApplyListState(ListStateNow(), listHasItems_);
      return;
    case flow::Controls::kRecording:
      break;
  }
  if (filerHost_ && filerHost_->jobRunning()) return;
  listState_ = mainwin::ListState::kListPresent;
  const auto e = flow::ToolbarEnableWithRecording(flow_->Toolbar(SourceTypeOf(fileManager_->sourceKind())));
  for (int i = 0; i < mainwin::kToolbarButtons; ++i) enabled_[static_cast<std::size_t>(i)] = e[static_cast<std::size_t>(i)];
  // Near the end nothing that changes playback is taken.
  if (flow_->endNear()) {
    // Buttons 0-5 are switched off while the flow reports the end as near; the keys for Previous
    // and Next read these same flags.
    for (int i = 0; i <= 5; ++i) enabled_[static_cast<std::size_t>(i)] = false;
  }
  // The caption buttons and the side windows are enabled again, whatever the list state set them
  // to.
  for (CSkinButton* b : {closeBtn_, maxBtn_, minBtn_}) b->setEnabled(true);
  for (QWidget* w : {static_cast<QWidget*>(infoPanel_), static_cast<QWidget*>(fileManager_),
                     static_cast<QWidget*>(controlPanel_)}) {
    w->setEnabled(true);
  }
  RefreshToolbarLook();
}

bool ViroveRid::FlowCommand(int command) {
  if (!flow_) return false;
  // Returns true when the flow handled the command. Commands 38001-38005 are previous, play/pause,
  // rate down, rate up and next.
  switch (command) {
    case kCmdToStart:
      if (filerHost_ && filerHost_->jobRunning()) return false;  // ends the job instead
      flow_->ToStart();
      return true;
    case 38001:
      flow_->Previous();
      return true;
    case 38002:
      flow_->PlayPause();
      return true;
    case 38003:
      flow_->RateStep(false);
      return true;
    case 38004:
      flow_->RateStep(true);
      return true;
    case 38005:
      flow_->Next();
      return true;
    case kCmdSwitchCamera:
      flow_->ExchangeCamera();
      return true;
    default:
      return false;
  }
}

// Returns false without a flow and for messages the flow does not take, so the caller can handle
// them elsewhere. For slider messages wParam names the slider and lParam carries its value.
bool ViroveRid::FlowMessage(int message, qintptr wParam, qintptr lParam) {
  if (!flow_) return false;
  switch (message) {
    case flow::kMsgTelemetryLoaded:
      flow_->OnMessage(message, static_cast<std::uint64_t>(wParam));
      return true;
    case kMsgStreamReady:
      flow_->OnStreamOpened(static_cast<int>(wParam), static_cast<std::uint64_t>(lParam));
      return true;
    case kMsgStreamEnded:
      flow_->OnStreamEnded(static_cast<int>(wParam), static_cast<std::uint64_t>(lParam));
      return true;
    case kMsgStreamFailed:
      flow_->OnStreamFailed(static_cast<int>(wParam), static_cast<std::uint64_t>(lParam));
      return true;
    case kMsgSliderPress:
    case kMsgSliderMove:
    case kMsgSliderRelease:
      // The volume slider (38101) sets the volume on press, move and release alike; any slider
      // other than 38100 and 38101 is left unhandled.
      if (wParam == 38101) {
        flow_->SetVolume(static_cast<int>(lParam));
        return true;
      }
      if (wParam != 38100) return false;
      if (message == kMsgSliderPress) {
        // The flow also learns whether the press landed beside the thumb rather than on it.
        flow_->SliderPress(lParam, movieSlider_->pressedBesideThumb());
      } else if (message == kMsgSliderMove) {
        flow_->SliderMove(lParam);
      } else {
        flow_->SliderRelease(lParam);
      }
      return true;
    case kMsgMapEventClicked:
      flow_->SeekToFrame(lParam);
      return true;
    case kMsgGraphPrevEvent:
      flow_->PreviousEvent();
      return true;
    case kMsgGraphNextEvent:
      flow_->NextEvent();
      return true;
    case kMsgAxisToggled:
      flow_->AxisToggled(static_cast<int>(wParam), lParam != 0);
      return true;
    case kMsgEngineEvent:
      // Engine events with other codes are ignored but still reported as handled.
      if (wParam == kEngineEventComplete) {
        flow_->EngineCompleted();
      } else if (wParam == kEngineEventFullScreenLost) {
        // With a recording playing normally the window follows the picture; otherwise it only
        // leaves full screen when nothing is loaded.
        if (flowHost_->controls() == flow::Controls::kRecording && flow_->listCount() > 0 && flow_->loaded()) {
          // Here the full-screen change goes through the flow, which pauses and resumes playback
          // around it.
          FullScreenCommand();
        } else if (!flow_->loaded() && isFullScreenState()) {
          ToggleFullScreen();
        }
      }
      return true;
    default:
      return false;
  }
}

void ViroveRid::CreateShortcuts() {
  struct Key {
    QKeySequence key;
    std::function<void()> action;
  };
  // PageUp and PageDown check enabled_[1] and enabled_[5], so they obey the toolbar's enable
  // table, including the end-near rule. The arrow, Home and End keys need only a flow, and Space
  // goes through OnCommand like the toolbar button.
  const Key keys[] = {
      {QKeySequence(Qt::Key_Space), [this] { OnCommand(38002); }},
      {QKeySequence(Qt::Key_Left), [this] { if (flow_) flow_->StepMs(-1000); }},
      {QKeySequence(Qt::Key_Right), [this] { if (flow_) flow_->StepMs(1000); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { if (flow_) flow_->StepFrames(-1); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { if (flow_) flow_->StepFrames(1); }},
      {QKeySequence(Qt::Key_Home), [this] { if (flow_) flow_->SeekHome(); }},
      {QKeySequence(Qt::Key_End), [this] { if (flow_) flow_->SeekEnd(); }},
      {QKeySequence(Qt::Key_PageUp), [this] { if (enabled_[1]) OnCommand(38001); }},
      {QKeySequence(Qt::Key_PageDown), [this] { if (enabled_[5]) OnCommand(38005); }},
      {QKeySequence(Qt::Key_F11), [this] { FullScreenCommand(); }},
      {QKeySequence(Qt::Key_Escape), [this] { if (isFullScreenState()) FullScreenCommand(); }},
  };
  for (const Key& k : keys) {
    // Each shortcut is parented to the window and fires only while this window is active.
    auto* s = new QShortcut(k.key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, k.action);
  }
  movieSlider_->setToolTip(QStringLiteral("← → 1 s   Shift+← → 1 frame   Home / End"));
  surface_->setToolTip(QStringLiteral("F11 / Esc"));
}

// ---- Surfaces ------------------------------------------------------------------------------

void ViroveRid::ShowNoPicture(int camera, bool on) {
  // `camera & 1` keeps the index at 0 or 1 (camera 3 gives 1). The flag is stored even when no
  // picture exists.
  noPicture_[static_cast<std::size_t>(camera & 1)] = on;
  CMovieStatic* m = movie_[static_cast<std::size_t>(camera & 1)];
  if (!m) return;
  if (!on) {
    m->SetNoPicture(NoPicture::None);
  } else if (camera == 0) {
    // The KV20 family names its front camera the main camera.
    m->SetNoPicture(NoPicture::FrontText, Text(this, (selection_.family == Family::KV20) ? uitext::kNoMainCameraData
                                                                                         : uitext::kNoFrontCameraData));
  } else {
    m->SetNoPicture(NoPicture::RearText, Text(this, uitext::kNoRearCameraData));
  }
}

void ViroveRid::PrepareSurfaces() {
  // Clears both no-picture flags and resets each existing picture before a recording's surfaces
  // open.
  noPicture_ = {false, false};
  for (CMovieStatic* m : movie_) {
    if (!m) continue;
    m->ResetSurface();
    m->SetNoPicture(NoPicture::None);
  }
}

void ViroveRid::SurfacesOpened(bool /*combined*/) {
  // The front camera shows its previous display model again, the rear camera the flat picture.
  for (int cam = 0; cam < 2; ++cam) {
    CMovieStatic* m = movie_[static_cast<std::size_t>(cam)];
    if (!m) continue;
    // The front camera goes back to previousModel_[0]; the rear camera is always set to model 5,
    // and its previous model is set to match.
    const int model = cam == 0 ? previousModel_[0] : 5;
    displayModel_[static_cast<std::size_t>(cam)] = model;
    if (cam == 1) previousModel_[1] = model;
    DisplayState s = m->GetDisplayState();
    s.model = model;
    m->SetDisplayState(s);
    m->SetDisplayModelNumber(model);
    m->SetInteractionEnabled(true);
  }
  ApplyLayout();
  MainModelChanged();
}

void ViroveRid::SetMainCamera(int camera) {
  // Pictures are swapped only when the main camera's picture is not already in the main surface.
  // Each one is taken out of its layout, reparented and added to the other layout; reparenting
  // hides a widget in Qt, hence the show calls.
  mainCamera_ = camera & 1;
  // The main camera's picture moves into the main area, the other one into the second window.
  if (movie_[0] && movie_[1]) {
    CMovieStatic* main = movie_[static_cast<std::size_t>(mainCamera_)];
    CMovieStatic* other = movie_[static_cast<std::size_t>(1 - mainCamera_)];
    if (main->parentWidget() != surface_) {
      surface_->layout()->removeWidget(other);
      secondSurface_->layout()->removeWidget(main);
      main->setParent(surface_);
      other->setParent(secondSurface_);
      surface_->layout()->addWidget(main);
      secondSurface_->layout()->addWidget(other);
      main->show();
      other->show();
    }
  }
  // The second camera window shows the other camera.
  secondCamera_->setWindowTitle(Text(
      this, mainCamera_ == 0 ? uitext::kRearCamera
                             : ((selection_.family == Family::KV20) ? uitext::kMainCamera : uitext::kFrontCamera)));
  // Changing the main camera resets both cameras' zooms.
  if (view_) {
    view_->mainCamera = mainCamera_;
    view_->secondCamera = 1 - mainCamera_;
    view_->ResetZoom(0);
    view_->ResetZoom(1);
  }
  ApplyLayout();
  MainModelChanged();
  RefreshToolbarLook();
}

void ViroveRid::MainModelChanged() {
  // The control panel gets the main camera's model, but the front picture always gets
  // displayModel_[0], even when the rear camera is main. The engine is told only when the pair is
  // a CEnginePair and a recording is loaded.
  const int model = displayModel_[static_cast<std::size_t>(mainCamera_)];
  if (CMovieStatic* m = movie_[0]) {
    // The front picture follows a model chosen while a recording is open.
    m->SetDisplayModelNumber(displayModel_[0]);
    auto* engines = dynamic_cast<CEnginePair*>(pair_.get());
    if (engines && flow_ && flow_->loaded()) engines->pair().SetDisplayModel(kPairFront, displayModel_[0]);
  }
  if (view_) {
    // The zoom area tracks the main surface's current size.
    view_->zoomAreaWidth = surface_->width();
    view_->zoomAreaHeight = surface_->height();
  }
  controlPanel_->SetDisplayModel(model);
}

void ViroveRid::FullScreenCommand() {
  // Without a flow the window switches directly. With one, the target state is worked out before
  // the switch and the flow runs the callback at its chosen moment.
  if (!flow_) {
    ToggleFullScreen();
    return;
  }
  flow_->ToggleFullScreen(!isFullScreenState(), [this] {
    ToggleFullScreen();
    // The zoom centres follow the new picture area.
    if (view_) {
      view_->zoomAreaWidth = surface_->width();
      view_->zoomAreaHeight = surface_->height();
      view_->ResetZoom(0);
      view_->ResetZoom(1);
    }
  });
}

void ViroveRid::RepaintPictures() {
  // Does nothing unless a recording is loaded. The engine redraws its window only when playback is
  // not playing; the pictures are updated either way.
  if (!flow_ || !flow_->loaded()) return;
  for (CMovieStatic* m : movie_) {
    if (m) m->update();
  }
  if (auto* engines = dynamic_cast<CEnginePair*>(pair_.get()); engines && flow_->playState() != flow::kPlaying) {
    engines->pair().RefreshWindow(kPairBoth);
  }
}

}  // namespace quillar::ui
