// The main window on a virtual display: layout of the real children, toolbar per family and
// mode, caption buttons, maximise, full screen, scale factors, and a screenshot to look at.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/geom/MainLayout.h"
#include "app/ui/main/CModelSelectDlg.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/PlaceholderPane.h"
#include "app/ui/main/ViroveRid.h"
#include "common/TempDir.h"

namespace quillar::ui {
namespace {

// Copies the geometry rectangle field by field into a `QRect` so widget geometry can be compared
// with the layout functions.
QRect Q(const mainwin::Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

// A card of one family in a temporary folder, fresh settings, and the dialogs replaced by
// answers that count how often they were asked.
class MainWindow : public ::testing::Test {
protected:
  // Points the process settings at an empty temporary folder so every test starts as a first
  // start.
  void SetUp() override { SetProcessSettingsFolder(settings_.path()); }

  // The marker file written into the card folder decides the family; a `modelSelect` of 0 or more
  // writes a stored selection so no question is asked, with `LOWLOAD` on only for 2. Both dialog
  // answers count their calls in `asked_` and pick the first choice.
  std::unique_ptr<ViroveRid> Open(bool kv20, double scale, int modelSelect = -1) {
    const auto marker = kv20 ? "KV20GW_KV20GS_Viewer_download.url" : "KV21GW_download.url";
    std::ofstream(card_ / marker) << "[InternetShortcut]\n";
    if (modelSelect >= 0) {
      WriteSetting("DISPLAY", "MODELSELECT", std::to_string(modelSelect));
      WriteSetting("DISPLAY", "LOWLOAD", modelSelect == 2 ? "1" : "0");
    }
    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card_.path()};
    o.layoutScale = scale;
    o.dialogs.askProduct = [this] {
      ++asked_;
      return DialogAnswer::kFirst;
    };
    o.dialogs.askOperatingMode = [this](Family) {
      ++asked_;
      return DialogAnswer::kFirst;  // full mode
    };
    auto w = std::make_unique<ViroveRid>(o);
    w->move(0, 0);
    w->show();
    // The window must be exposed before geometry and `grab` mean anything; the following event
    // pass lets queued layout work finish.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    return w;
  }

  // Counts toolbar buttons that are visible, the only way the toolbar shows which slots a mode and
  // family use.
  static int ShownToolbarButtons(const ViroveRid& w) {
    int n = 0;
    for (int i = 0; i < mainwin::kToolbarButtons; ++i) n += w.toolbarButton(i)->isVisible();
    return n;
  }

  test::TempDir settings_{"quillar-ui-settings"};
  test::TempDir card_{"quillar-ui-card"};
  int asked_ = 0;
};

TEST_F(MainWindow, ScreenshotAndLayoutAtScaleOne) {
  // The demo card's family (KV21): a first start with its card asks nothing.
  auto w = Open(false, 1.0);
  EXPECT_EQ(w->size(), QSize(1100, 700));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillar"));
  EXPECT_EQ(w->family(), Family::KV21);
  EXPECT_EQ(asked_, 0);
  EXPECT_FALSE(w->settingsFileExisted());
  // A first start writes model selection 3 into the settings.
  EXPECT_EQ(ReadSetting("DISPLAY", "MODELSELECT"), "3");
  EXPECT_TRUE(w->startupFinished());
  // Full mode: panorama on the front surface, 17 buttons (no save button), the second camera
  // window shown.
  EXPECT_EQ(w->operatingMode(), 0);
  EXPECT_EQ(w->displayModel(), 4);
  const auto expect = mainwin::ComputeMainLayout(1100, 700, 1.0, 4);
  EXPECT_EQ(w->movieSurface()->geometry(), Q(expect.movieSurface));
  EXPECT_EQ(w->movieSlider()->geometry(), Q(expect.movieSlider));
  EXPECT_EQ(w->volumeSlider()->geometry(), Q(expect.volumeSlider));
  EXPECT_EQ(w->closeButton()->geometry(), QRect(1042, 0, 46, 18));
  EXPECT_EQ(ShownToolbarButtons(*w), 17);
  EXPECT_FALSE(w->toolbarButton(8)->isVisible());
  // With button 8 hidden, button 9 takes slot 8 at 20 + 8 × 43 = 364.
  EXPECT_EQ(w->toolbarButton(9)->geometry(), QRect(20 + 8 * 43, 665, 32, 32));
  EXPECT_EQ(w->toolbarButton(14)->x(), 20 + 13 * 43 + 30);
  EXPECT_TRUE(w->secondCameraWindow()->isVisible());
  EXPECT_EQ(w->secondCameraWindow()->windowTitle(), Text(w.get(), 167));
  // Without a recording list only browse and settings are enabled.
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(w->toolbarButton(i)->isEnabled(), i == 14 || i == 16) << i;
  }
  EXPECT_EQ(w->toolbarButton(14)->toolTip(), Text(w.get(), 11));
  // Bitmap 150 is what button 7 shows when the source is a card.
  EXPECT_EQ(w->toolbarButton(7)->bitmapNumber(), 150);  // card source: join

  // Screenshots go under the folder named by `QUILLAR_BUILD_DIR`, created if absent.
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.size(), QSize(1100, 700));
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window.png")));
}

TEST_F(MainWindow, FirstStartWithAKv20CardAsksTheOperatingModeOnly) {
  auto w = Open(true, 1.0);
  EXPECT_EQ(w->family(), Family::KV20);
  // A KV20 card asks one question, the operating mode, and the product is not asked.
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(ShownToolbarButtons(*w), 18);
  EXPECT_EQ(w->toolbarButton(8)->geometry(), QRect(20 + 8 * 43, 665, 32, 32));
  EXPECT_EQ(w->toolbarButton(14)->x(), 652);
}

TEST_F(MainWindow, LayoutAtScaleOneAndAHalfFollowsTheRectangles) {
  auto w = Open(true, 1.5, 1);
  EXPECT_EQ(w->size(), QSize(1650, 1050));
  EXPECT_EQ(asked_, 0);  // stored model selection: no question
  const auto expect = mainwin::ComputeMainLayout(1650, 1050, 1.5, 4);
  EXPECT_EQ(w->movieSurface()->geometry(), Q(expect.movieSurface));
  EXPECT_EQ(w->closeButton()->geometry(), Q(expect.closeButton));
  EXPECT_EQ(w->minimiseButton()->geometry(), Q(expect.minimiseButton));
  // Toolbar strip height is 57 at this scale; a 48-unit button is centred in it, y = 993 + 4 =
  // 997, at x = 20 × 1.5.
  EXPECT_EQ(w->toolbarButton(0)->geometry(), QRect(30, 1050 - 57 + (57 - 48) / 2, 48, 48));
  // The display-mode cycle leaves the panorama for the 2-split arrangement.
  w->OnCommand(kCmdDisplayModel);
  EXPECT_EQ(w->displayModel(), 1);
  EXPECT_EQ(w->movieSurface()->geometry(), Q(mainwin::ComputeMainLayout(1650, 1050, 1.5, 1).movieSurface));
}

TEST_F(MainWindow, Kv21FamilyAndSingleModeToolbar) {
  // KV21 card: family settled without a question, button 8 gone, 19th button in single mode.
  WriteSetting("DISPLAY", "LOWLOAD", "1");
  WriteSetting("DISPLAY", "MODELSELECT", "3");
  auto w = Open(false, 1.0);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(w->family(), Family::KV21);
  EXPECT_EQ(w->operatingMode(), 1);
  EXPECT_FALSE(w->toolbarButton(8)->isVisible());
  EXPECT_TRUE(w->toolbarButton(18)->isVisible());
  EXPECT_EQ(ShownToolbarButtons(*w), 18);
  EXPECT_EQ(w->toolbarButton(9)->x(), 20 + 8 * 43);
  EXPECT_EQ(w->toolbarButton(18)->x(), 20 + 17 * 43 + 30);
  // In single mode the second camera window stays hidden.
  EXPECT_FALSE(w->secondCameraWindow()->isVisible());
}

TEST_F(MainWindow, MaximiseSwapsImageAndTooltipAndCaptionDoubleClickRestores) {
  auto w = Open(true, 1.0, 1);
  const QRect normal = w->geometry();
  // Text 210 and bitmap 157 belong to the normal state, text 211 and bitmap 158 to the maximised
  // one.
  EXPECT_EQ(w->maximiseButton()->toolTip(), Text(w.get(), 210));
  QTest::mouseClick(w->maximiseButton(), Qt::LeftButton, {}, QPoint(5, 5));
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->isMaximised());
  EXPECT_EQ(w->maximiseButton()->bitmapNumber(), 158);
  EXPECT_EQ(w->maximiseButton()->toolTip(), Text(w.get(), 211));
  EXPECT_EQ(w->geometry(), w->screen()->availableGeometry());
  // The children follow the new size.
  EXPECT_EQ(w->closeButton()->x(), w->width() - 12 - 46);
  // While maximised the caption strip is client area, but a double click on it restores.
  EXPECT_EQ(w->HitZoneAt(QPoint(400, 10)), skin::kZoneClient);
  QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(400, 10));
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->isMaximised());
  EXPECT_EQ(w->maximiseButton()->bitmapNumber(), 157);
  EXPECT_EQ(w->geometry(), normal);
  EXPECT_EQ(w->HitZoneAt(QPoint(400, 10)), skin::kZoneCaption);

  // Pressing on the caption of the maximised window and moving more than 4 units restores it.
  w->ToggleMaximise();
  ASSERT_TRUE(w->isMaximised());
  // The press is at (400, 10); the first move is 3 across and 2 down, the second 6 across, and
  // only the second restores.
  QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(400, 10));
  QMouseEvent small(QEvent::MouseMove, QPointF(403, 12), w->mapToGlobal(QPointF(403, 12)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &small);
  EXPECT_TRUE(w->isMaximised());
  QMouseEvent far(QEvent::MouseMove, QPointF(406, 10), w->mapToGlobal(QPointF(406, 10)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &far);
  EXPECT_FALSE(w->isMaximised());
  QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(406, 10));
}

TEST_F(MainWindow, ScaleChangeResizesByTheRatioAndLaysOutAgain) {
  auto w = Open(true, 1.0, 1);
  SetDisplayScale(1.25, 1.25, 96);
  // The argument is the old scale; the window grows by 1.25 / 1.0 to 1375 × 875.
  w->ApplyScaleChange(1.0);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->size(), QSize(1375, 875));
  EXPECT_EQ(w->baseSize().w, 1375);
  EXPECT_EQ(w->closeButton()->geometry(), Q(mainwin::ComputeMainLayout(1375, 875, 1.25, 4).closeButton));
  // 25 = 20 × 1.25 and 40 = 32 × 1.25, centred in a 47-unit strip.
  EXPECT_EQ(w->toolbarButton(0)->geometry(), QRect(25, 875 - 47 + (47 - 40) / 2, 40, 40));
  EXPECT_EQ(w->movieSurface()->geometry(), Q(mainwin::ComputeMainLayout(1375, 875, 1.25, 4).movieSurface));
}

TEST_F(MainWindow, FullScreenHidesEverythingButTheSurfaceAndComesBack) {
  auto w = Open(true, 1.0, 1);
  const QRect normal = w->geometry();
  w->ToggleFullScreen();
  QCoreApplication::processEvents();
  const QRect mon = w->screen()->geometry();
  EXPECT_EQ(w->geometry(), mon);
  // In full screen the surface follows `FullScreenSurface` for the whole monitor, not the windowed
  // layout.
  EXPECT_EQ(w->movieSurface()->geometry(), Q(mainwin::FullScreenSurface(mon.width(), mon.height(), 4)));
  EXPECT_FALSE(w->toolbarButton(14)->isVisible());
  EXPECT_FALSE(w->closeButton()->isVisible());
  EXPECT_FALSE(w->movieSlider()->isVisible());
  // The top-left corner is no longer a resize zone in full screen.
  EXPECT_EQ(w->HitZoneAt(QPoint(0, 0)), skin::kZoneClient);
  // A double click on the surface toggles back.
  QTest::mouseDClick(w->movieSurface(), Qt::LeftButton, {}, QPoint(50, 50));
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(w->geometry(), normal);
  EXPECT_TRUE(w->toolbarButton(14)->isVisible());
  EXPECT_TRUE(w->closeButton()->isVisible());
}

TEST_F(MainWindow, ResizeDragClampsAndShutdownStoresTheFactors) {
  auto w = Open(true, 1.0, 1);
  const QRect start = w->geometry();
  const QRect mon = w->MonitorRect();
  // Drag the right edge far beyond the monitor: only the outline moves until the release.
  const QPoint edge(w->width() - 2, 300);
  QTest::mousePress(w.get(), Qt::LeftButton, {}, edge);
  EXPECT_TRUE(w->resizeDragActive());
  ASSERT_NE(w->outline(), nullptr);
  EXPECT_TRUE(w->outline()->isVisible());
  QTest::qWait(120);
  const QPoint far(mon.width() * 2, 300);
  QMouseEvent move(QEvent::MouseMove, QPointF(far), w->mapToGlobal(QPointF(far)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.get(), &move);
  EXPECT_EQ(w->geometry(), start);
  // The outline takes the drag while the window keeps its size; its width stops at the monitor
  // width.
  EXPECT_EQ(w->outline()->width(), mon.width());  // clamped to the monitor
  QTest::mouseRelease(w.get(), Qt::LeftButton, {}, far);
  EXPECT_FALSE(w->outline()->isVisible());
  // The size is applied after half the double-click time.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2 + 100);
  EXPECT_EQ(w->width(), mon.width());
  // The factors are the current size over the 1100 × 700 base, so only the horizontal one changes.
  EXPECT_DOUBLE_EQ(w->factorX(), double(mon.width()) / 1100.0);
  EXPECT_DOUBLE_EQ(w->factorY(), 1.0);
  EXPECT_EQ(w->closeButton()->x(), w->width() - 58);
  // Saved right away, and again at shutdown.
  ScaleFactors stored = ReadScaleFactors(ProcessSettings(), "DISPLAY");
  // The stored factor is the same number as the `SCALEX` text.
  EXPECT_DOUBLE_EQ(stored.x, std::stod(ReadSetting("DISPLAY", "SCALEX")));
  EXPECT_NEAR(stored.x, double(mon.width()) / 1100.0, 1e-5);
  w->Shutdown();
  stored = ReadScaleFactors(ProcessSettings(), "DISPLAY");
  EXPECT_NEAR(stored.x, double(mon.width()) / 1100.0, 1e-5);
  EXPECT_DOUBLE_EQ(stored.y, 1.0);
}

TEST_F(MainWindow, EnableRulesWhileOpeningAndWithAList) {
  auto w = Open(true, 1.0, 1);
  w->ApplyListState(mainwin::ListState::kOpening, true);
  for (int i = 0; i < 18; ++i) EXPECT_FALSE(w->toolbarButton(i)->isEnabled()) << i;
  // The caption buttons are also off while a list is opening.
  EXPECT_FALSE(w->closeButton()->isEnabled());
  EXPECT_FALSE(w->maximiseButton()->isEnabled());
  w->ApplyListState(mainwin::ListState::kListPresent, true);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(w->toolbarButton(i)->isEnabled(), i == 14 || i == 15 || i == 16 || i == 17) << i;
  }
  EXPECT_TRUE(w->closeButton()->isEnabled());
  w->ApplyListState(mainwin::ListState::kListPresent, false);
  // With a list present but the flag false, buttons 15 and 17 turn off and 14 and 16 stay on.
  EXPECT_FALSE(w->toolbarButton(15)->isEnabled());
  EXPECT_FALSE(w->toolbarButton(17)->isEnabled());
}

TEST_F(MainWindow, VolumeSliderStoresTheVolumeOnEveryMovement) {
  auto w = Open(true, 1.0, 1);
  // A first start stores 65535, the top of the range.
  EXPECT_EQ(w->volumeSlider()->value(), 65535);  // first start wrote 65535
  CSkinSliderCtrl* v = w->volumeSlider();
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(v->width() / 4, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(v->width() / 2, 5), v->mapToGlobal(QPointF(v->width() / 2, 5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v, &move);
  QCoreApplication::processEvents();
  // Half the slider width gives 32768; it is in the settings before the release, so each move
  // stores the value.
  EXPECT_EQ(ReadSetting("DISPLAY", "VOLUME"), "32768");
  QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(v->width() / 2, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(w->volume(), 32768);
}

TEST_F(MainWindow, MapCommandShowsTheDockedFrameAndPressesItsButton) {
  auto w = Open(true, 1.0, 1);
  EXPECT_FALSE(w->mapFrame()->isVisible());
  w->OnCommand(kCmdMap);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->mapFrame()->isVisible());
  // The map button shows as pressed while the frame is up.
  EXPECT_TRUE(w->toolbarButton(13)->pressedLook());
  const auto dock = mainwin::DockedMapFrame(w->layoutRects(), 1.0, w->displayModel());
  // The frame sits at the window's top-left plus the docked offset from the layout, so it moves
  // with the window.
  EXPECT_EQ(w->mapFrame()->geometry(), QRect(w->geometry().topLeft() + QPoint(dock.x, dock.y), QSize(dock.w, dock.h)));
  w->OnCommand(kCmdMap);
  EXPECT_FALSE(w->mapFrame()->isVisible());
  EXPECT_FALSE(w->toolbarButton(13)->pressedLook());
}

TEST(ModelSelect, FirstButtonAcceptsSecondCancelsAndSizes) {
  SetDisplayScale(1.0, 1.0, 96);
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  for (int variant : {0, 1}) {
    for (bool first : {true, false}) {
      // Variant 1 doubles the dialog height, 135 to 270.
      CModelSelectDlg dlg(nullptr, variant, {Family::KV21, 0});
      EXPECT_EQ(dlg.size(), QSize(640, variant == 0 ? 135 : 270));
      // `exec` runs its own event loop and returns only when the dialog closes, so the click is
      // queued beforehand and runs inside that loop.
      QTimer::singleShot(50, &dlg, [&] {
        if (first) dlg.grab().save(dir + QStringLiteral("/model-select-%1.png").arg(variant));
        QTest::mouseClick(first ? dlg.firstButton() : dlg.secondButton(), Qt::LeftButton);
      });
      EXPECT_EQ(dlg.exec(), first ? QDialog::Accepted : QDialog::Rejected) << variant;
    }
  }
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  // The application object is built before any test, since every widget test needs it; Qt reads
  // its own arguments before Google Test gets the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
