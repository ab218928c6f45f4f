// The graph and panel windows on the virtual display, fed through their feed functions with
// telemetry of mkcard movies: golden images of both families at scale 1 and 1.5, the event
// jumps, the axis check buttons and what they remove from the picture.
//
// QUILLAR_UPDATE_GOLDEN=1 rewrites the golden images in the source tree (the test then fails,
// so that a rewrite is never taken for a pass).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"
#include "common/TempDir.h"
#include "mp4/TelemetryHolder.h"
#include "tools/mkcard/MkCard.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CInfoDlg.h"

namespace quillar::views::ui {
namespace {

constexpr int kFrames = 90;

QString SourceDir() { return QString::fromLocal8Bit(qgetenv("QUILLAR_SOURCE_DIR")); }
QString ScreenshotDir() {
    if (qEnvironmentVariableIsEmpty("QUILLAR_BUILD_DIR")) return QDir::tempPath();
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// Compares with the golden image: same size, and at most 0.5 % of the pixels differ by more
// than 48 in a channel (font rendering may move an edge, a wrong layout moves far more).
void ExpectGolden(const QImage& got, const QString& name) {
    ASSERT_FALSE(SourceDir().isEmpty()) << "run through ctest (QUILLAR_SOURCE_DIR)";
    got.save(ScreenshotDir() + "/" + name + ".png");
    const QString path = SourceDir() + "/tests/views/golden/" + name + ".png";
    if (qEnvironmentVariableIsSet("QUILLAR_UPDATE_GOLDEN") || !QFile::exists(path)) {
        QDir().mkpath(SourceDir() + "/tests/views/golden");
        got.save(path);
        ADD_FAILURE() << "golden image written: " << path.toStdString();
        return;
    }
    const QImage want = QImage(path).convertToFormat(QImage::Format_RGB32);
    const QImage have = got.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(have.size(), want.size()) << name.toStdString();
    int differing = 0;
    for (int y = 0; y < have.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(have.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        for (int x = 0; x < have.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
            differing += d > 48;
        }
    }
    EXPECT_LE(differing, have.width() * have.height() / 200)
        << name.toStdString() << ": " << differing << " pixels differ";
}

// Pixels of an axis pen's kind right of the origin: green (X) with little red and blue.
int GreenPixels(const QImage& img, int fromX) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = fromX; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qGreen(c) >= 250 && qRed(c) < 100 && qBlue(c) < 100;
        }
    return n;
}

class Views : public ::testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("quillar-views-ui");
        for (bool kv20 : {true, false}) {
            mkcard::MovieSpec m;
            m.family = kv20 ? mkcard::Family::KV20 : mkcard::Family::KV21;
            m.frames = kFrames;
            m.records = 30;
            m.audio = false;
            m.trigger = 'G';
            m.start = {2024, 5, 17, 9, 30, 5};
            using K = mkcard::EventKind;
            m.events = {
                {4, K::Manual, 3}, {10, K::ImpactX, 3}, {14, K::ImpactY, 2}, {18, K::ImpactZ, 2}};
            if (!kv20) {
                m.events.push_back({21, K::OverSpeed, 5});
                m.events.push_back({2, K::SharpSteering, 1});
                m.events.push_back({27, K::SuddenAccel, 1});
                m.events.push_back({7, K::EmergencyStop, 1});
            }
            mkcard::WriteMovie(m, Movie(kv20));
        }
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string Movie(bool kv20) {
        return (*dir_ / (kv20 ? "001_093005G_M.MP4" : "001_093005GNN_F.MP4")).string();
    }

    void SetUp() override {
        kv20_ = GetParam();
        quillar::ui::SetDisplayScale(1.0, 1.0, 96);
        ASSERT_TRUE(holder_.LoadTelemetry(Movie(kv20_), kFrames, kv20_ ? Family::KV20 : Family::KV21));
    }

    QString Name(const char* what, double s) const {
        return QString("%1_%2_s%3").arg(what, kv20_ ? "kv20" : "kv21", s == 1.0 ? "1" : "1.5");
    }

    CInfoDlg::Recording Recording() const {
        CInfoDlg::Recording r;
        r.telemetry = &holder_;
        r.start = {2024, 5, 5, 17, 9, 30, 5, 0};
        r.frameDurationMs = 1000.0 / 30;
        r.resolutionCode = 5;
        return r;
    }

    static test::TempDir* dir_;
    bool kv20_ = false;
    TelemetryHolder holder_;
};
test::TempDir* Views::dir_ = nullptr;

TEST_P(Views, GraphGoldenImages) {
    for (double s : {1.0, 1.5}) {
        CGSensorDlg g(kv20_, s, s);
        g.resize(static_cast<int>(700 * s), static_cast<int>(120 * s));
        g.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
        g.SetRecording(&holder_, false);
        g.SetPlayPosition(45, kFrames);
        EXPECT_FALSE(g.eventList().empty());
        EXPECT_EQ(g.lastDrawList().marks.size(), g.eventList().size());
        ExpectGolden(g.backBuffer(), Name("graph", s));
    }
}

TEST_P(Views, PanelGoldenImages) {
    for (double s : {1.0, 1.5}) {
        CInfoDlg p(kv20_, s, s);
        p.resize(static_cast<int>(720 * s), static_cast<int>(120 * s));
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        p.SetRecording(Recording());
        p.SetPlaybackRate(1);
        p.SetPlayPosition(45);
        // Frame 45 is 1.5 s after the start.
        EXPECT_EQ(FormatPanelDate(p.values()), "2024/05/17 09:30:06");
        EXPECT_NE(p.values().acceleration[0], kMissingAcceleration);
        ExpectGolden(p.backBuffer(), Name("panel", s));
        // Everything missing: placeholders.
        p.Reset();
        p.repaint();
        ExpectGolden(p.backBuffer(), Name("panel_missing", s));
    }
}

TEST_P(Views, MouseReleasesJumpBetweenEvents) {
    CGSensorDlg g(kv20_, 1.0, 1.0);
    g.resize(700, 120);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.SetRecording(&holder_, false);
    g.SetPlayPosition(0, kFrames);
    QObject::connect(&g, &CGSensorDlg::previousEventRequested, &g,
                     &CGSensorDlg::JumpToPreviousEvent);
    QObject::connect(&g, &CGSensorDlg::nextEventRequested, &g, &CGSensorDlg::JumpToNextEvent);
    QSignalSpy seeks(&g, &CGSensorDlg::seekRequested);
    const auto& list = g.eventList();
    ASSERT_GE(list.size(), 3u);
    // Left at the start wraps to the last event; right goes to the first after the position.
    QTest::mouseRelease(&g, Qt::LeftButton, {}, QPoint(300, 50));
    QTest::mouseRelease(&g, Qt::RightButton, {}, QPoint(300, 50));
    g.SetPlayPosition(list.back().frame, kFrames);
    QTest::mouseRelease(&g, Qt::RightButton, {}, QPoint(300, 50));  // after the last: the first
    ASSERT_EQ(seeks.count(), 3);
    EXPECT_EQ(seeks[0][0].toInt(), list.back().frame);
    EXPECT_EQ(seeks[1][0].toInt(), list.front().frame);
    EXPECT_EQ(seeks[2][0].toInt(), list.front().frame);
    // At the end of the movie the jumps are ignored.
    g.SetPlayState(CGSensorDlg::PlayState::kEnded);
    QTest::mouseRelease(&g, Qt::RightButton, {}, QPoint(300, 50));
    EXPECT_EQ(seeks.count(), 3);
}

TEST_P(Views, CheckButtonHidesTheAxisCurveAndItsMarks) {
    CGSensorDlg g(kv20_, 1.0, 1.0);
    g.resize(700, 120);
    CInfoDlg p(kv20_, 1.0, 1.0);
    p.resize(720, 120);
    QObject::connect(&p, &CInfoDlg::axisToggled, &g, &CGSensorDlg::ApplyAxisToggle);
    QSignalSpy toggles(&p, &CInfoDlg::axisToggled);
    g.show();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.SetRecording(&holder_, false);
    g.SetPlayPosition(45, kFrames);
    const int origin = GraphOriginX(kv20_, 1.0);
    const auto before = g.eventList();
    EXPECT_GT(GreenPixels(g.backBuffer(), origin + 1), 0);

    auto* x = p.checkButton(0);
    ASSERT_TRUE(x->isChecked());
    QTest::mouseClick(x, Qt::LeftButton, {}, x->BoxRect().center());
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles[0][0].toInt(), 0);
    EXPECT_EQ(toggles[0][1].toInt(), 0);
    g.repaint();
    EXPECT_EQ(GreenPixels(g.backBuffer(), origin + 1), 0);
    for (const EventEntry& e : g.eventList()) EXPECT_NE(e.detector, 0);
    g.backBuffer().save(ScreenshotDir() + "/" + Name("graph_x_hidden", 1.0) + ".png");

    // Shown again: the same events as before, and the picture has its curve back.
    QTest::mouseClick(x, Qt::LeftButton, {}, x->BoxRect().center());
    EXPECT_EQ(toggles[1][1].toInt(), 1);
    g.repaint();
    EXPECT_EQ(g.eventList(), before);
    EXPECT_GT(GreenPixels(g.backBuffer(), origin + 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, Views, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "KV20" : "KV21"; });

}  // namespace
}  // namespace quillar::views::ui

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
