// Main window: creating and placing the children, full screen, work-area changes.
#include <QGuiApplication>
#include <QScreen>

#include "app/Settings.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinProgressBarCtrl.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/main/CControllerDlg.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "app/ui/main/CFlowHost.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CInfoDlg.h"
#include "app/ui/main/ViroveRid.h"
#include "views/ui/CMapDlgWrap.h"
#include "views/ui/CMapViewDlg.h"

namespace quillar::ui {

namespace {
// Converts a mainwin::Rect (x, y, w, h) into a QRect; each geometry call in ApplyLayout passes its
// layout rectangle through here.
QRect Q(const mainwin::Rect& r) { return QRect(r.x, r.y, r.w, r.h); }
}  // namespace

// Builds every child widget once. ApplyLayout returns early while surface_ is null, so no layout
// runs before this has made the main surface.
void ViroveRid::CreateChildren() {
  using Kind = PlaceholderPane::Kind;
  // Windows beside the main window: the map window frame with its logo overlay, and the second
  // camera window with the rear surface.
  mapFrame_ = new CMovieDialog(this);
  mapFrame_->setWindowTitle(Text(this, uitext::kMap));
  mapFrame_->setWindowIcon(windowIcon());
  // The map window (with its own logo overlay) and its controller; the tile source comes from
  // the settings.
  mapView_ = new CMapViewDlg(mapFrame_);
  // The map controller wraps mapView_ and takes its map settings from the process settings at
  // creation time.
  mapController_ = new CMapDlgWrap(mapView_, mapview::ReadMapSettings(ProcessSettings()), true, this);
  mapFrame_->SetContent(mapView_);
  secondCamera_ = new CMovieDialog(this);
  secondCamera_->setWindowTitle(Text(this, uitext::kRearCamera));
  secondCamera_->setWindowIcon(windowIcon());
  // The rear surface shares images_ with the main surface, so the images_.Load call in
  // ApplyScaleChange reaches both.
  secondSurface_ = new PlaceholderPane(Kind::kMovieSurface, &images_, secondCamera_);
  secondCamera_->SetContent(secondSurface_);

  // The panel's axis buttons switch the graph's axes; releases on the graph jump between events
  // (the seek itself is the playback's: seekRequested).
  infoPanel_ = new views::ui::CInfoDlg((selection_.family == Family::KV20), LayoutScale(), FontScale(), this);
  // The graph takes the same family flag and scales as the info panel.
  graph_ = new views::ui::CGSensorDlg((selection_.family == Family::KV20), LayoutScale(), FontScale(), this);
  connect(infoPanel_, &views::ui::CInfoDlg::axisToggled, graph_, &views::ui::CGSensorDlg::ApplyAxisToggle);
  // The graph's own previous and next requests go back to the graph itself, so the event jump
  // stays inside the graph.
  connect(graph_, &views::ui::CGSensorDlg::previousEventRequested, graph_,
          &views::ui::CGSensorDlg::JumpToPreviousEvent);
  connect(graph_, &views::ui::CGSensorDlg::nextEventRequested, graph_,
          &views::ui::CGSensorDlg::JumpToNextEvent);
  controlPanel_ = new CControllerDlg(this);
  surface_ = new PlaceholderPane(Kind::kMovieSurface, &images_, this);
  // A double click on the main surface toggles full screen.
  connect(surface_, &PlaceholderPane::doubleClicked, this, [this] { FullScreenCommand(); });
  movieSlider_ = new CSkinSliderCtrl(38100, {174, 159, 160, 161}, this);
  volumeSlider_ = new CSkinSliderCtrl(38101, {167, 168, 169, 170}, this);
  // The full 16-bit range is used for the volume.
  volumeSlider_->SetRange(0, 65535);
  progress_ = new CSkinProgressBarCtrl(this);
  // progress_ is missing from ApplyLayout's list of widgets it shows, so it stays hidden through
  // layouts until something else shows it.
  progress_->hide();
  fileManager_ = new CFilerContainerDlg(this, this);

  CreateToolbar();
  // The caption buttons start with an empty rectangle. ApplyLayout gives them their geometry from
  // layout_.
  closeBtn_ = new CSkinButton(155, QRect(), this, kCmdClose, false);
  maxBtn_ = new CSkinButton(157, QRect(), this, kCmdMaximise, false);
  minBtn_ = new CSkinButton(156, QRect(), this, kCmdMinimise, false);
  closeBtn_->setToolTip(Text(this, uitext::kClose));
  maxBtn_->setToolTip(Text(this, uitext::kZoomIn));
  minBtn_->setToolTip(Text(this, uitext::kMinimise));
  for (CSkinButton* b : {closeBtn_, maxBtn_, minBtn_}) {
    // Each caption button passes its command id to OnCommand, the same path the menu commands
    // take.
    connect(b, &CSkinButton::commandTriggered, this, [this](int id) { OnCommand(id); });
  }
}

void ViroveRid::ApplyLayout() {
  if (!surface_) return;
  const double s = LayoutScale();
  const int model = displayModel_[mainCamera_];
  QWidget* const others[] = {infoPanel_, graph_, controlPanel_, movieSlider_, volumeSlider_,
                             fileManager_, closeBtn_, maxBtn_, minBtn_};
  // Full screen hides every panel, the toolbar and the progress strip. The surface alone fills the
  // window at the main camera's display model.
  if (isFullScreenState()) {
    for (QWidget* w : others) w->hide();
    for (CSkinButton* b : toolbar_) b->hide();
    progress_->hide();
    surface_->setGeometry(Q(mainwin::FullScreenSurface(width(), height(), model)));
    surface_->show();
    surface_->raise();
    SurfacesLaidOut();
    update();
    return;
  }
  // layout_ is kept after this call. SyncViewControl reads its movie area for the zoom size, and
  // contextMenuEvent reads it for the panorama hit area.
  layout_ = mainwin::ComputeMainLayout(width(), height(), s, model);
  surface_->setGeometry(Q(layout_.movieSurface));
  movieSlider_->setGeometry(Q(layout_.movieSlider));
  infoPanel_->setGeometry(Q(layout_.infoPanel));
  // The info panel is told the maximised state on each layout.
  infoPanel_->SetMaximised(isMaximisedState());
  controlPanel_->setGeometry(Q(layout_.controlPanel));
  graph_->setGeometry(Q(layout_.graph));
  fileManager_->setGeometry(Q(layout_.fileManager));
  volumeSlider_->setGeometry(Q(layout_.volumeSlider));
  progress_->setGeometry(Q(layout_.progressStrip));
  closeBtn_->setGeometry(Q(layout_.closeButton));
  maxBtn_->setGeometry(Q(layout_.maximiseButton));
  minBtn_->setGeometry(Q(layout_.minimiseButton));
  // progress_ is not in this list, so a layout never changes whether it is shown.
  for (QWidget* w : others) w->show();
  surface_->show();
  PlaceToolbar();
  // SurfacesLaidOut runs only after the geometry is set, so it sees the new movie area and resets
  // zooms only if that area changed.
  SurfacesLaidOut();
  update();
}

void ViroveRid::resizeEvent(QResizeEvent* e) {
  // The base class handles the resize first, then the children are placed at the new size.
  CResizeDialog::resizeEvent(e);
  ApplyLayout();
}

void ViroveRid::ToggleFullScreen() {
  QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!isFullScreenState()) {
    // normalRect_ is saved only from a normal window. When the window is maximised, the rectangle
    // from before maximising is kept for a later restore.
    wasMaximisedBeforeFullScreen_ = isMaximisedState();
    if (!isMaximisedState()) normalRect_ = geometry();
    SetFullScreenState(true);
    raise();
    // Full screen takes the whole screen geometry, not the available work area.
    if (scr) setGeometry(scr->geometry());
  } else {
    SetFullScreenState(false);
    // A window that was maximised returns to the screen's work area; any other returns to its
    // saved normal rectangle.
    if (wasMaximisedBeforeFullScreen_ && scr) {
      setGeometry(scr->availableGeometry());
    } else {
      setGeometry(normalRect_);
    }
  }
  ApplyLayout();
}

void ViroveRid::OnWorkAreaChanged() {
  // The old scale is read before recomputing, so ApplyScaleChange can compare the two.
  const double before = LayoutScale();
  ComputeScaleFromScreen();
  ApplyScaleChange(before);
}

void ViroveRid::ApplyScaleChange(double before) {
  const double after = LayoutScale();
  SetBaseSize({S(1100), S(700)});
  // The old minimum must not stand in the way of the new size; the new one follows it.
  setMinimumSize(0, 0);
  // The check on before guards the division. Example: going from 1.0 to 1.25 turns a 1100x700
  // window into 1375x875.
  if (before > 0 && after != before) {
    const double ratio = after / before;
    if (!isMaximisedState() && !isFullScreenState()) {
      resize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
      normalRect_ = geometry();
    } else {
      // A maximised or full-screen window keeps its size; only the remembered normal rectangle is
      // scaled for the later restore.
      normalRect_.setSize(QSize(static_cast<int>(normalRect_.width() * ratio),
                                static_cast<int>(normalRect_.height() * ratio)));
    }
    // The strips are cut again at the new scale.
    for (CSkinButton* b : toolbar_) b->ReplaceImage(b->bitmapNumber());
    for (CSkinButton* b : {closeBtn_, maxBtn_, minBtn_}) b->ReplaceImage(b->bitmapNumber());
    images_.Load(after);
  }
  // A maximised window is fitted again to the work area, which may have changed.
  if (isMaximisedState() && !isFullScreenState()) {
    if (QScreen* scr = screen()) setGeometry(scr->availableGeometry());
  }
  // Nothing (a window manager's tiling included) makes the window smaller than its base size,
  // below which the toolbar, the sliders and the panels would overlap.
  setMinimumSize(S(1100), S(700));
  ApplyLayout();
}

void ViroveRid::RefreshMapWindow() {
  if (!mapFrame_ || !mapController_) return;
  if (!mapShown_) {
    mapFrame_->hide();
  } else if (!mapFrame_->isVisible() && !isMinimized()) {
    PlaceDockedWindows();
    mapFrame_->show();
  }
  // The controller is told the shown state on every call, even when the frame stays hidden.
  mapController_->ShowMap(mapShown_);
}

}  // namespace quillar::ui
