// The playback controls of the main window on the real engines under the virtual display: the
// control panel's buttons by display model and the picture it pans while an arrow is held, full
// screen behind its fade (F11, Esc, the engine's event), and the toolbar's enable table with a
// recording open in each play state, with a list but no open recording, and with no source.
#include "app/ui/main/CControllerDlg.h"
#include "tests/app/ui/PlaybackFixture.h"
#include "text/UiText.h"

namespace quillar::ui {
namespace {

using playtest::PlaybackWindow;
using playtest::RearMark;

// The front picture as the main surface shows it now.
RgbaImage FrontPicture(ViroveRid& w) {
  CMovieStatic* s = w.moviePicture(0);
  s->repaint();
  return s->GrabCurrentImage();
}

// Share of pixels whose colour differs by more than 24 in any channel (1.0 for pictures of
// different sizes).
double Changed(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1.0;
  std::size_t n = 0;
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) {
      const std::uint8_t* p = a.At(c, r);
      const std::uint8_t* q = b.At(c, r);
      if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24) ++n;
    }
  }
  return double(n) / (double(a.width) * a.height);
}

std::array<bool, 5> PadEnabled(ViroveRid& w) {
  std::array<bool, 5> on{};
  for (int i = 0; i < 5; ++i) on[static_cast<std::size_t>(i)] = w.controlPanel()->button(i)->isEnabled();
  return on;
}

// Holds pad button `i` for `ms`.
void Hold(ViroveRid& w, int i, int ms) {
  CSkinButton* b = w.controlPanel()->button(i);
  QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
  QTest::qWait(ms);
  QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
  QTest::qWait(50);
}

TEST_F(PlaybackWindow, ControlPanelFollowsTheModelAndPansWhileHeld) {
  WriteKv21Card(false, 150);
  auto w = Open();
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  w->OnCommand(38002);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000));
  CControllerDlg* pad = w->controlPanel();
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(w->viewControl(), nullptr);
  // The buttons up, left, right, down, centre by the main surface's model, through the
  // display-model cycle 4 → 1 → 3 → 2 → 4.
  using B = std::array<bool, 5>;
  const struct {
    int model;
    B on;
  } cycle[] = {{4, {false, true, true, false, false}},
               {1, {false, false, false, false, false}},
               {3, {true, true, true, true, true}},
               {2, {false, false, false, false, false}},
               {4, {false, true, true, false, false}}};
  for (std::size_t i = 0; i < std::size(cycle); ++i) {
    if (i > 0) w->OnCommand(38010);
    EXPECT_EQ(w->displayModel(), cycle[i].model);
    EXPECT_EQ(pad->displayModel(), cycle[i].model);
    EXPECT_EQ(PadEnabled(*w), cycle[i].on) << "model " << cycle[i].model;
  }
  // The panorama: holding "left" moves the picture, 30 px every 30 ms, and stops on release.
  QTest::qWait(200);
  const RgbaImage still = FrontPicture(*w);
  ASSERT_GT(still.width, 0);
  EXPECT_LT(Changed(still, FrontPicture(*w)), 0.01);  // paused: the picture holds
  CSkinButton* left = pad->button(1);
  QTest::mousePress(left, Qt::LeftButton, {}, left->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pad->repeating(); }, 1000));
  EXPECT_EQ(pad->heldCommand(), CControllerDlg::kLeft);
  QTest::qWait(300);
  QTest::mouseRelease(left, Qt::LeftButton, {}, left->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pad->repeating(); }, 1000));
  EXPECT_EQ(pad->heldCommand(), 0);
  const RgbaImage panned = FrontPicture(*w);
  EXPECT_GT(Changed(still, panned), 0.05);
  QTest::qWait(200);
  EXPECT_LT(Changed(panned, FrontPicture(*w)), 0.01);  // released: no more steps
  // A disabled button takes no press.
  Hold(*w, 0, 150);
  EXPECT_EQ(pad->heldCommand(), 0);
  EXPECT_LT(Changed(panned, FrontPicture(*w)), 0.01);
  // The sphere: "up" turns the view (most of the sphere's view is the even sky, so few pixels
  // change), the centre turns it home again.
  w->OnCommand(38010);
  w->OnCommand(38010);
  ASSERT_EQ(w->displayModel(), 3);
  QTest::qWait(300);
  const RgbaImage home = FrontPicture(*w);
  Hold(*w, 0, 450);
  const RgbaImage turned = FrontPicture(*w);
  const double away = Changed(home, turned);
  EXPECT_GT(away, 0.02);
  Hold(*w, 4, 60);
  const double back = Changed(home, FrontPicture(*w));
  EXPECT_LT(back, away / 4) << "away " << away << ", back " << back;
  Hold(*w, 0, 450);
  Shot(*w, "playback-control-panel-sphere.png");
  // Leaving the sphere for a model without up lets go of a held "up".
  CSkinButton* up = pad->button(0);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pad->repeating(); }, 1000));
  w->OnCommand(38010);
  EXPECT_FALSE(pad->repeating());
  EXPECT_EQ(pad->heldCommand(), 0);
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
}

TEST_F(PlaybackWindow, FullScreenFadesPausesAndPlaysOn) {
  WriteKv21Card(false, 300);
  auto w = Open();
  auto* flow = w->recordingFlow();
  ASSERT_TRUE(WaitPlaying(*w, 0));
  const QRect normal = w->geometry();
  // F11: the sound fades first (timer steps), then the window covers the screen and plays on.
  Key(*w, Qt::Key_F11);
  EXPECT_TRUE(flow->fullScreenPending());
  EXPECT_FALSE(w->isFullScreen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->isFullScreen(); }, 3000));
  const QRect screen = w->screen()->geometry();
  EXPECT_EQ(w->geometry(), screen);
  // The panorama keeps the screen's width and a height of width / 3.43, centred.
  const QRect surface = w->movieSurface()->geometry();
  EXPECT_EQ(surface.width(), screen.width());
  EXPECT_NEAR(surface.height(), screen.width() / 3.43, 1.0);
  EXPECT_NEAR(surface.center().y(), screen.height() / 2, 1.0);
  EXPECT_FALSE(w->infoWindow()->isVisible());
  EXPECT_FALSE(w->controlPanel()->isVisible());
  EXPECT_FALSE(w->toolbarButton(2)->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 2; }, 2000));
  const std::vector<int> marks = MarksOver(*w, 600);
  ASSERT_GE(marks.size(), 2u);
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  Shot(*w, "playback-kv21-fullscreen.png");
  // Esc leaves it, back to the window's rectangle, still playing.
  Key(*w, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isFullScreen(); }, 3000));
  EXPECT_EQ(w->geometry(), normal);
  EXPECT_TRUE(w->infoWindow()->isVisible());
  EXPECT_TRUE(w->controlPanel()->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 2; }, 2000));
  // The engine's "full screen lost" event toggles it while a recording plays; its "complete"
  // event ends the recording and the next one opens.
  PostSkinMessage(w.get(), kMsgEngineEvent, kEngineEventFullScreenLost, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->isFullScreen(); }, 3000));
  PostSkinMessage(w.get(), kMsgEngineEvent, kEngineEventComplete, 0);
  ASSERT_TRUE(WaitPlaying(*w, 1));
  EXPECT_GE(MarksOver(*w, 300).front(), 2000);
  Key(*w, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isFullScreen(); }, 3000));
}

TEST_F(PlaybackWindow, ToolbarEnableTableByStateAndSource) {
  // 10 s movies: at ×4 the end guard keeps 83 frames, the state table needs room before it.
  WriteKv21Card(true, 300);
  // Buttons 0-18; with a KV21 card in full mode, front and rear pictures.
  using T = std::array<bool, 19>;
  constexpr bool o = true, x = false;
  {
    auto w = Open();
    auto* flow = w->recordingFlow();
    ASSERT_TRUE(WaitPlaying(*w, 0));
    const auto expectTable = [&](const char* state, const T& want) {
      for (int i = 0; i < 19; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), want[std::size_t(i)]) << state << ", button " << i;
    };
    const auto rateTo = [&](int code) {
      return QTest::qWaitFor([&] { return w->infoWindow()->values().speedText == UiTextInRow(ViewerValuesOf(w.get()).uiRow, code == 2 ? 62 : 63); }, 2000);
    };
    //                 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18
    expectTable("playing, first of three", T{o, x, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, x});
    w->OnCommand(38002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000));
    expectTable("paused", T{o, x, o, x, x, o, o, o, o, o, o, o, o, o, o, o, o, o, x});
    w->OnCommand(38000);
    ASSERT_EQ(flow->playState(), 1);
    expectTable("stopped", T{x, x, o, x, x, o, o, o, o, o, o, o, o, o, o, o, o, o, x});
    // From the start again: the panel shows the rate the buttons step through; at ×4 "faster"
    // is done.
    w->OnCommand(38002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 2; }, 5000));
    EXPECT_EQ(w->infoWindow()->values().speedText, UiTextInRow(ViewerValuesOf(w.get()).uiRow, 182));
    w->OnCommand(38004);
    ASSERT_TRUE(rateTo(2));
    w->OnCommand(38004);
    ASSERT_TRUE(rateTo(4));
    ASSERT_FALSE(flow->endNear()) << w->movieSlider()->value();
    expectTable("playing at x4", T{o, x, o, o, x, o, o, o, o, o, o, o, o, o, o, o, o, o, x});
    w->OnCommand(38002);  // the normal rate first, then paused
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->playState() == 3; }, 5000));
    EXPECT_EQ(w->infoWindow()->values().speedText, UiTextInRow(ViewerValuesOf(w.get()).uiRow, 182));
    w->fileManager()->list()->setCurrentRow(2);
    ASSERT_TRUE(WaitPlaying(*w, 2));
    expectTable("playing, last of three", T{o, o, o, o, o, x, o, o, o, o, o, o, o, o, o, o, o, o, x});
    // The corrupt one: the list stays, nothing is open.
    w->fileManager()->list()->setCurrentRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->flowHost()->errorsShown.empty() && !flow->opening(); }, 5000));
    ASSERT_FALSE(flow->loaded());
    EXPECT_FALSE(w->playImageShown());
    EXPECT_EQ(w->moviePicture(0)->NoPictureState(), NoPicture::Black);
    expectTable("a list, no recording open", T{x, x, x, x, x, x, x, x, x, x, x, x, x, x, o, o, o, o, x});
    Shot(*w, "playback-list-without-recording.png");
  }
  // No source: browse and settings; the CSV list has nothing to list.
  auto w = Open(0, false);
  EXPECT_EQ(w->recordingFlow()->listCount(), 0);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(w->toolbarButton(i)->isEnabled(), i == 14 || i == 16) << "no source, button " << i;
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
