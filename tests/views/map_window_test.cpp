// The map window on the virtual display with a tile server on 127.0.0.1: the page's routes,
// colours, marker and pins after a recording opens and after a seek, a pin clicked in the page,
// losing and regaining the tile host, and the refusals (other origins, new windows, bad pin
// messages, plain-http tile addresses).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <cmath>
#include <memory>

#include "app/Settings.h"
#include "common/TempDir.h"
#include "views/MapProtocol.h"
#include "views/TileServer.h"
#include "views/ui/CMapDlgWrap.h"
#include "views/ui/CMapViewDlg.h"

namespace quillar::ui {
namespace {

using mapview::CrashPin;

std::string TilePng() {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xd8, 0xe4, 0xd0));
    QPainter p(&tile);
    p.setPen(QColor(0xa0, 0xb0, 0x98));
    p.drawRect(0, 0, 255, 255);
    p.drawLine(0, 128, 255, 128);
    p.drawLine(128, 0, 128, 255);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The open recording: 30 points, 3 frames apart, with a gap in reception between points 14 and
// 15 (far beyond 150 m), so the route has two pieces.
std::vector<sGPSPOINT> RecordingPoints() {
    std::vector<sGPSPOINT> pts;
    for (int i = 0; i < 30; ++i) {
        sGPSPOINT p;
        p.recordIndex = i;
        p.frameIndex = i * 3;
        p.valid = 1;
        p.latitude = 35.6800 + i * 0.0001 + (i >= 15 ? 0.004 : 0.0);
        p.longitude = 139.7600 + i * 0.0001;
        p.speed = 40;
        pts.push_back(p);
    }
    // A point without a fix is left out of the route.
    pts[5].valid = 0;
    return pts;
}

// The group: the recording and another one further on.
std::vector<sGPSPOINT> GroupPoints() {
    std::vector<sGPSPOINT> pts = RecordingPoints();
    for (int i = 0; i < 20; ++i) {
        sGPSPOINT p;
        p.recordIndex = i;
        p.frameIndex = i * 3;
        p.valid = 1;
        p.latitude = 35.6830 + i * 0.0001;
        p.longitude = 139.7590 - i * 0.0001;
        pts.push_back(p);
    }
    return pts;
}

std::vector<mapview::LatLng> ValidLatLng(const std::vector<sGPSPOINT>& pts,
                                         std::vector<int>* frames = nullptr) {
    std::vector<mapview::LatLng> out;
    for (const sGPSPOINT& p : pts) {
        if (!p.valid) continue;
        out.push_back({p.latitude, p.longitude});
        if (frames) frames->push_back(p.frameIndex);
    }
    return out;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(50);
    }
    return true;
}

class MapWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SetProcessSettingsFolder(settings_.path());
        port_ = server_.Start();
    }

    void Open(const std::string& tileUrl) {
        mapview::MapSettings s;
        s.tileUrl = tileUrl;
        window_ = std::make_unique<CMapViewDlg>();
        window_->resize(480, 360);
        controller_ = std::make_unique<CMapDlgWrap>(window_.get(), s, /*kv20=*/false);
        window_->SetExternalOpener([this](const QUrl& url) { opened_.append(url); });
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void Feed() {
        grid_ = RecordingPoints();
        group_ = GroupPoints();
        // Events: a manual recording, an impact and a drive-support mark; the last one without a
        // position gets no pin.
        samples_.resize(4);
        samples_[0] = {.frameIndex = 9, .point = &grid_[3], .x = 0.1, .y = 0.2, .z = 0.3};
        samples_[1] = {.frameIndex = 30, .point = &grid_[10], .x = 1.5};
        samples_[2] = {.frameIndex = 60, .point = &grid_[20]};
        samples_[3] = {.frameIndex = 80, .point = nullptr};
        events_ = {{5, true, &samples_[0]},
                   {0, true, &samples_[1]},
                   {12, true, &samples_[2]},
                   {7, true, &samples_[3]}};
        controller_->SetGroupRoute(group_);
        controller_->SetRecording(2, grid_, 90);
        controller_->SetEventPins(mapview::EventPins(events_, 2));
        controller_->SetPosition(20, grid_[6].latitude, grid_[6].longitude);
    }

    QJsonObject PageState() {
        QVariant result;
        bool done = false;
        window_->EvaluateScript(QStringLiteral(R"JS(
            (function () {
              function lines(a) { return a.map(function (l) {
                return { color: l.options.color, opacity: l.options.opacity,
                         pts: l.getLatLngs().map(function (p) { return [p.lat, p.lng]; }) }; }); }
              return JSON.stringify({
                created: isMapCreated(), online: g_mapOnline,
                offline: document.body.classList.contains('offline'),
                notice: !document.getElementById('offline_notice').hidden,
                tiles: document.querySelectorAll('.leaflet-tile').length,
                grp: lines(orbitgrplist.grpline), hist: lines(orbitgrplist.histline),
                sch: lines(orbitgrplist.schline),
                marker: g_marker ? [g_marker.getLatLng().lat, g_marker.getLatLng().lng] : null,
                pins: cplist.markers.map(function (c) { return { kind: c.kind, ipos: c.ipos,
                  icon: c.marker.options.icon.options.iconUrl }; }),
                url: location.href });
            })())JS"),
                                [&](const QVariant& v) {
                                    result = v;
                                    done = true;
                                });
        WaitUntil([&] { return done; }, 5000);
        return QJsonDocument::fromJson(result.toString().toUtf8()).object();
    }

    QVariant Eval(const QString& script) {
        QVariant result;
        bool done = false;
        window_->EvaluateScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, 5000);
        return result;
    }

    // The route pieces of the open recording as the page must draw them for `frame`.
    void ExpectRecordingLines(const QJsonObject& state, int frame) {
        std::vector<int> frames;
        const std::vector<mapview::LatLng> pts = ValidLatLng(grid_, &frames);
        const auto pieces = mapview::SplitRoute(pts);
        ASSERT_EQ(pieces.size(), 2u);
        const int index = mapview::MarkerIndex(frames, frame);
        int hist = 0, sch = 0;
        for (const auto& p : pieces) {
            if (p.end <= index) {
                ++hist;
            } else if (p.start < index) {
                ++hist;
                ++sch;
            } else {
                ++sch;
            }
        }
        const QJsonArray h = state[QStringLiteral("hist")].toArray();
        const QJsonArray s = state[QStringLiteral("sch")].toArray();
        ASSERT_EQ(h.size(), hist) << frame;
        ASSERT_EQ(s.size(), sch) << frame;
        for (const auto& l : h) {
            EXPECT_EQ(l[QStringLiteral("color")].toString(), QStringLiteral("#0000FF"));
            EXPECT_DOUBLE_EQ(l[QStringLiteral("opacity")].toDouble(), 1.0);
        }
        for (const auto& l : s) {
            EXPECT_EQ(l[QStringLiteral("color")].toString(), QStringLiteral("#FF0000"));
            EXPECT_DOUBLE_EQ(l[QStringLiteral("opacity")].toDouble(), 0.9);
        }
        // Blue ends and red starts at the marker's point, which is where the marker sits.
        const QJsonArray marker = state[QStringLiteral("marker")].toArray();
        ASSERT_EQ(marker.size(), 2);
        EXPECT_NEAR(marker[0].toDouble(), pts[size_t(index)].lat, 1e-9);
        EXPECT_NEAR(marker[1].toDouble(), pts[size_t(index)].lng, 1e-9);
        if (!h.isEmpty()) {
            const QJsonArray last = h.last()[QStringLiteral("pts")].toArray().last().toArray();
            EXPECT_NEAR(last[0].toDouble(), pts[size_t(index)].lat, 1e-9);
        }
    }

    void Screenshot(const QString& name) {
        const QString dir =
            QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QTest::qWait(300);
        window_->grab().save(dir + QLatin1Char('/') + name);
    }

    test::TempDir settings_{"quillar-map-settings"};
    test::TileServer server_{TilePng()};
    int port_ = 0;
    std::unique_ptr<CMapViewDlg> window_;
    std::unique_ptr<CMapDlgWrap> controller_;
    std::vector<sGPSPOINT> grid_, group_;
    std::vector<sGSAMPLE> samples_;
    std::vector<mapview::MapEvent> events_;
    QList<QUrl> opened_;
};

TEST_F(MapWindow, RouteMarkerPinsSeekAndPinClick) {
    Open(server_.TileTemplate());
    QSignalSpy ready(controller_.get(), &CMapDlgWrap::pageReady);
    QSignalSpy clicked(controller_.get(), &CMapDlgWrap::markerClicked);
    Feed();
    EXPECT_TRUE(window_->overlayVisible());
    controller_->ShowMap(true);
    controller_->Start();
    ASSERT_TRUE(WaitUntil([&] { return ready.count() > 0; }, 30000))
        << "the page never made its map";
    EXPECT_TRUE(controller_->pageReadyFlag());
    EXPECT_EQ(controller_->connectState(), 1);
    EXPECT_FALSE(window_->overlayVisible());
    EXPECT_EQ(controller_->logoPicture(), 164);

    // The statements after the page's report: route reset, then the pins from the last event to
    // the first.
    const QStringList& log = controller_->statementLog();
    ASSERT_GE(log.size(), 7);
    EXPECT_EQ(log[0], QStringLiteral("cplist.ClearCrashPos()"));
    EXPECT_EQ(log[1], QStringLiteral("orbitgrplist.RemoveLineList()"));
    EXPECT_EQ(log[2], QStringLiteral("orbitgrplist.CreateLine()"));
    EXPECT_EQ(log[3], QStringLiteral("orbitgrplist.CreateGridLine(2)"));
    EXPECT_TRUE(log[4].startsWith(QStringLiteral("cplist.AddCrashPos(12,")));
    EXPECT_TRUE(log[5].startsWith(QStringLiteral("cplist.AddCrashPos(0,1.500000,")));
    EXPECT_TRUE(log[6].startsWith(QStringLiteral("cplist.AddCrashPos(5,")));

    QJsonObject state;
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = PageState();
            return state[QStringLiteral("pins")].toArray().size() == 3 &&
                   !state[QStringLiteral("hist")].toArray().isEmpty();
        },
        10000));
    EXPECT_TRUE(state[QStringLiteral("online")].toBool());
    EXPECT_FALSE(state[QStringLiteral("offline")].toBool());
    EXPECT_EQ(state[QStringLiteral("url")].toString(), QStringLiteral("qrc:/map/map.html"));
    // Group route: one red half-transparent line per piece.
    const auto groupPieces = mapview::SplitRoute(ValidLatLng(group_));
    const QJsonArray grp = state[QStringLiteral("grp")].toArray();
    ASSERT_EQ(size_t(grp.size()), groupPieces.size());
    for (const auto& l : grp) {
        EXPECT_EQ(l[QStringLiteral("color")].toString(), QStringLiteral("#FF0000"));
        EXPECT_DOUBLE_EQ(l[QStringLiteral("opacity")].toDouble(), 0.5);
    }
    // Frame 20 lies in the first piece: blue up to the marker, red after it, the second piece red.
    ExpectRecordingLines(state, 20);
    // Pins by kind with the program's pictures.
    const QJsonArray pins = state[QStringLiteral("pins")].toArray();
    EXPECT_EQ(pins[0][QStringLiteral("kind")].toInt(), 12);
    EXPECT_EQ(pins[0][QStringLiteral("icon")].toString(), QStringLiteral("qrc:/skin/pin_up.svg"));
    EXPECT_EQ(pins[1][QStringLiteral("kind")].toInt(), 0);
    EXPECT_EQ(pins[1][QStringLiteral("icon")].toString(), QStringLiteral("qrc:/skin/pin_g.svg"));
    EXPECT_EQ(pins[2][QStringLiteral("kind")].toInt(), 5);
    EXPECT_EQ(pins[2][QStringLiteral("icon")].toString(), QStringLiteral("qrc:/skin/pin_m.svg"));
    EXPECT_EQ(pins[2][QStringLiteral("ipos")].toInt(), 9);
    // Tiles came from the loopback server.
    EXPECT_TRUE(WaitUntil([&] { return server_.TileRequests() > 0; }, 10000));

    // Paused: once the page has the status (it asks every second), a new position does not move
    // the marker; a seek while paused does, into the second piece, whose first is all blue.
    controller_->SetMapStatus(1);
    QTest::qWait(2300);
    controller_->SetPosition(70, grid_[23].latitude, grid_[23].longitude);
    QTest::qWait(2300);
    ExpectRecordingLines(PageState(), 20);
    controller_->Seeked();
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = PageState();
            return state[QStringLiteral("hist")].toArray().size() == 2;
        },
        5000));
    ExpectRecordingLines(state, 70);

    // A click on the manual-recording pin's picture in the page seeks to its frame. (The click is
    // dispatched on the pin's element: mouse events sent through the widget reach the element
    // but Leaflet does not always turn them into a marker click under the virtual display.)
    const double zoom = window_->webView()->zoomFactor();
    EXPECT_DOUBLE_EQ(zoom, CMapViewDlg::kZoomFactor);
    const QString tag =
        Eval(QStringLiteral("(function(){var m=cplist.markers[2].marker; "
                            "g_map.setView(m.getLatLng(), 16, {animate: false});"
                            "var p=g_map.latLngToContainerPoint(m.getLatLng()); var "
                            "r=g_map.getContainer().getBoundingClientRect();"
                            "var e=document.elementFromPoint(r.left+p.x, r.top+p.y-12);"
                            "e.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: "
                            "true, clientX: r.left+p.x, clientY: r.top+p.y-12}));"
                            "return e.getAttribute('src');})()"))
            .toString();
    EXPECT_EQ(tag, QStringLiteral("qrc:/skin/pin_m.svg"));
    ASSERT_TRUE(WaitUntil([&] { return clicked.count() > 0; }, 5000))
        << "the pin click did not arrive";
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 9);

    // Resizing keeps the zoom factor.
    window_->resize(640, 400);
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(window_->webView()->zoomFactor(), CMapViewDlg::kZoomFactor);
}

TEST_F(MapWindow, LosingAndRegainingTheTileHost) {
    Open(server_.TileTemplate());
    QSignalSpy ready(controller_.get(), &CMapDlgWrap::pageReady);
    QSignalSpy logo(controller_.get(), &CMapDlgWrap::logoPictureChanged);
    Feed();
    controller_->ShowMap(true);
    controller_->Start();
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 1; }, 30000));

    // Hidden: the connection test answers 0 although the server is there, and no probe is sent.
    controller_->ShowMap(false);
    EXPECT_EQ(controller_->connectState(), 0);
    EXPECT_FALSE(controller_->pageReadyFlag());
    QTest::qWait(300);
    const int probesBefore = server_.Requests("/");
    QTest::qWait(2500);
    EXPECT_EQ(server_.Requests("/"), probesBefore);
    controller_->ShowMap(true);
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 2; }, 10000));
    QTest::qWait(2200);
    EXPECT_GE(server_.Requests("/"), probesBefore + 2);  // about once a second while shown
    EXPECT_LE(server_.Requests("/"), probesBefore + 5);

    // The server goes away: the page turns to the plain ground with the notice, the routes and
    // pins are drawn again, and the logo turns to the notice.
    const int resetsBefore =
        int(controller_->statementLog().count(QStringLiteral("orbitgrplist.CreateLine()")));
    server_.Stop();
    ASSERT_TRUE(WaitUntil([&] { return controller_->connectState() == 2; }, 8000));
    EXPECT_EQ(controller_->logoPicture(), 324);
    ASSERT_FALSE(logo.isEmpty());
    EXPECT_EQ(logo.last().first().toInt(), 324);
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 3; }, 10000));
    QJsonObject state;
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = PageState();
            return state[QStringLiteral("offline")].toBool() &&
                   !state[QStringLiteral("hist")].toArray().isEmpty() &&
                   state[QStringLiteral("pins")].toArray().size() == 3;
        },
        8000));
    EXPECT_TRUE(state[QStringLiteral("notice")].toBool());
    EXPECT_EQ(state[QStringLiteral("tiles")].toInt(), 0);
    EXPECT_EQ(size_t(state[QStringLiteral("grp")].toArray().size()),
              mapview::SplitRoute(ValidLatLng(group_)).size());
    Screenshot(QStringLiteral("map-offline.png"));

    // Back again: the map with tiles, the routes sent once more, the logo alone.
    server_.Start(port_);
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 4; }, 10000));
    EXPECT_EQ(controller_->connectState(), 1);
    EXPECT_EQ(controller_->logoPicture(), 164);
    EXPECT_GT(int(controller_->statementLog().count(QStringLiteral("orbitgrplist.CreateLine()"))),
              resetsBefore + 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = PageState();
            return state[QStringLiteral("online")].toBool() &&
                   !state[QStringLiteral("offline")].toBool() &&
                   !state[QStringLiteral("hist")].toArray().isEmpty();
        },
        8000));
    EXPECT_FALSE(state[QStringLiteral("notice")].toBool());
}

TEST_F(MapWindow, RefusesOtherOriginsWindowsAndBadPinMessages) {
    Open(server_.TileTemplate());
    QSignalSpy ready(controller_.get(), &CMapDlgWrap::pageReady);
    QSignalSpy clicked(controller_.get(), &CMapDlgWrap::markerClicked);
    Feed();
    controller_->ShowMap(true);
    controller_->Start();
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 1; }, 30000));

    // Another origin (a different port on the same machine): the navigation is refused and no
    // request reaches it.
    test::TileServer other{"x"};
    const int otherPort = other.Start();
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(otherPort);
    const int refusedBefore = window_->refusedNavigations();
    Eval(QStringLiteral("location.href = '%1'; 1").arg(elsewhere));
    EXPECT_EQ(Eval(QStringLiteral("window.open('%1') === null").arg(elsewhere)).toBool(), true);
    Eval(QStringLiteral(
             "(function(){var i=new Image(); i.src='http://127.0.0.1:%1/pixel.png'; return 1;})()")
             .arg(otherPort));
    QTest::qWait(1500);
    EXPECT_EQ(other.AllRequests(), 0);
    EXPECT_GE(window_->refusedNavigations(), refusedBefore + 1);
    EXPECT_EQ(PageState()[QStringLiteral("url")].toString(), QStringLiteral("qrc:/map/map.html"));
    // The credit link opens in the desktop browser, not in the map.
    Eval(QStringLiteral("document.querySelector('.leaflet-control-attribution a').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return !opened_.isEmpty(); }, 3000));
    EXPECT_EQ(opened_.first(), QUrl(QStringLiteral("https://www.openstreetmap.org/copyright")));
    EXPECT_EQ(PageState()[QStringLiteral("url")].toString(), QStringLiteral("qrc:/map/map.html"));

    // Pin messages with a frame that is not a whole number inside the recording are ignored.
    for (const char* frame : {"12.5", "90", "-1", "100000", "'12'", "null", "1e300"}) {
        Eval(QStringLiteral("sample.JS2C_OnClickCrashPoint(0, 2, %1, 1, 35, 139, 0, 0); 1")
                 .arg(QLatin1String(frame)));
    }
    Eval(QStringLiteral("sample.JS2C_OnClickCrashPoint(0, 2, 89, 1, 35, 139, 0, 0); 1"));
    ASSERT_TRUE(WaitUntil([&] { return clicked.count() > 0; }, 3000));
    QTest::qWait(300);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 89);
}

TEST_F(MapWindow, PlainHttpTileAddressIsRefusedAndTheRouteDrawnWithoutTiles) {
    Open("http://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QSignalSpy refused(controller_.get(), &CMapDlgWrap::tileUrlRefused);
    QSignalSpy ready(controller_.get(), &CMapDlgWrap::pageReady);
    EXPECT_FALSE(controller_->tileUrlAccepted());
    Feed();
    controller_->ShowMap(true);
    controller_->Start();
    // The message comes when the map is first started.
    ASSERT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.first().first().toString().contains(QStringLiteral("http")));
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 1; }, 30000));
    QJsonObject state;
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = PageState();
            return state[QStringLiteral("offline")].toBool() &&
                   state[QStringLiteral("pins")].toArray().size() == 3;
        },
        8000));
    EXPECT_EQ(state[QStringLiteral("tiles")].toInt(), 0);
    EXPECT_EQ(controller_->logoPicture(), 324);
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
    // Software rendering, no sandbox (the tests may run as root), and no proxy: every request
    // stays on this machine.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --no-proxy-server --disable-background-networking");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        qunsetenv(v);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
