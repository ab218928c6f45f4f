// The map in the main window's map frame, fed from a real recording's telemetry while playback
// is simulated tick by tick: the marker follows the position and stops where the recording
// stops. Leaves a screenshot of the main window with the map beside it. The viewer's own map
// feed starts the map for a playing recording once it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "app/Settings.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/ViroveRid.h"
#include "common/TempDir.h"
#include "mp4/Telemetry.h"
#include "tools/mkcard/MkCard.h"
#include "views/MapProtocol.h"
#include "views/TileServer.h"
#include "views/ui/CMapDlgWrap.h"
#include "views/ui/CMapViewDlg.h"

namespace quillar::ui {
namespace {

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(50);
    }
    return true;
}

std::string TilePng() {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xe6, 0xe8, 0xe0));
    QPainter p(&tile);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 6));
    p.drawLine(0, 90, 255, 90);
    p.drawLine(170, 0, 170, 255);
    p.setPen(QColor(0xc0, 0xc4, 0xb8));
    p.drawRect(0, 0, 255, 255);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Event kind of a sample, for the pins (the graph's detectors do this in the viewer).
int KindOf(const sGSAMPLE& s) {
    switch (s.impactAxis) {
        case 1:
            return 0;
        case 2:
            return 2;
        case 3:
            return 3;
        default:
            break;
    }
    if (s.eventCode == 5 || s.eventCode == 6 || s.eventCode == 7 ||
        (s.eventCode >= 11 && s.eventCode <= 13)) {
        return s.eventCode;
    }
    return -1;
}

TEST(MapInMainWindow, MarkerFollowsAPlayingRecording) {
    test::TempDir settings("quillar-map-main-settings");
    test::TempDir card("quillar-map-main-card");
    SetProcessSettingsFolder(settings.path());
    test::TileServer server(TilePng());
    server.Start();
    WriteSetting("MAPDISPLAY", "TILEURL", server.TileTemplate());
    std::ofstream(card.path() / "KV21GW_download.url") << "[InternetShortcut]\n";

    // A 10-second drive of the KV21 family with a manual mark, an impact and a drive-support mark.
    mkcard::MovieSpec spec;
    spec.family = mkcard::Family::KV21;
    spec.camera = mkcard::Camera::Front;
    spec.frames = 300;
    spec.audio = false;
    spec.trigger = 'A';
    spec.driveStartSeconds = 15;
    spec.events = {{20, mkcard::EventKind::Manual, 1},
                   {50, mkcard::EventKind::ImpactX, 3},
                   {80, mkcard::EventKind::SuddenAccel, 1}};
    const auto movie = card.path() / "001_120000ANN_F.MP4";
    mkcard::WriteMovie(spec, movie);

    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card.path()};
    o.layoutScale = 1.0;
    auto w = std::make_unique<ViroveRid>(o);
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(w->family(), Family::KV21);

    sSENSORSET set;
    ASSERT_TRUE(ParseTelemetry(set, movie.string(), Family::KV21));
    BuildFrameMap(set, spec.frames);
    ASSERT_EQ(set.frameMap.size(), size_t(spec.frames));
    std::vector<mapview::MapEvent> events;
    int previous = -1;
    for (const sGSAMPLE& s : set.samples) {
        const int kind = KindOf(s);
        if (kind >= 0 && kind != previous) events.push_back({kind, true, &s});
        previous = kind;
    }
    ASSERT_EQ(events.size(), 3u);

    CMapDlgWrap* map = w->mapController();
    ASSERT_NE(map, nullptr);
    QSignalSpy ready(map, &CMapDlgWrap::pageReady);
    w->OnCommand(kCmdMap);
    ASSERT_TRUE(w->mapFrame()->isVisible());
    map->SetGroupRoute(set.points);
    map->SetRecording(0, set.points, spec.frames);
    map->SetEventPins(mapview::EventPins(events, 0));
    map->SetPosition(0, set.points.front().latitude, set.points.front().longitude);
    map->Start();
    ASSERT_TRUE(WaitUntil([&] { return ready.count() > 0; }, 30000));

    // Playback at x1: every 100 ms three frames further, the position of the frame's sample.
    int frame = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        frame = std::min(frame + 6, spec.frames - 1);  // x2
        const sGPSPOINT* p = set.frameMap[size_t(frame)]->point;
        if (p && p->valid) map->SetPosition(frame, p->latitude, p->longitude);
    });
    tick.start(100);
    QTest::qWait(4500);
    tick.stop();
    EXPECT_GT(server.TileRequests(), 0);

    // Stopped: the marker moves to the point of the last frame, at once.
    map->SetMapStatus(2);
    std::vector<int> frames;
    std::vector<mapview::LatLng> route;
    for (const sGPSPOINT& p : set.points) {
        if (!p.valid) continue;
        frames.push_back(p.frameIndex);
        route.push_back({p.latitude, p.longitude});
    }
    const int index = mapview::MarkerIndex(frames, frame);
    ASSERT_GT(index, 30);
    QJsonArray marker;
    ASSERT_TRUE(WaitUntil(
        [&] {
            bool done = false;
            w->mapView()->EvaluateScript(
                QStringLiteral("JSON.stringify(g_marker ? [g_marker.getLatLng().lat, "
                               "g_marker.getLatLng().lng, "
                               "orbitgrplist.histline.length, orbitgrplist.schline.length, "
                               "cplist.markers.length] : [])"),
                [&](const QVariant& v) {
                    marker = QJsonDocument::fromJson(v.toString().toUtf8()).array();
                    done = true;
                });
            WaitUntil([&] { return done; }, 3000);
            return marker.size() == 5 &&
                   std::abs(marker[0].toDouble() - route[size_t(index)].lat) < 1e-9 &&
                   std::abs(marker[1].toDouble() - route[size_t(index)].lng) < 1e-9;
        },
        5000))
        << "the marker is not on the point of frame " << frame;
    EXPECT_GE(marker[2].toInt(), 1);  // blue behind the marker
    EXPECT_EQ(marker[4].toInt(), 3);  // the three pins
    EXPECT_FALSE(w->mapView()->overlayVisible());

    // The screen with both windows.
    const QString dir =
        QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Closer than the page's starting zoom, so that ten seconds of route fill the picture.
    w->mapView()->EvaluateScript(QStringLiteral("g_map.setZoom(18, {animate: false}); 1"),
                                 [](const QVariant&) {});
    QTest::qWait(1500);
    const QRect both = w->frameGeometry().united(w->mapFrame()->frameGeometry());
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(
        0, both.x(), both.y(), both.width(), both.height());
    EXPECT_TRUE(screen.save(dir + QStringLiteral("/map-main-window.png")));
    w->mapFrame()->grab().save(dir + QStringLiteral("/map-frame.png"));
    w->Shutdown();
}

// The viewer's own map feed: a recording with a route is playing when the map is shown. The
// map starts for it at once (its web view made and the page loaded), and is marked ready 500 ms
// later (timer 110), its window shown.
TEST(MapInMainWindow, ShowingTheMapStartsItForThePlayingRecordingAndMarksItReady) {
    test::TempDir settings("quillar-map-feed-settings");
    test::TempDir card("quillar-map-feed-card");
    SetProcessSettingsFolder(settings.path());
    test::TileServer server(TilePng());
    server.Start();
    WriteSetting("MAPDISPLAY", "TILEURL", server.TileTemplate());
    std::ofstream(card.path() / "KV21GW_download.url") << "[InternetShortcut]\n";
    mkcard::MovieSpec spec;
    spec.family = mkcard::Family::KV21;
    spec.camera = mkcard::Camera::Front;
    spec.width = 320;
    spec.height = 320;
    spec.frames = 300;
    spec.start = {2024, 5, 17, 12, 0, 0};
    spec.driveStartSeconds = 15;
    std::filesystem::create_directories(card.path() / "20240517_001");
    mkcard::WriteMovie(spec, card.path() / "20240517_001" / "001_120000ANN_F.MP4");

    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card.path()};
    o.layoutScale = 1.0;
    o.dialogs.askProduct = [] { return DialogAnswer::kFirst; };
    o.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    o.makePair = ViroveRid::EnginePair({});
    auto w = std::make_unique<ViroveRid>(o);
    std::vector<int> errors;
    w->flowHost()->showError = [&](int text) { errors.push_back(text); };
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* flow = w->recordingFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return flow->loaded() && flow->playState() == 2; }, 15000))
        << "rows " << flow->listCount() << " opening " << flow->opening() << " loaded " << flow->loaded()
        << " state " << flow->playState() << " error " << (errors.empty() ? 0 : errors[0]);
    // A map never shown is never started.
    EXPECT_FALSE(w->mapView()->hasWebView());
    EXPECT_FALSE(w->mapReady());

    QSignalSpy ready(w->mapController(), &CMapDlgWrap::pageReady);
    w->OnCommand(kCmdMap);
    EXPECT_TRUE(w->mapView()->hasWebView());
    EXPECT_FALSE(w->mapReady());
    ASSERT_TRUE(WaitUntil([&] { return w->mapReady(); }, 5000));
    EXPECT_TRUE(w->mapFrame()->isVisible());
    EXPECT_TRUE(w->mapController()->mapShown());
    // The page it loaded creates its map.
    EXPECT_TRUE(WaitUntil([&] { return ready.count() > 0; }, 30000));
    w->Shutdown();
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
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
