// Main window: start-up, window frame, posted messages and shutdown.
#include "app/ui/main/ViroveRid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QToolTip>
#include <QWindow>

#include "app/DisplayScale.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/CModelSelectDlg.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "maintenance/ui/CUpdateNotifier.h"
#include "platform/Volumes.h"
#include "text/UiText.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CInfoDlg.h"
#include "views/ui/CMapDlgWrap.h"

namespace quillar::ui {

ViroveRid::ViroveRid() : ViroveRid(Options{}) {}

ViroveRid::ViroveRid(Options options)
    : CResizeDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  setAcceptDrops(false);  // dropped files are not taken
  applySizeTimer_.setSingleShot(true);
  connect(&applySizeTimer_, &QTimer::timeout, this, [this] { OnApplySizeTimer(); });
  Initialise();
}

ViroveRid::~ViroveRid() { Shutdown(); }

void ViroveRid::ComputeScaleFromScreen() {
  if (options_.layoutScale > 0) {
    SetDisplayScale(options_.layoutScale, options_.layoutScale, 96);
    return;
  }
  QScreen* scr = nullptr;
  if (!savedPos_.isNull()) scr = QGuiApplication::screenAt(savedPos_);
  if (!scr) scr = QGuiApplication::primaryScreen();
  if (!scr) return;
  const QRect work = scr->availableGeometry();
  const DisplayScale ds = ComputeDisplayScale(work.width(), work.height(),
                                              static_cast<int>(scr->logicalDotsPerInchX()),
                                              static_cast<int>(scr->logicalDotsPerInchY()));
  SetDisplayScale(ds.layoutScale, ds.fontScale, static_cast<int>(scr->logicalDotsPerInchY()));
}

void ViroveRid::Initialise() {
  // Icon, text row, display scale and fonts, title.
  setWindowIcon(CResourceImage::ProgramIcon());
  uiRow_ = ChooseUiRow(ReadSetting(setting::kDisplay, setting::kLanguage));
  SetViewerValues(this, {selection_.family, uiRow_});
  ComputeScaleFromScreen();
  setWindowTitle(QStringLiteral("Quillar"));
  setFont(SharedFont(10));

  // Pictures and child windows.
  images_.Load(LayoutScale());
  CreateChildren();

  // Window size at the saved position: centred on the work area the first time.
  const int w = S(1100), h = S(700);
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    const QRect work = scr->availableGeometry();
    savedPos_ = QPoint(work.x() + std::max(0, (work.width() - w) / 2),
                       work.y() + std::max(0, (work.height() - h) / 2));
  }
  setGeometry(QRect(savedPos_, QSize(w, h)));
  normalRect_ = geometry();

  // Settings file, volume, source, product word and product selection.
  SelectionDialogs dialogs = options_.dialogs;
  if (!dialogs.askProduct) dialogs.askProduct = [this] { return AskModelSelection(0, ViewerValuesOf(this)); };
  if (!dialogs.askOperatingMode)
    dialogs.askOperatingMode = [this](Family f) { return AskModelSelection(1, {f, uiRow_}); };
  const auto volumes = options_.useVolumes ? options_.volumes : ListRemovableVolumes();
  std::optional<DetectedSource> named;
  if (!options_.openPath.isEmpty()) named = NamedSource(options_.openPath);
  const StartupOutcome outcome =
      RunStartupSelection(ProcessSettings(), volumes, dialogs, named ? &*named : nullptr);
  settingsExisted_ = outcome.settingsFileExisted;
  volume_ = outcome.volume;
  source_ = outcome.source;
  productWord_ = outcome.productWord;
  selection_ = outcome.selectionState;
  SetViewerValues(this, {selection_.family, uiRow_});
  images_.SetFamily(selection_.family);
  graph_->SetFamily(selection_.family == Family::KV20);
  infoPanel_->SetFamily(selection_.family == Family::KV20);
  infoPanel_->SetUiRow(uiRow_);
  mapController_->SetFamily(selection_.modelSelection != kModelKV21);
  if (outcome.selection == ProductSelectionResult::kDialogFailed) {
    CMsgBox(this).Show(QStringLiteral("The selection dialog could not be shown."),
                       QStringLiteral("Error Message"), kMsgOk);
  }
  joinOrConvert_ = source_.kind == SourceKind::kCard;
  // The front surface starts with the panorama, in light mode with the sphere.
  const int startModel = selection_.operatingMode == kModeLight ? 3 : 4;
  displayModel_ = {startModel, startModel};
  previousModel_ = displayModel_;
  volumeSlider_->SetValue(volume_);

  // Scale factors of the three resizable windows; base size 1100 × 700.
  SetBaseSize({S(1100), S(700)});
  // Nothing (a window manager's tiling included) makes the window smaller than its base size,
  // below which the toolbar, the sliders and the panels would overlap.
  setMinimumSize(S(1100), S(700));
  LoadScale(QStringLiteral("DISPLAY"));
  normalRect_ = geometry();

  // No recording list exists until the file manager fills one.
  ApplyListState(mainwin::ListState::kNoList, false);
  ApplyLayout();
  // Playing recordings, then the file manager fills itself from the source found (which opens
  // its first recording).
  CreateFlow();
  WireSurfaces();
  CreateFilerHost();

  // Work-area and monitor changes re-lay the window out.
  auto watch = [this](QScreen* s) {
    connect(s, &QScreen::availableGeometryChanged, this,
            [this] { PostSkinMessage(this, kMsgWorkAreaChanged, 1, 0); });
  };
  for (QScreen* s : QGuiApplication::screens()) watch(s);
  connect(qApp, &QGuiApplication::screenAdded, this, watch);

  initialised_ = true;
  PostSkinMessage(this, kMsgDeferredStartup);
}

void ViroveRid::LoadScale(const QString& section) {
  // The outline windows of the three resizable windows are made here.
  CreateOutline();
  mapFrame_->CreateOutline();
  secondCamera_->CreateOutline();
  const mainwin::Rect dock = mainwin::DockedMapFrame(mainwin::ComputeMainLayout(S(1100), S(700), LayoutScale(), 4),
                                                     LayoutScale(), 4);
  for (CMovieDialog* d : {mapFrame_, secondCamera_}) {
    d->SetBaseSize({dock.w, dock.h});
    d->resize(dock.w, dock.h);
  }
  mapFrame_->LoadScale(QStringLiteral("MAPDISPLAY"));
  secondCamera_->LoadScale(QStringLiteral("MOVIEDISPLAY"));
  CResizeDialog::LoadScale(section);
}

void ViroveRid::DeferredStartup() {
  ApplyLayout();
  if (logoOverlay_) logoOverlay_->update();
  raise();
  activateWindow();
  selection_.startupFinished = true;
  if (selection_.operatingMode == kModeFull) {
    PlaceDockedWindows();
    secondCamera_->show();
  }
  // Once per run, on its own thread: newer firmware, viewer or GPS data.
  if (!updateNotifier_) {
    updateNotifier_ = new CUpdateNotifier(this, FetchOptions{}, &ProcessSettings());
    updateNotifier_->Start(fileManager_->firmwareVersion(), fileManager_->dataVersion(), productWord_);
  }
}

void ViroveRid::PlaceDockedWindows() {
  const QPoint origin = geometry().topLeft();
  const int model = displayModel_[mainCamera_];
  const mainwin::Rect map = mainwin::DockedMapFrame(layout_, LayoutScale(), model);
  mapFrame_->setGeometry(QRect(origin + QPoint(map.x, map.y), QSize(map.w, map.h)));
  mapFrame_->SaveScale();
  if (selection_.operatingMode == kModeFull) {
    const mainwin::Rect cam = mainwin::DockedSecondCamera(layout_, LayoutScale(), height());
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    const QRect frame = geometry();
    const mainwin::Rect placed = mainwin::SecondCameraPlacement(
        {frame.x(), frame.y(), frame.width(), frame.height()}, {area.x(), area.y(), area.width(), area.height()},
        {origin.x() + cam.x, origin.y() + cam.y, cam.w, cam.h});
    secondCamera_->setGeometry(QRect(placed.x, placed.y, placed.w, placed.h));
    secondCamera_->SaveScale();
  }
}

int ViroveRid::HitZoneAt(const QPoint& pos) const {
  return mainwin::MainHitTest(pos.x(), pos.y(), width(), height(), LayoutScale(), isMaximisedState(),
                              isFullScreenState());
}

bool ViroveRid::InCaptionStrip(const QPoint& pos) const {
  if (isFullScreenState()) return false;
  return pos.y() >= 0 && pos.y() < S(28) && pos.x() >= S(8) && pos.x() < width() - S(8);
}

void ViroveRid::ApplyScale() {
  if (candidateRect().isValid() && !lastDragWasCaption()) setGeometry(candidateRect());
  ApplyLayout();
}

// ---- Frame ----------------------------------------------------------------------------------

void ViroveRid::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && isMaximisedState() && InCaptionStrip(e->position().toPoint())) {
    maximisedCaptionPress_ = true;
    maximisedPressPoint_ = e->globalPosition().toPoint();
    return;
  }
  CResizeDialog::mousePressEvent(e);
}

void ViroveRid::mouseMoveEvent(QMouseEvent* e) {
  if (maximisedCaptionPress_ && (e->buttons() & Qt::LeftButton)) {
    const QPoint d = e->globalPosition().toPoint() - maximisedPressPoint_;
    if (std::abs(d.x()) > S(4) || std::abs(d.y()) > S(4)) {
      maximisedCaptionPress_ = false;
      ToggleMaximise();
    }
    return;
  }
  CResizeDialog::mouseMoveEvent(e);
}

void ViroveRid::mouseReleaseEvent(QMouseEvent* e) {
  if (maximisedCaptionPress_) {
    maximisedCaptionPress_ = false;
    return;
  }
  CResizeDialog::mouseReleaseEvent(e);
}

void ViroveRid::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && InCaptionStrip(e->position().toPoint())) {
    applySizeTimer_.stop();
    pendingResize_ = false;
    ToggleMaximise();
    return;
  }
  CResizeDialog::mouseDoubleClickEvent(e);
}

void ViroveRid::ResizeDragEnded(const QPoint& globalCursor) {
  // The new size is applied once it is clear the release was not half of a double click.
  pendingResizeCursor_ = globalCursor;
  pendingResize_ = true;
  StartApplySizeTimer();
}

void ViroveRid::MoveEnded() {
  // Moved, not sized: the zoom of the main camera stays at the 0x8009 that follows.
  captionMarks_.mainWindow = true;
  StartApplySizeTimer();
}

void ViroveRid::StartApplySizeTimer() {
  applySizeTimer_.start(std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2));
}

void ViroveRid::OnApplySizeTimer() {
  if (pendingResize_) {
    pendingResize_ = false;
    ApplyResize(pendingResizeCursor_);
  }
  if (!isMaximisedState() && !isFullScreenState()) normalRect_ = geometry();
  PostSkinMessage(this, kMsgFrameReleased, 0, mainCamera_);
}

void ViroveRid::ToggleMaximise() {
  if (isFullScreenState()) return;
  if (!isMaximisedState()) {
    normalRect_ = geometry();
    QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    SetMaximisedState(true);
    if (scr) setGeometry(scr->availableGeometry());
    maxBtn_->ReplaceImage(158);
    maxBtn_->setToolTip(Text(this, uitext::kZoomOut));
  } else {
    SetMaximisedState(false);
    setGeometry(normalRect_);
    maxBtn_->ReplaceImage(157);
    maxBtn_->setToolTip(Text(this, uitext::kZoomIn));
  }
  ApplyLayout();
}

void ViroveRid::moveEvent(QMoveEvent* e) {
  CResizeDialog::moveEvent(e);
  savedPos_ = pos();
  if (!isMaximisedState() && !isFullScreenState() && !isMinimized() && x() != 0 && y() != 0) {
    normalRect_ = geometry();
  }
}

void ViroveRid::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange && mapFrame_ && secondCamera_) {
    // The frames beside the window follow it into and out of the minimised state.
    const bool minimised = isMinimized();
    if (minimised) {
      if (mapShown_ && mapFrame_->isVisible()) mapFrame_->showMinimized();
      if (selection_.operatingMode == kModeFull && secondCamera_->isVisible()) secondCamera_->showMinimized();
    } else if (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized) {
      if (mapShown_) mapFrame_->showNormal();
      if (selection_.operatingMode == kModeFull && startupFinished() && !secondClosedByUser_) {
        secondCamera_->showNormal();
      }
    }
  }
  CResizeDialog::changeEvent(e);
}

void ViroveRid::showEvent(QShowEvent* e) {
  CResizeDialog::showEvent(e);
  // Moving to another monitor counts as a change of the work area.
  if (!watchingScreen_ && windowHandle()) {
    watchingScreen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this,
            [this] { PostSkinMessage(this, kMsgWorkAreaChanged, 1, 0); });
  }
}

void ViroveRid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x1c, 0x1d, 0x21));
  if (isFullScreenState()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  // Caption strip with the icon and the title.
  p.fillRect(QRect(0, 0, width(), S(28)), QColor(0x26, 0x28, 0x2e));
  const int icon = S(18);
  windowIcon().paint(&p, QRect(S(8), (S(28) - icon) / 2, icon, icon));
  p.setPen(QColor(0xd4, 0xd6, 0xdc));
  p.setFont(SharedFont(12));
  p.drawText(QRect(S(8) + icon + S(8), 0, width() / 2, S(28)), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  // Toolbar strip.
  const QRect bar(0, height() - S(38), width(), S(38));
  p.fillRect(bar, QColor(0x23, 0x25, 0x2a));
  p.setPen(QColor(0x33, 0x35, 0x3c));
  p.drawLine(bar.topLeft(), bar.topRight());
  // Frame line.
  p.setPen(QColor(0x3a, 0x3c, 0x44));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Messages -------------------------------------------------------------------------------

bool ViroveRid::event(QEvent* e) {
  if (e->type() == SkinMessage::EventType()) {
    auto* m = static_cast<SkinMessage*>(e);
    OnSkinMessage(m->message(), m->wParam(), m->lParam());
    return true;
  }
  if (e->type() == QEvent::ToolTip) {
    // A disabled button gets no tooltip event of its own (it reaches the window instead), but
    // its tooltip still says what the button does.
    auto* help = static_cast<QHelpEvent*>(e);
    for (QWidget* c = childAt(help->pos()); c && c != this; c = c->parentWidget()) {
      if (!c->isEnabled() && !c->toolTip().isEmpty()) {
        QToolTip::showText(help->globalPos(), c->toolTip(), c);
        return true;
      }
    }
  }
  return CResizeDialog::event(e);
}

void ViroveRid::OnSkinMessage(int message, qintptr wParam, qintptr lParam) {
  if (FlowMessage(message, wParam, lParam)) return;
  if (SurfaceMessage(message, wParam, lParam)) return;
  switch (message) {
    case kMsgDeferredStartup:
      DeferredStartup();
      break;
    case kMsgWorkAreaChanged:
      if (wParam == 1) OnWorkAreaChanged();
      break;
    case kMsgSliderMove:
    case kMsgSliderRelease:
      if (wParam == 38101) {
        // The volume is stored on every movement and on release.
        volume_ = static_cast<int>(lParam);
        WriteVolume(ProcessSettings(), volume_);
        volumeSlider_->SetValue(volume_);
      }
      break;
    default:
      if (filerHost_) filerHost_->OnMessage(message, wParam, lParam);
      break;
  }
}

// ---- Shutdown -------------------------------------------------------------------------------

void ViroveRid::Shutdown() {
  if (shutDown_ || !initialised_) return;
  shutDown_ = true;
  applySizeTimer_.stop();
  // Aborts a transfer in progress; never waits for the network.
  if (updateNotifier_) updateNotifier_->Stop();
  // Playback first (engines closed, loader threads joined), then a running job.
  if (flow_) flow_->Shutdown();
  if (filerHost_) filerHost_->StopAndWait();
  // Back to a normal window, then keep the scale factors for the next start.
  if (isFullScreenState()) ToggleFullScreen();
  if (isMaximisedState()) ToggleMaximise();
  SaveScale();
  mapFrame_->hide();
  secondCamera_->hide();
  delete mapController_;  // before the map window it feeds
  mapController_ = nullptr;
  mapView_ = nullptr;
  delete mapFrame_;
  delete secondCamera_;
  mapFrame_ = nullptr;
  secondCamera_ = nullptr;
  logoOverlay_ = nullptr;
  secondSurface_ = nullptr;
}

void ViroveRid::closeEvent(QCloseEvent* e) {
  Shutdown();
  e->accept();
}

void ViroveRid::reject() {
  // Escape does not close the main window.
}

}  // namespace quillar::ui
