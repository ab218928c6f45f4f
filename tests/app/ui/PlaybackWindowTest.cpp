// Playing recordings in the main window on the real engines and OpenGL surfaces under the
// virtual display: a click plays (the rear surface's picture shows advancing frame marks), the
// end of a recording opens the next one, then the next folder's first, the last one of the last
// folder is opened and held; a corrupt movie is skipped during the advance and reported when
// clicked; stale telemetry; the toolbar by play state; the slider; source removal; shutdown.
// Screenshots of the window playing a recording of each family go to build/screenshots/.
#include "tests/app/ui/PlaybackFixture.h"

#include "app/ui/main/CControllerDlg.h"

namespace quillar::ui {
namespace {

using playtest::PlaybackWindow;
using playtest::RearMark;
namespace fs = std::filesystem;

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
  Key(*w, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000))
      << "state " << flow->playState() << ", end near " << flow->endNear() << ", slider " << w->movieSlider()->value()
      << " of " << w->movieSlider()->maximum();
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
  Key(*w, Qt::Key_Right);
  QTest::qWait(300);
  EXPECT_EQ(slider->value(), at + 30);
  Key(*w, Qt::Key_Left, Qt::ShiftModifier);
  QTest::qWait(300);
  EXPECT_EQ(slider->value(), at + 29);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - expectMark(2000, at + 29)) <= 1; }, 2000));
  Key(*w, Qt::Key_Home);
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
  WriteKv21Card(false, 300);  // 10 s: room before the end guard on a loaded machine
  auto w = Open(1);
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  EXPECT_EQ(flow->selector(), 0);
  EXPECT_TRUE(w->toolbarButton(18)->isEnabled());
  w->OnCommand(38002);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000))
      << "state " << flow->playState() << " fade-out " << w->flowHost()->timerRunning(111) << " fade-in "
      << w->flowHost()->timerRunning(107) << " end near " << flow->endNear() << " row " << flow->currentItem()
      << " slider " << w->movieSlider()->value();
  w->movieSlider()->SetValue(0);
  flow->SeekToFrame(45);
  QTest::qWait(300);
  w->OnCommand(38018);
  EXPECT_EQ(flow->mainCamera(), 1) << "end near " << flow->endNear() << " row " << flow->currentItem() << " loaded " << flow->loaded() << " opening " << flow->opening() << " slider " << w->movieSlider()->value();
  EXPECT_EQ(w->secondCameraWindow()->windowTitle(), Text(w.get(), 228));
  EXPECT_EQ(flow->playState(), 3);
  // The rear camera, now in the main area, shows the picture of that position.
  EXPECT_EQ(w->moviePicture(1)->parentWidget(), static_cast<QWidget*>(w->movieSurface()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(RearMark(*w) - (1000 + (45 * 33 + 25) * 30 / 1000)) <= 1; }, 3000))
      << RearMark(*w);
  // The panel and the graph stand at that position too, though nothing plays.
  EXPECT_EQ(w->infoWindow()->values().currentFrame, 45);
  Shot(*w, "playback-kv21-single-rear.png");
  // The rear picture is flat: the control panel has nothing to pan.
  EXPECT_EQ(w->controlPanel()->displayModel(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(w->controlPanel()->button(i)->isEnabled()) << i;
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
