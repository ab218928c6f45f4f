#pragma once
// The map window: the web view that shows the map page, and the logo overlay that covers it
// while no map is drawn. It keeps the marker position and the map status that the state message
// carries, and locks the web view to the bundled page:
//  - the page is loaded by the program only; every other navigation is refused, and a clicked
//    https link (the tile credit) goes to the desktop browser instead;
//  - new windows are refused;
//  - requests other than the program's own resources and the tile host are blocked, and the
//    page's content policy allows only the program's scripts and images from the tile host.
//
// User-interface thread only.
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "views/MapProtocol.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace quillar::ui {

class IHostWebViewFuncs;
class HostWebViewObject;
class MapPage;
class MapRequestGuard;

class CMapViewDlg : public QWidget {
    Q_OBJECT
  public:
    explicit CMapViewDlg(QWidget* parent = nullptr);
    ~CMapViewDlg() override;

    // The page's zoom factor, kept through every resize.
    static constexpr double kZoomFactor = 0.65;

    // Creates the web view with the host object "sample" on its channel (once). The page is not
    // loaded yet.
    bool CreateWebView(IHostWebViewFuncs* funcs);
    bool hasWebView() const { return view_ != nullptr; }
    // Loads the bundled page, allowing images from `tileOrigin` ("scheme://host[:port]", or
    // empty for none). Once; later calls do nothing and return false.
    bool LoadMapPage(const QString& tileOrigin);
    bool pageLoaded() const { return pageLoaded_; }
    // Runs one statement in the page; dropped without a web view or before the page is loaded.
    void ExecuteScript(const QString& statement);
    // Runs a script and hands its result to `done` (tests and state reads).
    void EvaluateScript(const QString& script, const std::function<void(const QVariant&)>& done);

    // Marker position (kNoPosition for none) and status text ("", "pause", "stop").
    void SetMarkerPosition(double lat, double lng);
    double markerLat() const { return lat_; }
    double markerLng() const { return lng_; }
    void SetMapStatus(mapview::MapStatus status) { status_ = status; }
    mapview::MapStatus mapStatus() const { return status_; }
    // The state message of the page: map_lat, map_lng, map_status, val_command, val_end.
    QJsonObject StateMessage() const;

    // The logo overlay: shown or hidden, with picture 164 or 324.
    void SetOverlay(bool visible, int picture);
    bool overlayVisible() const;
    int overlayPicture() const;

    QWebEngineView* webView() const { return view_; }
    // Where a clicked https link goes; the desktop browser unless a test sets another.
    void SetExternalOpener(std::function<void(const QUrl&)> opener);
    // Navigations and requests refused so far (for the log and the tests).
    int refusedNavigations() const;
    int blockedRequests() const;

  signals:
    void pageLoadFinished(bool ok);

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    class Overlay;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    MapPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    HostWebViewObject* host_ = nullptr;
    std::unique_ptr<MapRequestGuard> guard_;
    Overlay* overlay_ = nullptr;
    std::function<void(const QUrl&)> opener_;
    bool pageLoaded_ = false;
    bool loadRequested_ = false;
    double lat_ = 0.0;
    double lng_ = 0.0;
    mapview::MapStatus status_ = mapview::MapStatus::kNone;
};

}  // namespace quillar::ui
