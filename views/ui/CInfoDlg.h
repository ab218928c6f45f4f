#pragma once
// The vehicle information panel below the movie pictures: date and time, playback speed, the
// three acceleration values, the vehicle speed and the status pictures, with the three check
// buttons that switch the graph's axes (real child widgets). Texts, pictures and places come
// from views/PanelFormat.h; this window paints them into a back buffer.
//
// Fed by the main window: SetRecording when a recording opens (start time, frame duration,
// flags and recorder settings) or closes, SetPlayPosition every position change (it reads the
// sample at that frame through the holder's lock), SetSeekTarget while a seek is pending,
// SetPlaybackRate for the speed caption, SetMaximised for the spread.
//
// User-interface thread only.

#include <QImage>
#include <QWidget>
#include <array>

#include "views/PanelFormat.h"

namespace quillar {
class TelemetryHolder;
}
namespace quillar::ui {
class CSkinCheckButton;
}

namespace quillar::views::ui {

class CInfoDlg : public QWidget {
    Q_OBJECT
  public:
    CInfoDlg(bool kv20, double layoutScale, double fontScale, QWidget* parent = nullptr);

    // The product family settled after the window was made (start-up selection).
    void SetFamily(bool kv20) {
        kv20_ = kv20;
        update();
    }

    // What the panel knows of a recording when it opens.
    struct Recording {
        const TelemetryHolder* telemetry = nullptr;
        SystemTime start{};
        double frameDurationMs = 0.0;
        bool timeLapse = false;    // trigger T or U
        bool parking = false;      // trigger P or S
        bool speedDisplay = true;  // first setting byte of the header summary
        bool gpsSetting = true;    // second setting byte
        bool traceFile = false;    // KV21: the card holds the trace file
        int resolutionCode = 0;    // 3 or 5 by the rear picture's height
    };
    void SetRecording(const Recording& recording);
    // The recording closed or playback was reset: every value missing.
    void Reset();
    void SetPlayPosition(int currentFrame);
    void SetSeekTarget(int frame);  // -1 when none
    // Rate code of the playing camera (1, 2, 4, -2, -4); 0 when no movie is loaded.
    void SetPlaybackRate(int rateCode);
    void SetMaximised(bool maximised);
    // Values set directly (tests, and callers that copied them already); repaints.
    void SetValues(const PanelValues& values);
    // Row of the UI text table the captions come from (0 Japanese, 1 English).
    void SetUiRow(int row) {
        uiRow_ = row;
        update();
    }

    const PanelValues& values() const { return values_; }
    quillar::ui::CSkinCheckButton* checkButton(int axis) const {
        return buttons_[static_cast<std::size_t>(axis)];
    }
    const QImage& backBuffer() const { return buffer_; }

  signals:
    // kMsgAxisToggled: a check button changed the axis' state (1 shown, 0 hidden).
    void axisToggled(int axis, int state);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void ReadFrame();
    void PlaceButtons();
    void Render();
    void DrawPlaceholder(class QPainter& p, int picture, double pictureScale, const QRectF& box,
                         const QString& templ, Qt::Alignment align, double leftShift);

    bool kv20_;
    double s_;
    double fontScale_;
    Recording recording_;
    PanelValues values_;
    int seekTarget_ = -1;
    int frame_ = -1;
    int uiRow_ = 0;
    std::array<quillar::ui::CSkinCheckButton*, 3> buttons_{};
    QImage buffer_;
};

}  // namespace quillar::views::ui
