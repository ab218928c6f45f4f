/*
 * Drives the map page. The route, pins and position fed in here are kept as JSON and sent to the
 * page through hostState calls or the page's own script statements; the page answers through
 * PageInitialised and the marker-click call. After the full state sent on page load, only changes
 * are pushed, because the last frame and connection state sent are remembered. Script sent before
 * the page has loaded is dropped, and route work waits until the page reports itself initialised,
 * after which everything kept is sent again. While the started map is shown, a watcher asks the
 * tile host, and its answers set the connection state and the logo.
 */
#include "views/ui/CMapDlgWrap.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "views/ui/CMapViewDlg.h"

namespace quillar::ui {

namespace {

QJsonArray ToJson(const std::vector<double>& values) {
    QJsonArray out;
    for (double v : values) out.append(v);
    return out;
}

QString Compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The proxy setting for the web engine: "host:port" or "scheme://host:port".
void ApplyProxy(const std::string& proxy) {
    // An empty setting leaves the proxy untouched.
    if (proxy.empty()) return;
    QString text = QString::fromStdString(proxy);
    // A setting without a scheme is taken as an HTTP proxy.
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
    const QUrl url(text);
    // A setting without a host or a positive port is logged and not applied.
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
        std::fprintf(stderr, "map: the proxy setting \"%s\" is not host:port; not used\n",
                     proxy.c_str());
        return;
    }
    // A scheme beginning with socks selects SOCKS5; any other scheme gives an HTTP proxy.
    const auto type = url.scheme().startsWith(QLatin1String("socks")) ? QNetworkProxy::Socks5Proxy
                                                                      : QNetworkProxy::HttpProxy;
    // The proxy is application-wide, so it applies to every Qt network request in the process.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(type, url.host(), quint16(url.port())));
}

}  // namespace

CMapDlgWrap::CMapDlgWrap(CMapViewDlg* window, mapview::MapSettings settings, bool kv20,
                         QObject* parent)
    : QObject(parent), window_(window), settings_(std::move(settings)), kv20_(kv20) {
    // The tile address is checked once; a refused address means no watcher and a connection state
    // of 2.
    tiles_ = mapview::CheckTileUrl(settings_.tileUrl);
    connect(window_, &CMapViewDlg::pageLoadFinished, this, [this](bool ok) {
        // A failed load pushes nothing.
        if (!ok) return;
        QJsonObject state;
        state.insert(QStringLiteral("tileUrl"),
                     tiles_.ok ? QString::fromStdString(settings_.tileUrl) : QString());
        state.insert(QStringLiteral("attribution"),
                     QString::fromStdString(mapview::AttributionHtml(settings_.attribution,
                                                                     settings_.attributionUrl)));
        state.insert(QStringLiteral("notice"),
                     kv20_ ? QStringLiteral("qrc:/skin/logo_kv20_warn.svg")
                           : QStringLiteral("qrc:/skin/logo_kv21_warn.svg"));
        state.insert(QStringLiteral("group"), group_);
        state.insert(QStringLiteral("grid"), grid_);
        state.insert(QStringLiteral("frame"), frame_);
        // Remembering what was sent lets later calls push only changes.
        pushedFrame_ = frame_;
        pushedConnect_ = connectState();
        state.insert(QStringLiteral("connect"), pushedConnect_);
        PushState(state);
    });
    if (tiles_.ok) {
        watcher_.Start(tiles_.probeUrl, settings_.proxy, [this](bool ok) {
            // The answer is queued to this object, so OnReachable runs from the event loop and not
            // inside the watcher's callback.
            QMetaObject::invokeMethod(
                this, [this, ok] { OnReachable(ok); }, Qt::QueuedConnection);
        });
    } else {
        std::fprintf(stderr, "map: tile address \"%s\" refused: %s\n", settings_.tileUrl.c_str(),
                     tiles_.error.c_str());
    }
    UpdateOverlay();
}

// The watcher is stopped first because its callback captures this.
CMapDlgWrap::~CMapDlgWrap() { watcher_.Stop(); }

// ---- Feed ----

void CMapDlgWrap::SetGroupRoute(const std::vector<sGPSPOINT>& points) {
    group_ = ToJson(mapview::GpsPointArray(points));
    // The route is kept in any case; PageInitialised sends it once the page is ready.
    if (pageReady_) SendRouteAndPins();
}

void CMapDlgWrap::SetRecording(int listIndex, const std::vector<sGPSPOINT>& points,
                               int frameCount) {
    listIndex_ = listIndex;
    frameCount_ = frameCount;
    grid_ = ToJson(mapview::GpsPointArray(points));
    // Pins of the previous recording are dropped until SetEventPins brings new ones.
    pins_.clear();
    if (pageReady_) SendRouteAndPins();
}

void CMapDlgWrap::SetEventPins(std::vector<mapview::CrashPin> pins) {
    pins_ = std::move(pins);
    if (pageReady_) SendRouteAndPins();
}

void CMapDlgWrap::SetPosition(int frame, double lat, double lng) {
    frame_ = frame;
    // The marker moves on every call, but the frame is pushed only when it differs from the last
    // one sent.
    window_->SetMarkerPosition(lat, lng);
    if (frame_ != pushedFrame_) {
        pushedFrame_ = frame_;
        PushState(QJsonObject{{QStringLiteral("frame"), frame_}});
    }
}

void CMapDlgWrap::SetMapStatus(int status) {
    // 1 means pause, 2 means stop, and anything else means none; a stop moves the marker at once.
    status_ = status == 1   ? mapview::MapStatus::kPause
              : status == 2 ? mapview::MapStatus::kStop
                            : mapview::MapStatus::kNone;
    window_->SetMapStatus(status_);
    if (status_ == mapview::MapStatus::kStop) MoveMarker();
}

void CMapDlgWrap::Seeked() { MoveMarker(); }

void CMapDlgWrap::ShowMap(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    // The tile host is asked only while a started map is shown.
    if (tiles_.ok) watcher_.SetActive(shown && started_);
    // Hiding forgets the last answer, so the connection state reads 0 until a fresh answer arrives
    // after the map is shown again.
    if (!shown) reachable_.reset();
    UpdateConnection();
    UpdateOverlay();
}

void CMapDlgWrap::Start() {
    // Later calls do nothing.
    if (started_) return;
    started_ = true;
    if (!tiles_.ok) emit tileUrlRefused(tileUrlError());
    // The web engine starts with the first load: a run that never shows a map never starts it.
    ApplyProxy(settings_.proxy);
    window_->CreateWebView(this);
    // With a refused tile address the page loads without an origin.
    window_->LoadMapPage(tiles_.ok ? QString::fromStdString(tiles_.origin) : QString());
    if (tiles_.ok) watcher_.SetActive(shown_);
}

// ---- Statements ----

void CMapDlgWrap::ExecuteMapScript(const QString& statement) {
    // Statements are dropped without a web view or a loaded page, and only the statements actually
    // sent are added to the log.
    if (statement.isEmpty() || !window_->hasWebView() || !window_->pageLoaded()) return;
    log_.append(statement);
    window_->ExecuteScript(statement);
}

void CMapDlgWrap::ResetMapRoute(int listIndex) {
    // Nothing is sent before the page reports itself initialised; PageInitialised comes back here
    // through SendRouteAndPins.
    if (!pageReady_) return;
    QJsonObject state{{QStringLiteral("group"), group_},
                      {QStringLiteral("grid"), grid_},
                      {QStringLiteral("frame"), frame_}};
    pushedFrame_ = frame_;
    PushState(state);
    // The route reset statements follow the state push.
    for (const std::string& s : mapview::RouteResetStatements(listIndex))
        ExecuteMapScript(QString::fromStdString(s));
}

void CMapDlgWrap::MoveMarker() {
    if (frame_ != pushedFrame_) {
        pushedFrame_ = frame_;
        PushState(QJsonObject{{QStringLiteral("frame"), frame_}});
    }
    ExecuteMapScript(QString::fromStdString(mapview::MoveMarkerStatement()));
}

void CMapDlgWrap::SendRouteAndPins() {
    ResetMapRoute(listIndex_);
    for (const mapview::CrashPin& pin : pins_) {
        ExecuteMapScript(QString::fromStdString(mapview::AddCrashPosStatement(pin)));
    }
}

// ---- State ----

int CMapDlgWrap::connectState() const {
    // 0 means hidden or no answer yet, 1 means the host answered, and 2 means the address was
    // refused or the host did not answer.
    if (!shown_) return 0;
    if (!tiles_.ok) return 2;
    if (!reachable_) return 0;
    return *reachable_ ? 1 : 2;
}

int CMapDlgWrap::logoPicture() const {
    // An unanswered host counts as reachable for the logo.
    const bool reachable = tiles_.ok && reachable_.value_or(true);
    return mapview::LogoPicture(shown_, reachable, startedOnce_);
}

void CMapDlgWrap::OnReachable(bool reachable) {
    // Answers that arrive while the map is hidden are ignored.
    if (!shown_) return;
    reachable_ = reachable;
    UpdateConnection();
    UpdateOverlay();
}

void CMapDlgWrap::UpdateConnection() {
    const int state = connectState();
    if (state == pushedConnect_) return;
    // The page drops its map on every change and reports again once it has made a new one.
    pageReady_ = false;
    pushedConnect_ = state;
    PushState(QJsonObject{{QStringLiteral("connect"), state}});
}

void CMapDlgWrap::UpdateOverlay() {
    const int logo = logoPicture();
    // The overlay covers the map until the page is ready.
    window_->SetOverlay(!pageReady_, logo);
    // The signal fires only when the logo changes.
    if (logo != logo_) {
        logo_ = logo;
        emit logoPictureChanged(logo);
    }
}

void CMapDlgWrap::PushState(QJsonObject state) {
    // Dropped before the page loads; the load handler then sends the full state.
    if (!window_->pageLoaded()) return;
    window_->ExecuteScript(QStringLiteral("hostState(") + Compact(state) + QStringLiteral(")"));
}

// ---- The page's calls ----

void CMapDlgWrap::PageInitialised() {
    // Once ready, the route and pins are sent, and the marker is moved when playback is stopped.
    pageReady_ = true;
    startedOnce_ = true;
    SendRouteAndPins();
    if (status_ == mapview::MapStatus::kStop) MoveMarker();
    UpdateOverlay();
    emit pageReady();
}

void CMapDlgWrap::EventMarkerClicked(const QJsonValue&, const QJsonValue&, const QJsonValue& frame,
                                     const QJsonValue&, double, double, double, double) {
    // The frame must be a whole number inside the open recording; anything else is refused.
    const double v = frame.isDouble() ? frame.toDouble() : std::nan("");
    // With frameCount 100, a frame of 12 is passed on as 12, while 12.5, 100, -1 or a string are
    // refused.
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v >= double(frameCount_)) {
        std::fprintf(stderr, "map: pin click with frame %s refused\n",
                     qPrintable(QString::fromUtf8(
                         QJsonDocument(QJsonArray{frame}).toJson(QJsonDocument::Compact))));
        return;
    }
    emit markerClicked(int(v));
}

void CMapDlgWrap::SendState() {
    // Sends the window's state message as the argument of receiveWebMessage, only once the page
    // has loaded.
    if (!window_->pageLoaded()) return;
    window_->ExecuteScript(QStringLiteral("receiveWebMessage(") + Compact(window_->StateMessage()) +
                           QStringLiteral(")"));
}

}  // namespace quillar::ui
