// Main window: the movie surfaces. Their view control on the camera pair (drag, flick, zoom),
// the right-click menu with its enable states and check marks, the still capture, the zoom-mode,
// display-model, aspect, reset, flip and mirror commands, the double click (camera to the main
// area, full screen), and the second camera window's messages and closing.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QThread>

#include "app/Settings.h"
#include "app/SurfaceMenu.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/main/CControllerDlg.h"
#include "app/ui/main/CEnginePair.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/CStillCaptureHost.h"
#include "app/ui/main/CSurfaceMenu.h"
#include "app/ui/main/PlaceholderPane.h"
#include "app/ui/main/ViroveRid.h"
#include "playcore/ui/CMovieStatic.h"
#include "text/UiText.h"
#include "views/ui/CInfoDlg.h"

namespace quillar::ui {

namespace {

// The view operations of the surfaces on the real engines, by camera, through the camera pair
// (engine = camera for two files; engine 0 with sink = camera for a combined file). Without
// movie engines (a stand-in pair) every call does nothing.
class PairSurfaceEngine : public SurfaceEngine {
public:
  explicit PairSurfaceEngine(flow::CameraPair* pair) : engines_(dynamic_cast<CEnginePair*>(pair)) {}

  int DragModelView(int camera, float dx, float dy, float zoom) override {
    return engines_ ? engines_->pair().DragModelView(camera, dx, dy, zoom) : 0;
  }
  void CommitSphereDrag(int camera) override {
    if (engines_) engines_->pair().CommitSphereDrag(camera);
  }
  void ResetSphereView(int camera) override {
    if (engines_) engines_->pair().ResetSphereView(camera);
  }
  int ToggleMirror(int camera) override { return engines_ ? engines_->pair().ToggleMirror(camera) : 0; }
  void RefreshWindow(int camera) override {
    if (engines_) engines_->pair().RefreshWindow(camera);
  }
  void SetZoom(int camera, int centreX, int centreY, int offsetX, int offsetY, float zoom, int keepAspect) override {
    if (engines_) engines_->pair().SetZoom(camera, centreX, centreY, offsetX, offsetY, zoom, keepAspect != 0);
  }
  void SetAspectMode(int camera, int mode) override {
    if (engines_) engines_->pair().SetAspectMode(camera, mode);
  }
  int GetAspectMode() override {
    if (!engines_) return -1;
    CMovieEngine& reference = engines_->pair().ReferenceEngine();
    return reference.Opened() ? reference.WindowRecord(0).aspectMode : -1;
  }
  void SetModelAspect(int camera, int width, int height) override {
    if (engines_) engines_->pair().SetModelAspect(camera, width, height);
  }
  bool GetVideoSize(int camera, int* width, int* height) override {
    return engines_ && engines_->pair().GetVideoSize(camera, width, height) == 1;
  }
  Rect GetPictureRect(int camera) override {
    if (!engines_) return {};
    CCameraPair& pair = engines_->pair();
    if (pair.Combined()) return pair.Engine(0).WindowRecord(camera & 1).picture;
    return pair.Engine(camera).WindowRecord(0).picture;
  }
  int GetPlayState(int camera) override {
    if (!engines_) return 0;
    CCameraPair& pair = engines_->pair();
    CMovieEngine& e = pair.Combined() ? pair.Engine(0) : pair.Engine(camera);
    return e.Opened() ? e.PlayState() : 0;
  }

private:
  CEnginePair* engines_;
};

// Runs the window's events (not the user's) until `done` or `ms` have passed.
bool WaitWithoutInput(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    QThread::msleep(5);
  }
  return done();
}

}  // namespace

QMenu* ViroveRid::surfaceMenu() const { return menu_.data(); }

void ViroveRid::WireSurfaces() {
  // Closed by the window manager: the camera stays hidden (it keeps playing in step, so that it
  // shows the right picture when asked back by a double click on a frame's caption band).
  connect(secondCamera_, &CMovieDialog::closedByUser, this, [this] { secondClosedByUser_ = true; });
  connect(secondCamera_, &CMovieDialog::movedByCaption, this, [this] { captionMarks_.secondWindow = true; });
  if (!pair_ || !movie_[0] || !movie_[1]) return;
  surfaceEngine_ = std::make_unique<PairSurfaceEngine>(pair_.get());
  view_ = std::make_unique<MovieViewControl>(*surfaceEngine_);
  view_->aspectFlag = ProcessSettings().Read(setting::kDisplay, setting::kAspect) == "off" ? 0 : 1;
  for (int cam = 0; cam < 2; ++cam) {
    CMovieStatic* m = movie_[static_cast<std::size_t>(cam)];
    m->Assign(view_.get(), cam);
    m->SetDisplayModelNumber(displayModel_[static_cast<std::size_t>(cam)]);
    connect(m, &CMovieStatic::menuRequested, this, [this](QPoint at, int camera) { OpenSurfaceMenu(at, camera); });
    connect(m, &CMovieStatic::doubleClicked, this, [this](int camera) { SurfaceDoubleClicked(camera); });
  }
  controlPanel_->SetViewControl(view_.get());
  zoomArea_ = QSize();
  SurfacesLaidOut();
}

void ViroveRid::SyncViewControl() {
  if (!view_) return;
  view_->mainCamera = mainCamera_;
  view_->secondCamera = 1 - mainCamera_;
  QSize area(layout_.movieArea.w, layout_.movieArea.h);
  if (isFullScreenState()) area = screen() ? screen()->geometry().size() : size();
  view_->zoomAreaWidth = area.width();
  view_->zoomAreaHeight = area.height();
}

void ViroveRid::SurfacesLaidOut() {
  if (!view_) return;
  SyncViewControl();
  const QSize area(view_->zoomAreaWidth, view_->zoomAreaHeight);
  if (area == zoomArea_) return;
  // A new size of the movie area (resize, full screen, display model): the zooms start again.
  zoomArea_ = area;
  for (int cam = 0; cam < 2; ++cam) {
    const bool zoomed = view_->Zoom(cam).zoom != 1.0f;
    view_->ResetZoom(cam);
    if (zoomed) view_->ApplyZoom(cam);
  }
}

// ---- Commands -------------------------------------------------------------------------------

bool ViroveRid::SurfaceCommand(int command) {
  const bool endNear = flow_ && flow_->endNear();
  SyncViewControl();
  switch (command) {
    case 38006:
      CaptureStill();
      return true;
    case 38009:  // zoom mode of both cameras
      if (endNear) return true;
      if (view_) {
        view_->ToggleZoomMode();
        zoomMode_ = view_->Surface(mainCamera_).zoomMode;
        for (CMovieStatic* m : movie_) m->UpdateCursor();
      } else {
        zoomMode_ = !zoomMode_;
      }
      RefreshToolbarLook();
      return true;
    case kCmdDisplayModel:
      CycleDisplayModel();
      return true;
    case 38200:  // aspect
      if (!view_ || !flow_ || !flow_->loaded()) return true;
      ProcessSettings().Write(setting::kDisplay, setting::kAspect, view_->AspectCommand() == 1 ? "on" : "off");
      return true;
    case 38201:  // reset the sphere of the menu's surface
      if (view_) view_->ResetCommand(menuCamera_);
      menuCamera_ = -1;
      return true;
    case 38011:  // the toolbar's flip and mirror are the menu's
    case 38202:
      if (view_) {
        flip_ = view_->FlipCommand() != 0;
      } else {
        flip_ = !flip_;
      }
      RefreshToolbarLook();
      update();
      return true;
    case 38012:
    case 38203:
      if (view_) {
        mirror_ = view_->MirrorCommand() != 0;
      } else {
        mirror_ = !mirror_;
      }
      RefreshToolbarLook();
      update();
      return true;
    default:
      return false;
  }
}

bool ViroveRid::MainZoomMode() const { return view_ ? view_->Surface(mainCamera_).zoomMode : zoomMode_; }

void ViroveRid::SwitchZoomModeOff() {
  if (view_) {
    SyncViewControl();
    for (int cam = 0; cam < 2; ++cam) {
      if (view_->Surface(cam).zoomMode) view_->SetZoomMode(cam, false);
    }
    for (CMovieStatic* m : movie_) {
      if (m) m->UpdateCursor();
    }
  }
  zoomMode_ = false;
  RefreshToolbarLook();
}

void ViroveRid::CycleDisplayModel() {
  if (flow_ && flow_->endNear()) return;
  if (view_) {
    view_->Moment(0).Clear();
    view_->CommitSphereDrag(0);
  }
  const int next = mainwin::NextDisplayModel(displayModel_[0], selection_.operatingMode == kModeLight);
  displayModel_[0] = next;
  previousModel_[0] = next;
  if (movie_[0]) movie_[0]->SetDisplayModelNumber(next);
  if (auto* engines = dynamic_cast<CEnginePair*>(pair_.get())) engines->pair().SetDisplayModel(kPairFront, next);
  ApplyLayout();
  MainModelChanged();
  if (mapShown_) PlaceDockedWindows();
  if (view_) {
    SyncViewControl();
    view_->ApplyAspect(0);
    view_->ResetZoom(0);
    view_->HandZoomsToEngines(0);
  }
  RefreshToolbarLook();
}

// ---- Right-click menu -----------------------------------------------------------------------

void ViroveRid::OpenSurfaceMenu(const QPoint& globalPos, int camera) {
  if (!flow_ || !view_ || menu_ || stillRunning_) return;
  if (flow_->opening() || flow_->endNear()) return;
  camera &= 1;
  SurfaceMenuState s;
  s.playState = flow_->playState();
  s.surfaceCamera = camera;
  s.surfaceModel = displayModel_[static_cast<std::size_t>(camera)];
  s.fullScreen = isFullScreenState();
  s.operatingMode = selection_.operatingMode;
  s.flipped = flip_;
  s.mirrored = mirror_;
  s.hasRear = flow_->hasRear();
  s.otherCameraHasPicture = mainCamera_ == 0 ? flow_->hasRear() : flow_->hasFront();
  s.rateStep = pair_->RateCode(flow_->selector());
  menuCamera_ = camera;
  std::unique_ptr<QMenu> menu = MakeSurfaceMenu(this, s, uiRow());
  menu_ = menu.get();
  QAction* chosen = menu->exec(globalPos);
  const int command = chosen ? chosen->data().toInt() : 0;
  menu.reset();
  // The move that follows the menu is not a drag.
  movie_[static_cast<std::size_t>(camera)]->NoteMenuShown();
  if (command != 0) OnCommand(command);
}

void ViroveRid::contextMenuEvent(QContextMenuEvent* e) {
  // Beside a panorama the window's own area up to the file manager's edge opens the main
  // surface's menu too.
  if (isFullScreenState() || !view_ || displayModel_[static_cast<std::size_t>(mainCamera_)] != kModelWideScreen) {
    CResizeDialog::contextMenuEvent(e);
    return;
  }
  const QRect area(layout_.movieArea.x, layout_.movieArea.y, layout_.movieArea.w + S(375), layout_.movieArea.h);
  if (!area.contains(e->pos())) {
    CResizeDialog::contextMenuEvent(e);
    return;
  }
  e->accept();
  OpenSurfaceMenu(e->globalPos(), mainCamera_);
}

// ---- Double click ---------------------------------------------------------------------------

void ViroveRid::SurfaceDoubleClicked(int camera) {
  if (!flow_ || !view_ || flow_->endNear()) return;
  if (view_->Surface(mainCamera_).zoomMode) return;
  if (flow_->playState() == flow::kClosed) return;
  // In full screen in full mode the front camera comes back to the main area.
  const int target = isFullScreenState() && selection_.operatingMode == kModeFull ? 0 : (camera & 1);
  if (target != mainCamera_) SetMainCamera(target);
  FullScreenCommand();
}

// ---- Still capture --------------------------------------------------------------------------

void ViroveRid::PauseForStill() {
  if (flow_->playState() != flow::kPlaying) return;
  flow_->PlayPause();
  // The pause follows the sound's fade-out.
  WaitWithoutInput([this] { return flow_->playState() != flow::kPlaying; }, 3000);
}

void ViroveRid::CaptureStill() {
  auto* engines = dynamic_cast<CEnginePair*>(pair_.get());
  if (!flow_ || !engines || !flow_->loaded() || flow_->endNear() || stillRunning_) return;
  const int row = flow_->currentItem();
  if (row < 0 || static_cast<std::size_t>(row) >= flow_->list().size()) return;
  const sMOVIEENTRY entry = flow_->list()[static_cast<std::size_t>(row)];
  stillRunning_ = true;

  auto controls = [this](bool on) {
    if (on) {
      ApplyFlowControls();
      return;
    }
    enabled_.fill(false);
    for (QWidget* w : {static_cast<QWidget*>(infoPanel_), static_cast<QWidget*>(fileManager_),
                       static_cast<QWidget*>(controlPanel_)}) {
      w->setEnabled(false);
    }
    RefreshToolbarLook();
  };
  controls(false);
  PauseForStill();
  // In single and light mode only the main camera plays: the other one is brought to the same
  // frame first, so that both stills show the same moment.
  const std::int64_t frame = pair_->Position(kPairBoth);
  if (selection_.operatingMode != kModeFull && !flow_->combined() && frame >= 0) {
    const int other = 1 - mainCamera_;
    if (engines->engine(other).Opened()) {
      const media::VideoFramePtr before = movie_[static_cast<std::size_t>(other)]->CurrentFrame();
      pair_->Seek(other, frame);
      WaitWithoutInput([&] { return movie_[static_cast<std::size_t>(other)]->CurrentFrame() != before; }, 1000);
    }
  }

  StillCaptureRequest request;
  request.kv21 = fileManager_->family() == Family::KV21;
  request.keyName = entry.frontName.empty() ? entry.rearName : entry.frontName;
  request.serial = entry.creationSerial;
  request.frame = frame;
  request.hasFront = flow_->hasFront();
  request.hasRear = flow_->hasRear();
  CStillCaptureHost host(this, {movie_[0], movie_[1]});
  host.pause = [] {};  // paused above
  host.controlsEnabled = controls;
  // A recording with only a rear movie still has its rear still to save.
  host.engineOpen = [engines] { return engines->engine(0).Opened() || engines->engine(1).Opened(); };
  RunStillCapture(host, ProcessSettings(), request);
  stillRunning_ = false;
}

// ---- The second camera window ---------------------------------------------------------------

bool ViroveRid::SurfaceMessage(int message, qintptr wParam, qintptr lParam) {
  (void)wParam;
  auto* frame = reinterpret_cast<QObject*>(lParam);
  switch (message) {
    case kMsgFramePainted:
      // The second camera's held picture is drawn again with its frame.
      if (view_ && secondCamera_ && frame == secondCamera_ && !isMinimized()) {
        const int second = 1 - mainCamera_;
        if (surfaceEngine_->GetPlayState(second) != flow::kPlaying) movie_[static_cast<std::size_t>(second)]->Redraw();
      }
      return true;
    case kMsgFrameSized:
      // The frame has placed its surface; the picture is fitted to the new size.
      if (view_ && secondCamera_ && frame == secondCamera_) {
        const int second = 1 - mainCamera_;
        surfaceEngine_->SetAspectMode(second, view_->aspectFlag);
        view_->ApplyModelAspect(second);
      }
      return true;
    case kMsgFrameReleased:
      // A release on a frame window (lParam 2) starts the second camera's zoom again; any other
      // (timer 108 after the main window was moved or sized) the main camera's. A window that
      // was only dragged by its caption keeps its camera's zoom.
      if (view_) {
        SyncViewControl();
        const int camera = flow::ZoomResetCamera(lParam, mainCamera_, captionMarks_);
        if (camera >= 0) {
          const bool zoomed = view_->Zoom(camera).zoom != 1.0f;
          view_->ResetZoom(camera);
          if (zoomed) view_->ApplyZoom(camera);
        }
        view_->HandZoomsToEngines(0);
      }
      return true;
    case kMsgWindowPositions:
      // A double click on a frame's caption band docks the frames again; the second camera window
      // comes back if it was closed.
      if (!secondCamera_) return true;
      PlaceDockedWindows();
      if (selection_.operatingMode == kModeFull && startupFinished()) {
        secondClosedByUser_ = false;
        secondCamera_->show();
        secondCamera_->raise();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace quillar::ui
