#pragma once
// The viewer's main window: a caption-less window with its own 28-unit caption strip and caption
// buttons, the children of the recording view laid out around the main camera surface, the
// toolbar of 18 or 19 image buttons and the command table. It owns every other window.
//
// Split by concern: ViroveRid.cpp (start-up, frame, messages, shutdown), ViroveRidLayout.cpp
// (child placement, full screen, work-area changes), ViroveRidToolbar.cpp (toolbar, enable
// rules, commands). The numbers come from geom/MainLayout.h.
//
// User-interface thread only.

#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/ProductSelection.h"
#include "app/RecordingFlow.h"
#include "app/StartupSource.h"
#include "app/ui/controls/CResizeDialog.h"
#include "app/ui/geom/MainLayout.h"
#include "app/ui/resources/CResourceImage.h"
#include "playcore/MovieView.h"
#include "playcore/media/AudioOutput.h"

class QMenu;

namespace quillar::views::ui {
class CGSensorDlg;
class CInfoDlg;
}  // namespace quillar::views::ui

namespace quillar::ui {

class CSkinButton;
class CControllerDlg;
class CSkinProgressBarCtrl;
class CSkinSliderCtrl;
class CMovieDialog;
class PlaceholderPane;
class CFilerContainerDlg;
class CFilerHost;
class CSettingDlg;
class CMapViewDlg;
class CMapDlgWrap;
class CUpdateNotifier;
class CFlowHost;
class CMovieStatic;

// Commands of the main window.
enum MainCommand : int {
  kCmdClose = 19,
  kCmdMinimise = 20,
  kCmdMaximise = 21,
  kCmdToStart = 38000,
  kCmdDisplayModel = 38010,
  kCmdMap = 38013,
  kCmdBrowse = 38014,
  kCmdSettings = 38016,
  kCmdSwitchCamera = 38018,
  kCmdFilterFirst = 39000,
  kCmdFilterLast = 39006,
};

constexpr int kTimerApplySize = 108;

class ViroveRid : public CResizeDialog {
  Q_OBJECT
public:
  struct Options {
    // The selection dialogs; the real ones when empty.
    SelectionDialogs dialogs;
    // Removable volumes in drive order; those of the machine when not given.
    bool useVolumes = false;
    std::vector<std::filesystem::path> volumes;
    // A fixed layout scale (font scale alike, at 96 DPI) instead of the one from the screen.
    double layoutScale = 0.0;
    // The camera pair recordings play in; without it nothing is opened.
    std::function<std::unique_ptr<flow::CameraPair>(ViroveRid&)> makePair;
    // A source named on the command line (`quillar PATH`): opened as if chosen in the source
    // window instead of the one start-up would find.
    QString openPath;
  };

  ViroveRid();
  explicit ViroveRid(Options options);
  ~ViroveRid() override;

  // ---- State the tests and later parts read ----
  const mainwin::MainLayoutRects& layoutRects() const { return layout_; }
  int operatingMode() const { return selection_.operatingMode; }
  Family family() const { return selection_.family; }
  int uiRow() const { return uiRow_; }
  int displayModel() const { return displayModel_[0]; }
  bool isFullScreen() const { return isFullScreenState(); }
  bool isMaximised() const { return isMaximisedState(); }
  bool startupFinished() const { return selection_.startupFinished; }
  bool settingsFileExisted() const { return settingsExisted_; }
  const DetectedSource& source() const { return source_; }
  CSkinButton* toolbarButton(int i) const { return toolbar_[i]; }
  CSkinButton* closeButton() const { return closeBtn_; }
  CSkinButton* maximiseButton() const { return maxBtn_; }
  CSkinButton* minimiseButton() const { return minBtn_; }
  CSkinSliderCtrl* movieSlider() const { return movieSlider_; }
  CSkinSliderCtrl* volumeSlider() const { return volumeSlider_; }
  CSkinProgressBarCtrl* progressStrip() const { return progress_; }
  PlaceholderPane* movieSurface() const { return surface_; }
  // The acceleration graph and the information panel, fed by the playback position.
  views::ui::CGSensorDlg* graphWindow() const { return graph_; }
  views::ui::CInfoDlg* infoWindow() const { return infoPanel_; }
  CMovieDialog* mapFrame() const { return mapFrame_; }
  // The map window in the map frame and its controller (the map feed talks to the controller).
  CMapViewDlg* mapView() const { return mapView_; }
  CMapDlgWrap* mapController() const { return mapController_; }
  CMovieDialog* secondCameraWindow() const { return secondCamera_; }
  int volume() const { return volume_; }
  CResourceImage& images() { return images_; }
  CFilerContainerDlg* fileManager() const { return fileManager_; }
  CFilerHost* filerHost() const { return filerHost_; }
  CSettingDlg* settingDialog() const { return settingDlg_; }
  CUpdateNotifier* updateNotifier() const { return updateNotifier_; }
  // Playing recordings (ViroveRidFlow.cpp); null without a camera pair.
  flow::RecordingFlow* recordingFlow() const { return flow_.get(); }
  CFlowHost* flowHost() const { return flowHost_.get(); }
  // The graph, panel and map as the position poll feeds them (a stand-in until they exist).
  void SetPlaybackViews(flow::PlaybackViews* views);
  bool playImageShown() const { return playImage_; }
  bool toolbarEnabled(int i) const { return enabled_[static_cast<std::size_t>(i)]; }
  // The pictures of the front (0) and rear (1) camera; null without a camera pair.
  CMovieStatic* moviePicture(int camera) const { return movie_[static_cast<std::size_t>(camera & 1)]; }
  // The direction pad and the view control it pans through (null without a camera pair).
  CControllerDlg* controlPanel() const { return controlPanel_; }
  MovieViewControl* viewControl() const { return view_.get(); }
  // Full screen as the user asks for it (F11, Esc, a double click, the engine): playback pauses
  // behind a sound fade while the window changes, and resumes.
  void FullScreenCommand();
  // A camera pair on the real engines drawing into the window's movie surfaces, with sound
  // from `audio` (none when empty).
  static std::function<std::unique_ptr<flow::CameraPair>(ViroveRid&)> EnginePair(media::AudioOutputFactory audio);
  // The right-click menu while it is open.
  QMenu* surfaceMenu() const;
  int mainCamera() const { return mainCamera_; }
  bool flipMark() const { return flip_; }
  bool mirrorMark() const { return mirror_; }
  // The second camera window was closed by the user (it stays hidden until asked back).
  bool secondCameraClosed() const { return secondClosedByUser_; }
  // Zoom mode of the main camera's surface (toolbar button 9 is drawn pressed while it is on).
  bool MainZoomMode() const;
  // The map window is shown, and the map feed has marked the map ready (timer 110).
  bool mapShown() const { return mapShown_; }
  bool mapReady() const { return mapReady_; }

  // ---- Operations ----
  void OnCommand(int command);
  void ToggleMaximise();
  void ToggleFullScreen();
  // Lays every child out for the current size, display model and full-screen state.
  void ApplyLayout();
  // The enable rules without an open recording.
  void ApplyListState(mainwin::ListState state, bool listHasItems);
  // Recomputes the layout scale and fonts from the current work area and scales the window.
  void OnWorkAreaChanged();
  // Scales the window by the ratio of the current layout scale to `before` and lays it out again.
  void ApplyScaleChange(double before);
  // Docks the map window frame (and in full mode the second camera window) beside the window.
  void PlaceDockedWindows();
  void ApplyScale() override;
  void LoadScale(const QString& section) override;
  int HitZoneAt(const QPoint& pos) const override;
  // Shutdown in its fixed order; safe to call twice.
  void Shutdown();

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void reject() override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void ResizeDragEnded(const QPoint& globalCursor) override;
  void MoveEnded() override;

private:
  void Initialise();
  void ComputeScaleFromScreen();
  void CreateChildren();
  void CreateToolbar();
  void PlaceToolbar();
  void RefreshToolbarLook();
  void StartApplySizeTimer();
  void OnApplySizeTimer();
  void DeferredStartup();
  bool InCaptionStrip(const QPoint& pos) const;
  void OnSkinMessage(int message, qintptr wParam, qintptr lParam);
  // The file manager's side of the window (ViroveRidFiler.cpp): source, long jobs.
  void CreateFilerHost();
  // The recording flow's side (ViroveRidFlow.cpp).
  friend class CFlowHost;
  void CreateFlow();
  bool FlowCommand(int command);
  bool FlowMessage(int message, qintptr wParam, qintptr lParam);
  void ApplyFlowControls();
  void OnOpenRecording(int row);
  void CreateShortcuts();
  void ShowNoPicture(int camera, bool on);
  void PrepareSurfaces();
  void SurfacesOpened(bool combined);
  void SetMainCamera(int camera);
  // Zoom mode off for both cameras, their zooms started again, the zoom button released.
  void SwitchZoomModeOff();
  // The map window shown or hidden as the map-shown flag says, and the controller told.
  void RefreshMapWindow();
  // The display model of the main camera reached the control panel and the view control.
  void MainModelChanged();
  // The display was switched on again or the screens changed: the held pictures are drawn anew.
  void RepaintPictures();
  mainwin::ListState ListStateNow() const;
  // The movie surfaces' side (ViroveRidSurfaces.cpp): view control, menu, still capture, zoom,
  // aspect, reset, flip, mirror, display model, double click, the second camera window.
  void WireSurfaces();
  bool SurfaceCommand(int command);
  bool SurfaceMessage(int message, qintptr wParam, qintptr lParam);
  void SyncViewControl();
  void SurfacesLaidOut();
  void OpenSurfaceMenu(const QPoint& globalPos, int camera);
  void SurfaceDoubleClicked(int camera);
  void CycleDisplayModel();
  void CaptureStill();
  void PauseForStill();
  // The source a command-line path names; none (and the message said) when it does not exist.
  DetectedSource NamedSource(const QString& path);

  Options options_;
  CResourceImage images_;
  mainwin::MainLayoutRects layout_{};
  ProductSelectionState selection_;  // holds the family of the source the window shows
  int uiRow_ = 0;                     // row of the UI texts the windows show
  DetectedSource source_;
  std::string productWord_;
  bool settingsExisted_ = false;
  bool initialised_ = false;
  bool watchingScreen_ = false;
  bool shutDown_ = false;
  int volume_ = 65535;
  int mainCamera_ = 0;
  bool joinOrConvert_ = false;  // true: button 7 joins (card source)
  std::array<int, 2> displayModel_{4, 4};
  std::array<int, 2> previousModel_{4, 4};
  bool zoomMode_ = false;
  bool flip_ = false;
  bool mirror_ = false;
  bool mapShown_ = false;
  bool mapReady_ = false;
  // Caption drags that keep a camera's zoom at the next 0x8009.
  flow::CaptionDragMarks captionMarks_;
  mainwin::ListState listState_ = mainwin::ListState::kNoList;
  std::array<bool, mainwin::kToolbarButtons> enabled_{};
  QRect normalRect_;
  QPoint savedPos_;
  bool wasMaximisedBeforeFullScreen_ = false;
  // Press on the caption of a maximised window: moving it far enough restores the window.
  bool maximisedCaptionPress_ = false;
  QPoint maximisedPressPoint_;
  QPoint pendingResizeCursor_;
  bool pendingResize_ = false;
  QTimer applySizeTimer_;

  std::array<CSkinButton*, mainwin::kToolbarButtons> toolbar_{};
  CSkinButton* closeBtn_ = nullptr;
  CSkinButton* maxBtn_ = nullptr;
  CSkinButton* minBtn_ = nullptr;
  PlaceholderPane* surface_ = nullptr;
  views::ui::CInfoDlg* infoPanel_ = nullptr;
  CControllerDlg* controlPanel_ = nullptr;
  views::ui::CGSensorDlg* graph_ = nullptr;
  CFilerContainerDlg* fileManager_ = nullptr;
  CFilerHost* filerHost_ = nullptr;
  CSettingDlg* settingDlg_ = nullptr;
  CUpdateNotifier* updateNotifier_ = nullptr;
  CSkinSliderCtrl* movieSlider_ = nullptr;
  CSkinSliderCtrl* volumeSlider_ = nullptr;
  CSkinProgressBarCtrl* progress_ = nullptr;
  CMovieDialog* mapFrame_ = nullptr;
  CMovieDialog* secondCamera_ = nullptr;
  PlaceholderPane* logoOverlay_ = nullptr;
  CMapViewDlg* mapView_ = nullptr;
  CMapDlgWrap* mapController_ = nullptr;
  PlaceholderPane* secondSurface_ = nullptr;

  // The graph as the position poll feeds it (ViroveRidFlow.cpp); outlives the flow.
  std::unique_ptr<flow::PlaybackViews> graphViews_;
  // Recording flow.
  std::unique_ptr<flow::CameraPair> pair_;
  std::unique_ptr<CFlowHost> flowHost_;
  std::unique_ptr<flow::RecordingFlow> flow_;
  flow::PlaybackViews noViews_;
  flow::PlaybackViews* views_ = &noViews_;

  bool playImage_ = false;
  bool showingRow_ = false;
  bool advancing_ = false;
  bool listExists_ = false;
  bool listHasItems_ = false;
  std::array<bool, 2> noPicture_{};
  std::array<CMovieStatic*, 2> movie_{};
  // Movie surfaces (ViroveRidSurfaces.cpp).
  std::unique_ptr<SurfaceEngine> surfaceEngine_;
  std::unique_ptr<MovieViewControl> view_;
  int menuCamera_ = -1;  // camera of the surface whose menu was opened last (-1: none)
  QPointer<QMenu> menu_;
  bool secondClosedByUser_ = false;
  bool stillRunning_ = false;
  QSize zoomArea_;
};

}  // namespace quillar::ui
