#pragma once
// The map controller the main window talks to. It owns the connection watcher, knows whether
// the page has created its map, and feeds the page: the group route, the open recording's route
// and event pins, the playback position and status. The page's reports come back as signals:
// pageReady (the page has created its map; the controller has sent the route and pins again)
// and markerClicked (a pin was clicked: seek both cameras to `frame`, keeping the play state).
//
// Feed (from the main window):
//   SetGroupRoute      the route points of the recording list's group
//   SetRecording       the open recording: its row, route points and length in frames
//   SetEventPins       the pins of its event list (mapview::EventPins)
//   SetPosition        every playback tick: the frame and, when the sample has a fix, its
//                      position (kNoPosition when the map is not shown in the arrangement)
//   SetMapStatus       0 playing, 1 paused, 2 stopped (stopping also moves the marker)
//   Seeked             after a seek while playback is not running (moves the marker)
//   ShowMap            the map window is shown or hidden
//   Start              creates the web view and loads the page (once; lazily, when the map
//                      may first be shown)
//
// The tile address comes from the settings; an address that is refused (plain http to another
// machine, a malformed template) leaves the map offline and is reported by tileUrlRefused.
//
// User-interface thread only; the watcher reports through a queued call.
#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "views/MapProtocol.h"
#include "views/MapSettings.h"
#include "views/ui/HostWebViewObject.h"
#include "views/ui/MapConnectionWatcher.h"

namespace quillar::ui {

class CMapViewDlg;

class CMapDlgWrap : public QObject, public IHostWebViewFuncs {
    Q_OBJECT
  public:
    // `kv20` selects the family's logo pictures.
    CMapDlgWrap(CMapViewDlg* window, mapview::MapSettings settings, bool kv20,
                QObject* parent = nullptr);
    ~CMapDlgWrap() override;

    // ---- Feed ----
    void SetGroupRoute(const std::vector<sGPSPOINT>& points);
    void SetRecording(int listIndex, const std::vector<sGPSPOINT>& points, int frameCount);
    void SetEventPins(std::vector<mapview::CrashPin> pins);
    void SetPosition(int frame, double lat, double lng);
    void SetMapStatus(int status);
    void Seeked();
    void ShowMap(bool shown);
    void Start();
    // The product family, for the logo pictures (before Start).
    void SetFamily(bool kv20) { kv20_ = kv20; }

    // ---- The Part's operations on the page ----
    void ExecuteMapScript(const QString& statement);
    // The route reset and, after it, the pins (only while the page has its map).
    void ResetMapRoute(int listIndex);
    void MoveMarker();

    // ---- State ----
    bool pageReadyFlag() const { return pageReady_; }
    bool mapShown() const { return shown_; }
    int currentFrame() const { return frame_; }
    // 0 map not shown (or no probe result yet), 1 tiles reachable, 2 not reachable.
    int connectState() const;
    int logoPicture() const;
    bool tileUrlAccepted() const { return tiles_.ok; }
    QString tileUrlError() const { return QString::fromStdString(tiles_.error); }
    // Every statement sent to the page, in order.
    const QStringList& statementLog() const { return log_; }
    CMapViewDlg* window() const { return window_; }

    // ---- IHostWebViewFuncs ----
    void PageInitialised() override;
    void EventMarkerClicked(const QJsonValue& file, const QJsonValue& group,
                            const QJsonValue& frame, const QJsonValue& valid, double lat,
                            double lng, double speed, double direction) override;
    void SendState() override;

  signals:
    void pageReady();               // the page has created its map
    void markerClicked(int frame);  // a pin was clicked
    void logoPictureChanged(int picture);
    void tileUrlRefused(const QString& message);

  private:
    void OnReachable(bool reachable);
    void PushState(QJsonObject state);
    void UpdateConnection();
    void UpdateOverlay();
    void SendRouteAndPins();

    CMapViewDlg* window_;
    mapview::MapSettings settings_;
    mapview::TileUrlCheck tiles_;
    bool kv20_;
    mapview::MapConnectionWatcher watcher_;
    std::optional<bool> reachable_;
    bool shown_ = false;
    bool pageReady_ = false;
    bool startedOnce_ = false;
    bool started_ = false;
    int pushedConnect_ = -1;
    int frame_ = -1;
    int pushedFrame_ = -2;
    int listIndex_ = 0;
    int frameCount_ = 0;
    mapview::MapStatus status_ = mapview::MapStatus::kNone;
    QJsonArray group_;
    QJsonArray grid_;
    std::vector<mapview::CrashPin> pins_;
    int logo_ = mapview::kLogoPicture;
    QStringList log_;
};

}  // namespace quillar::ui
