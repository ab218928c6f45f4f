#pragma once
// The acceleration graph strip below the movie pictures: the three axes of the open recording
// against playback time, the event marks, the over-speed band and the playback cursor. What to
// draw comes from views/GraphDraw.h; this window paints that list into a back buffer and copies
// it to the screen, and turns mouse releases into the previous/next-event requests.
//
// Fed by the main window's position poll: SetRecording when a recording opens or closes,
// SetPlayPosition on every position change, SetSeekTarget while a seek is pending, SetPlayState
// for the end of the movie. The event list lives here because the graph's switches decide it.
//
// User-interface thread only. The telemetry is read through the holder's lock, never kept.

#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "views/EventDetectors.h"
#include "views/GraphDraw.h"

namespace quillar {
class TelemetryHolder;
}

namespace quillar::views::ui {

class CGSensorDlg : public QWidget {
    Q_OBJECT
  public:
    enum class PlayState { kStopped, kPlaying, kPaused, kEnded };

    // `kv20` selects the layout (lanes and bars, or one plot with polylines); the scales are the
    // layout scale and the font scale of the main window.
    CGSensorDlg(bool kv20, double layoutScale, double fontScale, QWidget* parent = nullptr);

    // The product family settled after the window was made (start-up selection).
    void SetFamily(bool kv20);

    // A recording opened: its telemetry (the holder's active set), whether it is drawn per
    // sample (parking and time-lapse recordings) and the length ratio of the displayed camera.
    // Chooses the KV21 scale from the largest acceleration and builds the event list. nullptr
    // closes the recording (background and cursor only; the scale returns to +-0.5 G).
    void SetRecording(const TelemetryHolder* telemetry, bool samplePaced, double lengthRatio = 1.0);
    // Playback position and movie length in frames; repaints.
    void SetPlayPosition(int currentFrame, int frameCount);
    // While a seek is pending the graph shows its target; -1 when none.
    void SetSeekTarget(int frame);
    void SetPlayState(PlayState state);

    const std::vector<EventEntry>& eventList() const { return events_; }
    const DetectorSwitches& switches() const { return switches_; }
    int scaleIndex() const { return scale_; }
    // The last draw list painted (tests read marks and curves from it).
    const GraphDrawList& lastDrawList() const { return drawn_; }
    // The back buffer as last painted.
    const QImage& backBuffer() const { return buffer_; }

  public slots:
    // kMsgAxisToggled from the information panel: axis 0..2 shown (1) or hidden (0).
    void ApplyAxisToggle(int axis, int state);
    // kMsgSettingChanged from the settings window: switch 0..5 (drive support, emergency stop,
    // parking, over speed, speed camera, radar).
    void ApplySettingsSwitch(int which, int state);
    // The jumps of kMsgGraphPrevEvent/kMsgGraphNextEvent: the last event before / first after the
    // shown frame, wrapping; ignored while the movie is at its end.
    void JumpToPreviousEvent();
    void JumpToNextEvent();

  signals:
    void previousEventRequested();  // kMsgGraphPrevEvent: left-button release
    void nextEventRequested();      // kMsgGraphNextEvent: right-button release
    void seekRequested(int frame);  // a jump's target frame
    void eventListChanged();        // the list was rebuilt (the map's pins follow it)

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    void Rebuild();
    void Render();
    int ShownFrame() const { return seekTarget_ >= 0 ? seekTarget_ : currentFrame_; }
    const QImage& Background(int width, int height);
    const QImage& Star();

    bool kv20_;
    double scale_s_;
    double fontScale_;
    const TelemetryHolder* telemetry_ = nullptr;
    bool samplePaced_ = false;
    double lengthRatio_ = 1.0;
    int scale_ = 0;
    int currentFrame_ = 0;
    int frameCount_ = 0;
    int seekTarget_ = -1;
    PlayState playState_ = PlayState::kStopped;
    DetectorSwitches switches_;
    std::vector<EventEntry> events_;
    GraphDrawList drawn_;
    QImage buffer_;
    QImage background_;
    QImage star_;
};

}  // namespace quillar::views::ui
