// Playing recordings in the main window on the real engines and OpenGL surfaces under the
// virtual display: a click plays (the rear surface's picture shows advancing frame marks), the
// end of a recording opens the next one, then the next folder's first, the last one of the last
// folder is opened and held; a corrupt movie is skipped during the advance and reported when
// clicked; stale telemetry; the toolbar by play state; the slider; source removal; shutdown.
// Screenshots of the window playing a recording of each family go to build/screenshots/.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/filer/CFilerHost.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "mp4/Telemetry.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/ViroveRid.h"
#include "views/ui/CGSensorDlg.h"
#include "views/ui/CMapDlgWrap.h"
#include "views/ui/CMapViewDlg.h"
#include "views/ui/CInfoDlg.h"
#include "views/PanelFormat.h"
#include "common/TempDir.h"
#include "playcore/ui/CMovieStatic.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;

// Luma of an RGBA picture (BT.601 weights), for the frame-mark reader.
std::vector<std::uint8_t> Luma(const RgbaImage& img) {
  std::vector<std::uint8_t> y(std::size_t(img.width) * std::size_t(img.height));
  for (int r = 0; r < img.height; ++r) {
    for (int c = 0; c < img.width; ++c) {
      const std::uint8_t* p = img.At(c, r);
      y[std::size_t(r) * img.width + c] = static_cast<std::uint8_t>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16);
    }
  }
  return y;
}

// The frame mark the rear surface shows now: the flat model draws the whole picture, which is
// scaled back to the movie's 320 × 180 for the mark reader.
int RearMark(ViroveRid& w) {
  CMovieStatic* s = w.moviePicture(1);
  s->repaint();
  if (!s) return -1;
  RgbaImage shown = s->GrabCurrentImage();
  if (shown.width == 0) return -1;
  // Only the picture's rectangle (the surface keeps the picture's proportions).
  const Rect d = s->DestinationRect();
  QRect crop(0, 0, shown.width, shown.height);
  if (d.right > d.left && d.bottom > d.top) crop = QRect(d.left, d.top, d.right - d.left, d.bottom - d.top);
  const QImage scaled = QImage(shown.pixels.data(), shown.width, shown.height, QImage::Format_RGBA8888)
                            .copy(crop)
                            .scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBA8888);
  RgbaImage small(320, 180);
  for (int r = 0; r < 180; ++r) std::memcpy(small.At(0, r), scaled.constScanLine(r), 320 * 4);
  std::vector<std::uint8_t> y = Luma(small);
  return mkcard::ReadFrameMark(y.data(), small.width, small.width, small.height, false);
}

class PlaybackWindow : public ::testing::Test {
protected:
  void SetUp() override { SetProcessSettingsFolder(settings_.path()); }

  // A KV21 card: folder 1 with three recordings (the middle one corrupt), folder 2 with one.
  // Each movie is `frames` long at 30 frames a second (2.5 s by default); recording i's frame
  // marks start at 1000 × i.
  void WriteKv21Card(bool corruptMiddle, int frames = 75) {
    std::ofstream(card_ / "KV21GW_download.url") << "[InternetShortcut]\n";
    fs::create_directories(card_ / "Delete Folder");
    const char* names[] = {"001_093000ANN", "002_093005ANN", "003_093010ANN", "004_100000ANN"};
    for (int i = 0; i < 4; ++i) {
      const fs::path folder = card_ / (i < 3 ? "20240517_001" : "20240518_002");
      fs::create_directories(folder);
      for (int cam = 0; cam < 2; ++cam) {
        mkcard::MovieSpec m;
        m.family = mkcard::Family::KV21;
        m.camera = cam == 0 ? mkcard::Camera::Front : mkcard::Camera::Rear;
        m.width = cam == 0 ? 320 : 320;
        m.height = cam == 0 ? 320 : 180;
        m.frames = frames;
        m.firstMark = 1000 * (i + 1);
        m.start = {2024, 5, i < 3 ? 17 : 18, 9 + i / 3, 30, 5 * i};
        const fs::path file = folder / (std::string(names[i]) + (cam == 0 ? "_F.MP4" : "_R.MP4"));
        mkcard::WriteMovie(m, file);
        if (corruptMiddle && i == 1) {
          // The box after "ftyp" is broken, so no track can be found; the name, the "ftyp" and
          // the telemetry end marker still get it listed.
          std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
          f.seekp(24);
          const std::string junk(8, '\x5a');
          f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
      }
    }
  }

  // A KV20 card: a front and rear pair (marks from 1000) and a combined movie (from 2000), each
  // 5 s long.
  void WriteKv20Card() {
    std::ofstream(card_ / "KV20GW_KV20GS_Viewer_download.url") << "[InternetShortcut]\n";
    fs::create_directories(card_ / "Delete Folder");
    const fs::path folder = card_ / "20240517_001";
    fs::create_directories(folder);
    const struct {
      const char* name;
      mkcard::Camera camera;
      int mark;
    } files[] = {{"001_093000A_M.MP4", mkcard::Camera::Front, 1000},
                 {"001_093000A_R.MP4", mkcard::Camera::Rear, 1000},
                 {"002_093005_M.MP4", mkcard::Camera::Combined, 2000}};
    for (const auto& f : files) {
      mkcard::MovieSpec m;
      m.family = mkcard::Family::KV20;
      m.camera = f.camera;
      m.height = f.camera == mkcard::Camera::Rear ? 180 : 320;
      m.frames = 150;
      m.firstMark = f.mark;
      m.trigger = f.camera == mkcard::Camera::Combined ? 'M' : 'A';
      m.start = {2024, 5, 17, 9, 30, f.mark == 1000 ? 0 : 5};
      mkcard::WriteMovie(m, folder / f.name);
    }
  }

  std::unique_ptr<ViroveRid> Open(int mode = 0) {
    WriteSetting("DISPLAY", "MODELSELECT", std::to_string(mode));
    WriteSetting("DISPLAY", "LOWLOAD", mode == 2 ? "1" : "0");
    WriteOperatingMode(ProcessSettings(), mode);
    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card_.path()};
    o.layoutScale = 1.0;
    o.dialogs.askProduct = [] { return DialogAnswer::kFirst; };
    o.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    o.makePair = ViroveRid::EnginePair({});  // no sound on the virtual display
    auto w = std::make_unique<ViroveRid>(o);
    w->flowHost()->showError = [](int) {};
    w->move(0, 0);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }

  static bool WaitPlaying(ViroveRid& w, int row, int ms = 8000) {
    const bool ok = QTest::qWaitFor(
        [&] {
          auto* f = w.recordingFlow();
          return f->currentItem() == row && f->loaded() && f->playState() == 2;
        },
        ms);
    if (!ok) {
      auto* f = w.recordingFlow();
      ADD_FAILURE() << "row " << f->currentItem() << " of " << f->listCount() << ", attempt " << f->attempt()
                    << ", opening " << f->opening() << ", loaded " << f->loaded() << ", play state "
                    << f->playState() << ", errors " << w.flowHost()->errorsShown.size();
    }
    return ok;
  }

  // Marks the rear surface shows over `ms`, in the order seen (repeats dropped).
  static std::vector<int> MarksOver(ViroveRid& w, int ms) {
    std::vector<int> marks;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QTest::qWait(40);
      const int m = RearMark(w);
      if (m >= 0 && (marks.empty() || marks.back() != m)) marks.push_back(m);
    }
    return marks;
  }

  static void Shot(ViroveRid& w, const char* name) {
    const QString dir = qEnvironmentVariable("QUILLAR_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
  }

  test::TempDir settings_{"quillar-play-settings"};
  test::TempDir card_{"quillar-play-card"};
};

TEST_F(PlaybackWindow, AClickPlaysAndTheEndMovesOnThroughTheFolders) {
  WriteKv21Card(true);
  auto w = Open();
  auto* flow = w->recordingFlow();
  ASSERT_NE(flow, nullptr);
  // The first recording of the first folder opens and plays by itself; its marks advance.
  ASSERT_TRUE(WaitPlaying(*w, 0));
  // The position poll feeds the graph: its cursor appears and moves right while it plays.
  auto* graph = w->graphWindow();
  ASSERT_NE(graph, nullptr);
  int cursorAt = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (cursorAt = graph->lastDrawList().cursorX) >= 0; }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return graph->lastDrawList().cursorX > cursorAt; }, 2000))
      << "cursor stayed at " << cursorAt;
  // It feeds the map too: the marker's frame moves, and it stands on the route's fix points.
  auto* map = w->mapController();
  ASSERT_NE(map, nullptr);
  int mapFrame = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (mapFrame = map->currentFrame()) >= 0; }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return map->currentFrame() > mapFrame; }, 2000))
      << "map marker stayed at frame " << mapFrame;
  const QJsonObject state = map->window()->StateMessage();
  const double lat = state.value(QStringLiteral("map_lat")).toString().toDouble();
  EXPECT_TRUE(lat != 0.0 && lat < 90.0) << state.value(QStringLiteral("map_lat")).toString().toStdString();
  // And the information panel: its clock shows the recording's time instead of the dash and
  // advances with the position.
  auto* panel = w->infoWindow();
  ASSERT_NE(panel, nullptr);
  std::string clock;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(clock = views::FormatPanelDate(panel->values())).empty(); }, 2000));
  EXPECT_GE(panel->values().frameDurationMs, 1.0);
  const int panelFrame = panel->values().currentFrame;
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->values().currentFrame > panelFrame; }, 2000))
      << "panel stayed at frame " << panelFrame << " (" << clock << ")";
  const std::vector<int> marks = MarksOver(*w, 1200);
  ASSERT_GE(marks.size(), 2u);
  EXPECT_GE(marks.front(), 1000);
  EXPECT_LT(marks.back(), 1075);
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  EXPECT_TRUE(w->playImageShown());
  Shot(*w, "playback-kv21-window.png");
  // At its end the corrupt second one is skipped without a word and the third plays.
  ASSERT_TRUE(WaitPlaying(*w, 2, 10000));
  EXPECT_TRUE(w->flowHost()->errorsShown.empty());
  const std::vector<int> third = MarksOver(*w, 500);
  ASSERT_FALSE(third.empty());
  EXPECT_GE(third.front(), 3000);
  // Then the next folder's first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->list().size() == 1u && flow->loaded() && flow->playState() == 2; },
                              10000));
  EXPECT_NE(flow->list()[0].frontName.find("004_100000ANN"), std::string::npos);
  // The last item of the last folder is opened again and held, not played.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->attempt() > 0 && flow->loaded() && flow->playState() == 1; }, 10000));
  QTest::qWait(600);
  EXPECT_EQ(flow->playState(), 1);
  EXPECT_FALSE(w->playImageShown());
  const int held = RearMark(*w);
  EXPECT_GE(held, 4000);
  // Clicking the corrupt one reports UI text 100 and leaves it unloaded.
  w->fileManager()->tree()->setCurrentItem(w->fileManager()->tree()->topLevelItem(0));
  ASSERT_TRUE(WaitPlaying(*w, 0));
  w->fileManager()->list()->setCurrentRow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->flowHost()->errorsShown.empty(); }, 5000));
  EXPECT_EQ(w->flowHost()->errorsShown, std::vector<int>{100});
  EXPECT_FALSE(flow->loaded());
  EXPECT_FALSE(flow->opening());
}

TEST_F(PlaybackWindow, Kv20CombinedMovieTheControlsAndTheSlider) {
  WriteKv20Card();
  auto w = Open();
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  // The combined movie: engine 0 alone draws both pictures.
  w->fileManager()->list()->setCurrentRow(1);
  ASSERT_TRUE(WaitPlaying(*w, 1));
  EXPECT_TRUE(flow->combined());
  const std::vector<int> marks = MarksOver(*w, 1200);
  ASSERT_GE(marks.size(), 2u);
  EXPECT_GE(marks.front(), 2000);
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  Shot(*w, "playback-kv20-window.png");
  // Playing: to start, previous, play, slow, fast enabled; next disabled on the last item.
  const bool playing[6] = {true, true, true, true, true, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), playing[i]) << i;
  EXPECT_EQ(w->toolbarButton(2)->bitmapNumber(), 147);
  EXPECT_TRUE(w->toolbarButton(2)->toolTip().contains(QStringLiteral("Space")));
  // Space pauses (after the fade-out): slow and fast disabled, the play image back.
  QTest::keyClick(w.get(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000));
  const bool paused[6] = {true, true, true, false, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), paused[i]) << i;
  EXPECT_EQ(w->toolbarButton(2)->bitmapNumber(), 148);
  // A press beside the thumb seeks at once and holds that picture.
  CSkinSliderCtrl* slider = w->movieSlider();
  ASSERT_GT(slider->maximum(), 60);
  const auto xOf = [&](int value) {
    return static_cast<int>((value + 0.5) * slider->width() / double(slider->maximum() - slider->minimum() + 1));
  };
  // Mark of engine frame f (33 ms ticks) in a 30 frames-a-second movie: the picture due at
  // f × 33 ms, give or take one.
  const auto expectMark = [](int base, int f) { return base + (f * 33 + 25) * 30 / 1000; };
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(40), slider->height() / 2));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(40), slider->height() / 2));
  EXPECT_EQ(slider->value(), 40);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - expectMark(2000, 40)) <= 1; }, 2000))
      << RearMark(*w);
  EXPECT_EQ(flow->playState(), 3);
  // A thumb drag seeks only on release.
  const QPoint thumb = slider->ThumbRect().center();
  const int before = RearMark(*w);
  QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
  QMouseEvent move(QEvent::MouseMove, QPointF(xOf(10), thumb.y()), slider->mapToGlobal(QPointF(xOf(10), thumb.y())),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  QTest::qWait(400);
  EXPECT_EQ(RearMark(*w), before);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(10), thumb.y()));
  EXPECT_EQ(slider->value(), 10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - expectMark(2000, 10)) <= 1; }, 2000))
      << RearMark(*w);
  // Keys: one second on, one frame back; Home.
  const int at = slider->value();
  QTest::keyClick(w.get(), Qt::Key_Right);
  QTest::qWait(300);
  EXPECT_EQ(slider->value(), at + 30);
  QTest::keyClick(w.get(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::qWait(300);
  EXPECT_EQ(slider->value(), at + 29);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - expectMark(2000, at + 29)) <= 1; }, 2000));
  QTest::keyClick(w.get(), Qt::Key_Home);
  EXPECT_TRUE(QTest::qWaitFor([&] { return RearMark(*w) == 2000; }, 2000)) << RearMark(*w);
  // To start: stopped, its own button and the rate buttons disabled.
  w->OnCommand(38002);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 2; }, 5000));
  w->OnCommand(38000);
  EXPECT_EQ(flow->playState(), 1);
  const bool stopped[6] = {false, true, true, false, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), stopped[i]) << i;
}

TEST_F(PlaybackWindow, CameraExchangeInSingleModeKeepsThePosition) {
  WriteKv21Card(false, 150);
  auto w = Open(1);
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  EXPECT_EQ(flow->selector(), 0);
  EXPECT_TRUE(w->toolbarButton(18)->isEnabled());
  w->OnCommand(38002);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000));
  w->movieSlider()->SetValue(0);
  flow->SeekToFrame(45);
  QTest::qWait(300);
  w->OnCommand(38018);
  EXPECT_EQ(flow->mainCamera(), 1);
  EXPECT_EQ(w->secondCameraWindow()->windowTitle(), Text(w.get(), 228));
  EXPECT_EQ(flow->playState(), 3);
  // The rear camera, now in the main area, shows the picture of that position.
  EXPECT_EQ(w->moviePicture(1)->parentWidget(), static_cast<QWidget*>(w->movieSurface()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - (1000 + (45 * 33 + 25) * 30 / 1000)) <= 1; }, 3000))
      << RearMark(*w);
  Shot(*w, "playback-kv21-single-rear.png");
  // The buttons that belong to the front camera follow the exchange.
  EXPECT_FALSE(w->toolbarButton(10)->isEnabled());
  EXPECT_FALSE(w->toolbarButton(11)->isEnabled());
  EXPECT_TRUE(w->toolbarButton(12)->isEnabled());
}

TEST_F(PlaybackWindow, CardRemovalStopsAndClearsTheListOnce) {
  WriteKv21Card(false);
  auto w = Open();
  struct Counting : flow::PlaybackViews {
    int resets = 0;
    void Reset() override { ++resets; }
  } views;
  w->SetPlaybackViews(&views);
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  const int resets = views.resets;
  fs::remove_all(card_.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->listExists(); }, 3000));
  QTest::qWait(500);  // the watcher keeps looking
  EXPECT_EQ(views.resets, resets + 1);
  EXPECT_FALSE(flow->loaded());
  EXPECT_EQ(flow->playState(), 0);
  EXPECT_EQ(w->fileManager()->rowCount(), 0);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), i == 14 || i == 16) << i;
  w->SetPlaybackViews(nullptr);
}

TEST_F(PlaybackWindow, ShutdownWhilePlayingAndDuringAJobIsPromptAndLeavesNoPartialFiles) {
  WriteKv21Card(false);
  test::TempDir out{"quillar-play-out"};
  {
    auto w = Open();
    ASSERT_TRUE(WaitPlaying(*w, 0));
    QElapsedTimer t;
    t.start();
    w->Shutdown();
    EXPECT_LT(t.elapsed(), 2000);
  }
  auto w = Open();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  CFilerHost* host = w->filerHost();
  host->browseFolder = [&](const char*, int) { return QString::fromStdString(out.path().string()); };
  host->ask = [](int, int) { return true; };
  host->inform = [](const QString&, const QString&) {};
  host->selectFiles = [](FileSelectMode, const EntryVector& current, const EntryVector&, SelectionAnswer& answer) {
    answer.chosen = current;
    answer.camera = kCameraBoth;
    return true;
  };
  w->OnCommand(38008);  // save
  EXPECT_TRUE(host->jobRunning());
  EXPECT_FALSE(w->recordingFlow()->loaded());
  QElapsedTimer t;
  t.start();
  w->Shutdown();
  EXPECT_LT(t.elapsed(), 5000);
  EXPECT_FALSE(host->jobRunning());
  // Whatever was written is complete under its own name.
  for (const auto& f : fs::recursive_directory_iterator(out.path())) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(f.path().extension(), ".MP4") << f.path();
    EXPECT_TRUE(IsRecorderMovie(f.path().string(), Family::KV21)) << f.path();
  }
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
