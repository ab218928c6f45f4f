/*
 * Implements the map window by locking a web view to the bundled page and covering it with a logo
 * until a map is drawn. CreateWebView builds a private profile with a request guard, a MapPage,
 * and a web channel carrying the host object. LoadMapPage then fills the page's content policy,
 * gives the guard the same tile origin and loads the HTML exactly once. The page's loadFinished
 * closes the navigation window and sets pageLoaded_, which gates ExecuteScript. The overlay is
 * sized and raised alongside the view, and the destructor unhooks the channel and deletes the page
 * by hand.
 */
#include "views/ui/CMapViewDlg.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>
#include <QResizeEvent>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/resources/CResourceImage.h"
#include "views/MapSettings.h"
#include "views/ui/HostWebViewObject.h"

// The page and the pins live in static libraries: their resources are registered by hand.
static void InitMapResources() {
    // The names must match the base names of the resource files built into the static libraries;
    // the constructor calls this once per process.
    Q_INIT_RESOURCE(map_page);
    Q_INIT_RESOURCE(images);
}

namespace quillar::ui {

namespace {

// The base URL for setHtml, which relative qrc paths in the page resolve against; it is also the
// one non-data URL the main frame may load.
const QUrl kPageUrl(QStringLiteral("qrc:/map/map.html"));

// Read on every call, so the variable can be set while the program runs; when set, blocked
// requests, refused navigations and page console lines go to stderr.
bool Debugging() { return qEnvironmentVariableIsSet("QUILLAR_MAP_DEBUG"); }

}  // namespace

// Blocks every request but the program's own resources and the tile host. Runs on the web
// engine's network thread.
class MapRequestGuard : public QWebEngineUrlRequestInterceptor {
  public:
    void SetOrigin(const QString& origin) {
        std::lock_guard<std::mutex> guard(lock_);
        scheme_.clear();
        host_.clear();
        port_ = -1;
        wildcard_ = false;
        // Without "://", as with an empty origin, scheme_ stays empty and Allowed refuses every
        // request that is not qrc or data.
        const qsizetype sep = origin.indexOf(QStringLiteral("://"));
        if (sep <= 0) return;
        scheme_ = origin.left(sep);
        QString authority = origin.mid(sep + 3);
        const qsizetype colon = authority.lastIndexOf(u':');
        // The ']' test keeps the colons inside a bare bracketed IPv6 address from being read as a
        // port separator.
        if (colon > 0 && !authority.endsWith(u']')) {
            port_ = authority.mid(colon + 1).toInt();
            authority = authority.left(colon);
        }
        if (authority.startsWith(QStringLiteral("*."))) {
            wildcard_ = true;
            // Keeping the leading dot makes the suffix test match whole labels only, so
            // "a.example.org" passes and "otherexample.org" does not.
            authority = authority.mid(1);  // ".example.org"
        }
        if (authority.startsWith(u'[') && authority.endsWith(u']'))
            authority = authority.mid(1, authority.size() - 2);
        host_ = authority;
    }

    // Runs on the network thread while SetOrigin runs on the user-interface thread, hence the
    // mutex around the origin fields and the atomic counter.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        // Bundled resources and inline data always pass, whatever the origin.
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data")) return;
        if (!Allowed(url)) {
            info.block(true);
            ++blocked_;
            if (Debugging()) std::fprintf(stderr, "map: blocked %s\n", qPrintable(url.toString()));
        }
    }

    int blocked() const { return blocked_; }

  private:
    bool Allowed(const QUrl& url) {
        std::lock_guard<std::mutex> guard(lock_);
        if (scheme_.isEmpty() || url.scheme() != scheme_) return false;
        const QString host = url.host().toLower();
        const bool hostOk =
            wildcard_ ? host.endsWith(host_) && host.size() > host_.size() : host == host_;
        const int defaultPort = scheme_ == QLatin1String("https") ? 443 : 80;
        return hostOk && url.port(defaultPort) == (port_ < 0 ? defaultPort : port_);
    }

    std::mutex lock_;
    QString scheme_;
    QString host_;
    int port_ = -1;
    bool wildcard_ = false;
    std::atomic<int> blocked_{0};
};

// The page: loads only what the program asks for and opens no windows.
class MapPage : public QWebEnginePage {
  public:
    MapPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

    // The setHtml load reaches acceptNavigationRequest either as a data URL or as kPageUrl, and
    // both are let through only while allowLoad_ is set.
    void LoadBundled(const QString& html) {
        allowLoad_ = true;
        setHtml(html, kPageUrl);
    }
    // Called from loadFinished; after it, every main-frame navigation is refused, including a
    // reload of kPageUrl.
    void LoadDone() { allowLoad_ = false; }

    std::function<void(const QUrl&)> opener;
    int refused = 0;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isMainFrame && allowLoad_ &&
            (url.scheme() == QLatin1String("data") || url == kPageUrl)) {
            return true;
        }
        // Every refused navigation is counted, including one handed on to opener. Only user link
        // clicks that the link check allows go on, and only when an opener is set.
        ++refused;
        if (Debugging())
            std::fprintf(stderr, "map: navigation to %s refused\n", qPrintable(url.toString()));
        if (type == NavigationTypeLinkClicked &&
            mapview::IsExternalLinkAllowed(url.toString(QUrl::FullyEncoded).toStdString()) &&
            opener) {
            opener(url);
        }
        return false;
    }

    // Returning no page refuses every popup and new tab the page asks for.
    QWebEnginePage* createWindow(WebWindowType) override {
        ++refused;
        return nullptr;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString&) override {
        if (Debugging()) std::fprintf(stderr, "map page:%d: %s\n", line, qPrintable(message));
    }

  private:
    bool allowLoad_ = false;
};

// The logo over the map frame: the picture stretched to the full width keeping its aspect
// ratio, centred, black bands above and below, a white frame.
class CMapViewDlg::Overlay : public QWidget {
  public:
    explicit Overlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    int picture = mapview::kLogoPicture;

  protected:
    // Example: a 200x100 picture in a 400x300 frame is drawn 400x200 at y=50, leaving 50-pixel
    // black bands. When the scaled height exceeds the frame, the offset is negative and the
    // picture is cropped top and bottom.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QSize own = CResourceImage::OwnSize(picture);
        // Skips drawing when the picture reports no size, which also avoids dividing by zero.
        if (own.width() > 0 && width() > 0) {
            const int h = int(double(width()) * own.height() / own.width());
            const QImage img =
                CResourceImage::Render(picture, QSize(width(), std::max(1, h)), ViewerValuesOf(this).family);
            p.drawImage(QPoint(0, (height() - h) / 2), img);
        }
        p.setPen(Qt::white);
        // The -1 adjustment keeps the right and bottom edges of the frame inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

CMapViewDlg::CMapViewDlg(QWidget* parent) : QWidget(parent) {
    // The function-local static runs its initializer once per process, even when several map
    // windows are created.
    static const bool once = [] {
        InitMapResources();
        return true;
    }();
    (void)once;
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The overlay exists before any web view, so the logo covers the window from the start.
    overlay_ = new Overlay(this);
    overlay_->setGeometry(rect());
    overlay_->show();
}

CMapViewDlg::~CMapViewDlg() {
    if (view_) {
        // The page goes before its profile; the channel forgets the host object first.
        if (channel_ && host_) channel_->deregisterObject(host_);
        // Both page_ and profile_ are children of this widget; deleting the page here puts it
        // ahead of the profile regardless of child destruction order.
        view_->setPage(nullptr);
        delete page_;
        page_ = nullptr;
    }
}

bool CMapViewDlg::CreateWebView(IHostWebViewFuncs* funcs) {
    // A second call keeps the first host object and ignores `funcs`.
    if (view_) return true;
    // An off-the-record profile: the map keeps no cookies, cache or history on disk.
    profile_ = new QWebEngineProfile(this);
    guard_ = std::make_unique<MapRequestGuard>();
    profile_->setUrlRequestInterceptor(guard_.get());
    view_ = new QWebEngineView(this);
    page_ = new MapPage(profile_, this);
    // An opener set before this call is used here; one set later is pushed to the page by
    // SetExternalOpener.
    page_->opener = opener_ ? opener_ : [](const QUrl& url) { QDesktopServices::openUrl(url); };
    QWebEngineSettings* s = page_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Lets the page loaded from qrc fetch remote tiles; the guard and the content policy still
    // limit them to the tile origin.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    channel_ = new QWebChannel(this);
    host_ = new HostWebViewObject(funcs, this);
    // The page script looks the host object up by this name.
    channel_->registerObject(QStringLiteral("sample"), host_);
    page_->setWebChannel(channel_);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // A failed load leaves pageLoaded_ false, so ExecuteScript keeps dropping statements, and the
    // navigation window is closed either way.
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        page_->LoadDone();
        pageLoaded_ = ok;
        emit pageLoadFinished(ok);
    });
    view_->setGeometry(rect());
    view_->setZoomFactor(kZoomFactor);
    view_->show();
    // The overlay stays above the view until SetOverlay hides it.
    overlay_->raise();
    return true;
}

bool CMapViewDlg::LoadMapPage(const QString& tileOrigin) {
    // A missing resource returns false before loadRequested_ is set, so only a call that reaches
    // LoadBundled uses up the one load.
    if (!view_ || loadRequested_) return false;
    QFile file(QStringLiteral(":/map/map.html"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString html = QString::fromUtf8(file.readAll());
    // Scripts only from the program; images from the program and the tile host.
    QString policy = QStringLiteral(
        "default-src 'none'; script-src qrc:; style-src qrc: 'unsafe-inline'; img-src qrc: data:");
    if (!tileOrigin.isEmpty()) policy += QLatin1Char(' ') + tileOrigin;
    html.replace(QStringLiteral("@POLICY@"), policy);
    // The guard and the content policy get the same origin, so requests both of them allow are the
    // only ones that load.
    guard_->SetOrigin(tileOrigin);
    loadRequested_ = true;
    page_->LoadBundled(html);
    view_->setZoomFactor(kZoomFactor);
    return true;
}

void CMapViewDlg::ExecuteScript(const QString& statement) {
    // Statements sent before the load finishes are dropped, not queued.
    if (!view_ || !pageLoaded_) return;
    page_->runJavaScript(statement);
}

void CMapViewDlg::EvaluateScript(const QString& script,
                                 const std::function<void(const QVariant&)>& done) {
    // Without a web view, `done` runs at once with an invalid QVariant; otherwise it runs later
    // with the page's result, even before the load has finished.
    if (!view_) {
        done(QVariant());
        return;
    }
    page_->runJavaScript(script, [done](const QVariant& v) { done(v); });
}

void CMapViewDlg::SetMarkerPosition(double lat, double lng) {
    lat_ = lat;
    lng_ = lng;
}

QJsonObject CMapViewDlg::StateMessage() const {
    QJsonObject message;
    // Each member is inserted as a JSON string, including the coordinates.
    for (const auto& [key, value] : mapview::StateMessageMembers(lat_, lng_, status_)) {
        message.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    return message;
}

void CMapViewDlg::SetOverlay(bool visible, int picture) {
    // Repaints only when the picture changes; visibility is applied on every call.
    if (overlay_->picture != picture) {
        overlay_->picture = picture;
        overlay_->update();
    }
    overlay_->setVisible(visible);
    if (visible) overlay_->raise();
}

bool CMapViewDlg::overlayVisible() const { return !overlay_->isHidden(); }
int CMapViewDlg::overlayPicture() const { return overlay_->picture; }

void CMapViewDlg::SetExternalOpener(std::function<void(const QUrl&)> opener) {
    opener_ = std::move(opener);
    if (page_) page_->opener = opener_;
}

// Both counters read 0 before the web view exists.
int CMapViewDlg::refusedNavigations() const { return page_ ? page_->refused : 0; }
int CMapViewDlg::blockedRequests() const { return guard_ ? guard_->blocked() : 0; }

void CMapViewDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (view_) {
        // The view and the overlay follow the widget's size, and the zoom factor is applied again
        // after each resize.
        view_->setGeometry(rect());
        view_->setZoomFactor(kZoomFactor);
    }
    overlay_->setGeometry(rect());
}

}  // namespace quillar::ui
