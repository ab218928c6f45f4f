// The graph and the panel inside the main window, following a recording of an mkcard card that
// plays: the position is fed every 100 ms as the main window's poll feeds it, and the window's
// own picture shows the cursor moving and the clock advancing. Leaves screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <fstream>

#include "app/Settings.h"
#include "app/ui/main/ViroveRid.h"
#include "common/TempDir.h"
#include "mp4/TelemetryHolder.h"
#include "tools/mkcard/MkCard.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CInfoDlg.h"

namespace quillar::views::ui {
namespace {

using quillar::ui::ViroveRid;

bool IsWhite(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }

class WindowFollowsPlayback : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { SetProcessSettingsFolder(settings_.path()); }

    test::TempDir settings_{"quillar-views-settings"};
    test::TempDir card_{"quillar-views-card"};
};

TEST_P(WindowFollowsPlayback, GraphAndPanelFollowThePosition) {
    const bool kv20 = GetParam();
    mkcard::CardOptions o;
    o.family = kv20 ? mkcard::Family::KV20 : mkcard::Family::KV21;
    const auto card = mkcard::WriteCard(o, card_ / "card");

    ViroveRid::Options opts;
    opts.useVolumes = true;
    opts.volumes = {card.root};
    opts.layoutScale = 1.0;
    opts.dialogs.askProduct = [] { return DialogAnswer::kFirst; };
    opts.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    ViroveRid w(opts);
    w.move(0, 0);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.family(), kv20 ? Family::KV20 : Family::KV21);

    // An impact recording of the card, its telemetry loaded as the movie engine loads it.
    const mkcard::MovieInfo* movie = nullptr;
    for (const auto& mi : card.movies)
        if (!movie && mi.camera != "rear" && !mi.records.empty() &&
            mi.fileName.find('G') != std::string::npos && !mi.video.empty())
            movie = &mi;
    ASSERT_NE(movie, nullptr);
    const int frames = movie->video[0].frameCount;
    TelemetryHolder holder;
    ASSERT_TRUE(holder.LoadTelemetry(movie->path.string(), frames, w.family()));

    CGSensorDlg* graph = w.graphWindow();
    CInfoDlg* panel = w.infoWindow();
    ASSERT_TRUE(graph && panel);
    graph->SetRecording(&holder, false);
    CInfoDlg::Recording rec;
    rec.telemetry = &holder;
    rec.start = {static_cast<uint16_t>(movie->start.year),
                 static_cast<uint16_t>(movie->start.month),
                 0,
                 static_cast<uint16_t>(movie->start.day),
                 static_cast<uint16_t>(movie->start.hour),
                 static_cast<uint16_t>(movie->start.minute),
                 static_cast<uint16_t>(movie->start.second),
                 0};
    rec.frameDurationMs = movie->video[0].sttsDelta / 1000.0;
    panel->SetRecording(rec);
    panel->SetPlaybackRate(1);
    EXPECT_FALSE(graph->eventList().empty());

    // The poll: every 100 ms the position of a movie playing at x1.
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + "/screenshots";
    QDir().mkpath(dir);
    const QString family = kv20 ? "kv20" : "kv21";
    const double framesPerTick = 100.0 / rec.frameDurationMs;
    int previousCursor = -1;
    std::string firstDate, lastDate;
    int shot = 0;
    for (int tick = 0;; ++tick) {
        const int frame = std::min(frames - 1, static_cast<int>(tick * framesPerTick));
        graph->SetPlayPosition(frame, frames);
        panel->SetPlayPosition(frame);
        QTest::qWait(100);
        const int cursor = graph->lastDrawList().cursorX;
        EXPECT_GE(cursor, previousCursor);
        previousCursor = cursor;
        const std::string date = FormatPanelDate(panel->values());
        if (firstDate.empty()) firstDate = date;
        lastDate = date;
        if (frame == frames / 2 || frame == frames - 1 ||
            (tick > 0 && frame > frames / 2 && shot == 0)) {
            // The window's own picture: the cursor is a white column in the graph.
            const QImage img = w.grab().toImage();
            const QPoint at = graph->geometry().topLeft() + QPoint(cursor, 5);
            EXPECT_TRUE(IsWhite(img.pixel(at))) << "cursor at " << cursor;
            EXPECT_TRUE(
                img.save(dir + QString("/main-window-graph-%1-%2.png").arg(family).arg(++shot)));
        }
        if (frame == frames - 1) break;
    }
    EXPECT_GT(previousCursor, graph->geometry().width() * 3 / 4);
    EXPECT_FALSE(firstDate.empty());
    EXPECT_GT(lastDate, firstDate);  // the clock advanced with the frames
    EXPECT_GE(shot, 2);
}

INSTANTIATE_TEST_SUITE_P(Families, WindowFollowsPlayback, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "KV20" : "KV21"; });

}  // namespace
}  // namespace quillar::views::ui

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
