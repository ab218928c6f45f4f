#pragma once
// The main window's side of the recording flow: the flow's timers as QTimers with their ids,
// messages posted to the window as skin messages (the token of the open attempt in wParam, or
// for the engines' notifications the engine in wParam and the token in lParam), and the window
// changes the flow asks for.
//
// User-interface thread, except Post, which any thread may call.
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/RecordingFlow.h"
#include "app/ui/WindowMessages.h"

namespace quillar::ui {

class ViroveRid;

// Codes of an engine's graph event (wParam of kMsgEngineEvent).
constexpr int kEngineEventComplete = 1;         // the movie reached its end
constexpr int kEngineEventFullScreenLost = 18;  // the picture lost full screen

class CFlowHost : public QObject, public flow::FlowHost {
  Q_OBJECT
public:
  explicit CFlowHost(ViroveRid* window);
  ~CFlowHost() override;
  void SetFlow(flow::RecordingFlow* flow) { flow_ = flow; }

  void StartTimer(int id, int ms, std::uint64_t token) override;
  void StopTimer(int id) override;
  void Post(int message, std::uint64_t token) override;
  void SetWaitCursor(bool on) override;
  void ApplyControls(flow::Controls controls) override;
  void ShowError(int uiText) override;
  void SetPlayImage(bool playing) override;
  void SetSpeedLabel(int uiText) override;
  void SetSliderRange(std::int64_t maximum) override;
  void SetSliderValue(std::int64_t value) override;
  void EnableSlider(bool on) override;
  void SetVolumeSlider(int value) override;
  void SaveVolume(int value) override;
  void ShowNoPicture(int camera, bool on) override;
  void PrepareSurfaces() override;
  void BlankSurfaces() override;
  void SurfacesOpened(bool combined) override;
  void MainCameraChanged(int camera) override;
  bool IsCombined(const sMOVIEENTRY& entry) override;
  bool SelectNextFolder() override;
  void ShowCurrentRow(int row) override;
  void LeaveFullScreen() override;
  bool ZoomMode() override;
  void ZoomModeOff() override;
  void ClosePopupMenu() override;
  bool MapShown() override;
  void StartMap() override;
  void MapReady() override;
  bool TracePresent() override;
  int RateDelayMs() override;

  // Shows an error text captioned "ERROR"; a message box unless replaced (tests).
  std::function<void(int)> showError;
  std::vector<int> errorsShown;

  bool timerRunning(int id) const;
  int speedLabel() const { return speedLabel_; }
  bool waitCursor() const { return waitCursor_; }
  flow::Controls controls() const { return controls_; }

private:
  ViroveRid* window_;
  flow::RecordingFlow* flow_ = nullptr;
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::map<int, std::uint64_t> tokens_;
  bool waitCursor_ = false;
  int speedLabel_ = 0;
  flow::Controls controls_ = flow::Controls::kListOnly;
};

}  // namespace quillar::ui
