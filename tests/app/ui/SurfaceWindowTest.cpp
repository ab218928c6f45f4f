// The movie surfaces in the main window, end to end on small cards, the real engines and OpenGL
// under the virtual display: the right-click menu by display model, play state and surface; a
// still of each family saved from the window (names, the flat picture's frame mark, the overwrite
// question); a drag that turns the sphere and pans the panorama (read back from the surface), a
// zoom click, the aspect command; the double click; the end guard closing an open menu and the end
// of the last recording releasing the zoom; the zoom after caption drags, releases and new sizes;
// the held pictures drawn again when the display comes back; the second camera window's focus and
// closing.
// Screenshots: build/screenshots/window-sphere-after-drag.png, window-panorama-after-drag.png,
// window-surface-menu.png.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <fstream>

#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/ViroveRid.h"
#include "common/TempDir.h"
#include "playcore/ui/CMovieStatic.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;

// Frame mark of a grey picture in full-range levels (the reader expects video levels).
int MarkOfGrey(std::vector<std::uint8_t> grey, int w, int h, bool fisheye) {
  for (auto& g : grey) g = static_cast<std::uint8_t>(16 + g * 219 / 255);
  return mkcard::ReadFrameMark(grey.data(), w, w, h, fisheye);
}

int MarkOfJpeg(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0, mark = -2;
  if (!bytes.empty() && tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &ht, &sub, &cs) == 0) {
    std::vector<std::uint8_t> grey(std::size_t(w) * ht);
    if (tjDecompress2(h, bytes.data(), bytes.size(), grey.data(), w, w, ht, TJPF_GRAY, 0) == 0)
      mark = MarkOfGrey(std::move(grey), w, ht, false);
  }
  tjDestroy(h);
  return mark;
}

// What a surface shows, as a QImage.
QImage Shown(CMovieStatic* s) {
  RgbaImage img = s->GrabCurrentImage();
  return QImage(img.pixels.data(), img.width, img.height, QImage::Format_RGBA8888).copy();
}

// The frame mark on the rear surface (flat picture): its picture rectangle scaled back to the
// movie's 320 × 180.
int ShownRearMark(CMovieStatic* s) {
  const QImage shown = Shown(s);
  const Rect d = s->DestinationRect();
  const QImage small = shown.copy(QRect(d.left, d.top, d.right - d.left, d.bottom - d.top))
                           .scaled(320, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_Grayscale8);
  std::vector<std::uint8_t> grey(320 * 180);
  for (int r = 0; r < 180; ++r) std::memcpy(&grey[std::size_t(r) * 320], small.constScanLine(r), 320);
  return MarkOfGrey(std::move(grey), 320, 180, false);
}

// Share of pixels whose red value moved by more than 30.
double Changed(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  std::size_t changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y))) > 30) ++changed;
  return double(changed) / (double(a.width()) * a.height());
}

std::string Joined(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("QUILLAR_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
}

// Answers the modal windows of a command: the folder browser with `folder`, each message box
// with `answer`, recording the texts shown.
struct Answerer {
  fs::path folder;
  int answer = kResultOk;
  QStringList shown;
  QTimer poll;
  Answerer() {
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* browse = qobject_cast<QFileDialog*>(modal)) {
        shown << QStringLiteral("browse");
        if (folder.empty()) {
          browse->reject();
        } else {
          browse->setDirectory(QString::fromStdString(folder.string()));
          QMetaObject::invokeMethod(browse, "accept");
        }
      } else if (auto* box = qobject_cast<CMsgDlg*>(modal)) {
        shown << box->textLabel()->text();
        box->done(answer);
      }
    });
    poll.start();
  }
};

class SurfaceWindow : public ::testing::Test {
protected:
  void SetUp() override { SetProcessSettingsFolder(settings_.path()); }

  // One recording of `family` on a card: a fisheye front and a flat rear movie of 8 s whose
  // frame marks start at 1000.
  void WriteCard(mkcard::Family family, bool withRear = true) {
    const bool kv21 = family == mkcard::Family::KV21;
    std::ofstream(card_ / (kv21 ? "KV21GW_download.url" : "KV20GW_KV20GS_Viewer_download.url")) << "[InternetShortcut]\n";
    fs::create_directories(card_ / "Delete Folder");
    const fs::path folder = card_ / "20240517_001";
    fs::create_directories(folder);
    for (int cam = 0; cam < (withRear ? 2 : 1); ++cam) {
      mkcard::MovieSpec m;
      m.family = family;
      m.camera = cam == 0 ? mkcard::Camera::Front : mkcard::Camera::Rear;
      m.height = cam == 0 ? 320 : 180;
      m.frames = 240;
      m.firstMark = 1000;
      m.crf = 23;
      m.start = {2024, 5, 17, 9, 30, 0};
      const std::string name = kv21 ? (cam == 0 ? "001_093000ANN_F.MP4" : "001_093000ANN_R.MP4")
                                    : (cam == 0 ? "001_093000A_M.MP4" : "001_093000A_R.MP4");
      mkcard::WriteMovie(m, folder / name);
    }
  }

  // The window on the card in full mode, its recording open and paused.
  std::unique_ptr<ViroveRid> OpenPaused(int mode = 0) {
    WriteSetting("DISPLAY", "MODELSELECT", std::to_string(mode));
    WriteSetting("DISPLAY", "LOWLOAD", mode == 2 ? "1" : "0");
    WriteOperatingMode(ProcessSettings(), mode);
    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card_.path()};
    o.layoutScale = 1.0;
    o.dialogs.askProduct = [] { return DialogAnswer::kFirst; };
    o.dialogs.askOperatingMode = [](Family) { return DialogAnswer::kFirst; };
    o.makePair = ViroveRid::EnginePair({});
    auto w = std::make_unique<ViroveRid>(o);
    w->flowHost()->showError = [](int) {};
    w->move(0, 0);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* f = w->recordingFlow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->currentItem() == 0 && f->loaded() && f->playState() == 2; }, 10000));
    w->OnCommand(38002);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->playState() == 3; }, 5000));
    QTest::qWait(300);
    return w;
  }

  // The menu a right click at `at` on `target` opens: (text, enabled, checked) per item, "-" for
  // a separator. `choose`: the command to choose from it (0: none, the menu is closed).
  static QStringList MenuAt(QWidget* target, QPoint at, ViroveRid& w, int choose = 0, const char* shot = nullptr) {
    QStringList items;
    QTimer::singleShot(300, [&] {
      QMenu* menu = w.surfaceMenu();
      if (!menu) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
          items << QStringLiteral("-");
          continue;
        }
        items << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")) +
                     (a->isChecked() ? QStringLiteral(" (on)") : QString());
        if (a->data().toInt() == choose) chosen = a;
      }
      if (shot) Shot(menu, shot);
      if (chosen) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      } else {
        menu->close();
      }
    });
    // Through the window system, as a real click comes, so that it raises the context menu event.
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, target->mapTo(top, at));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !items.isEmpty() && !w.surfaceMenu(); }, 3000));
    return items;
  }

  test::TempDir settings_{"quillar-surface-settings"};
  test::TempDir card_{"quillar-surface-card"};
  test::TempDir out_{"quillar-surface-out"};
};

// The items as the user reads them: texts (UI text numbers), greyed-out and checked marks.
QStringList Items(const QObject* window, std::initializer_list<const char*> spec) {
  QStringList out;
  for (const char* s : spec) {
    QString item = QString::fromLatin1(s);
    if (item == QLatin1String("-")) {
      out << item;
      continue;
    }
    const int number = item.section(QLatin1Char(' '), 0, 0).toInt();
    out << Text(window, number) + item.mid(item.indexOf(QLatin1Char(' ')) < 0 ? item.size() : item.indexOf(QLatin1Char(' ')));
  }
  return out;
}

TEST_F(SurfaceWindow, MenuItemsByModelPlayStateAndSurface) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  CMovieStatic* front = w->moviePicture(0);
  CMovieStatic* rear = w->moviePicture(1);
  const QPoint mid(front->width() / 2, front->height() / 2);
  struct Case {
    const char* what;
    std::function<void()> setUp;
    QWidget* target;
    QPoint at;
    int choose;
    QStringList expected;
  } cases[] = {
      {"front, paused, panorama: fast and slow off, mirror off, reset off", [] {}, front, mid, 38202,
       Items(w.get(), {"87", "91", "83 (off)", "89 (off)", "-", "154", "6", "177 (off)", "162 (off)", "-", "90", "88", "-", "85"})},
      {"the flip chosen above is checked; the window's area beside the panorama opens the same menu", [] {},
       w.get(), QPoint(w->layoutRects().movieArea.x + 10, w->layoutRects().movieArea.y + 5), 0,
       Items(w.get(), {"87", "91", "83 (off)", "89 (off)", "-", "154", "6 (on)", "177 (off)", "162 (off)", "-", "90", "88", "-",
              "85"})},
      {"front, playing, sphere: reset on", [&] {
         w->OnCommand(38202);  // flip back
         w->OnCommand(38010);  // panorama → 2-split
         w->OnCommand(38010);  // → sphere
         w->OnCommand(38002);
         EXPECT_TRUE(QTest::qWaitFor([&] { return w->recordingFlow()->playState() == 2; }, 3000));
       },
       front, mid, 0,
       Items(w.get(), {"86", "91", "83", "89", "-", "154", "6", "177 (off)", "162", "-", "90", "88", "-", "85"})},
      {"rear, playing: display model, flip and reset off, mirror on", [] {}, rear, QPoint(60, 40), 0,
       Items(w.get(), {"86", "91", "83", "89", "-", "154 (off)", "6 (off)", "177", "162 (off)", "-", "90", "88", "-", "85"})},
      {"front, stopped (to start)", [&] {
         w->OnCommand(38000);
         EXPECT_TRUE(QTest::qWaitFor([&] { return w->recordingFlow()->playState() == 1; }, 3000));
       },
       front, mid, 0, Items(w.get(), {"87", "-", "154", "6", "177 (off)", "162", "-", "90", "88", "-", "85"})},
  };
  for (Case& c : cases) {
    c.setUp();
    const bool last = &c == &cases[std::size(cases) - 1];
    const QStringList items = MenuAt(c.target, c.at, *w, c.choose, last ? "window-surface-menu.png" : nullptr);
    EXPECT_EQ(Joined(items), Joined(c.expected)) << c.what;
    if (c.choose == 38202) {
      EXPECT_TRUE(w->flipMark()) << "chosen from the menu";
    }
  }
}

TEST_F(SurfaceWindow, StillsOfBothFamiliesFromTheWindow) {
  // KV20 and KV21 in full mode; KV21 in single mode, where only the main camera plays and the
  // rear one is brought to the same frame for its still.
  const struct {
    mkcard::Family family;
    int mode;
  } runs[] = {{mkcard::Family::KV20, 0}, {mkcard::Family::KV21, 0}, {mkcard::Family::KV21, 1}};
  for (const auto& run : runs) {
    const bool kv21 = run.family == mkcard::Family::KV21;
    SCOPED_TRACE(std::string(kv21 ? "KV21" : "KV20") + " mode " + std::to_string(run.mode));
    fs::remove_all(card_.path());
    fs::create_directories(card_.path());
    WriteCard(run.family);
    const fs::path pictures = out_ / (std::string(kv21 ? "k21-" : "k20-") + std::to_string(run.mode)) / "Pictures";
    fs::create_directories(pictures);
    auto w = OpenPaused(run.mode);
    // Playing again: the still pauses first.
    w->OnCommand(38002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->recordingFlow()->playState() == 2; }, 3000));
    QTest::qWait(500);
    {
      Answerer a;
      a.folder = pictures;
      w->OnCommand(38006);
      EXPECT_EQ(Joined(a.shown), Joined(QStringList{QStringLiteral("browse"), Text(w.get(), 49)}));
    }
    EXPECT_EQ(w->recordingFlow()->playState(), 3);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(pictures)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // Front, then rear; the numbers are the creation serial and the frame.
    const QRegularExpression front(kv21 ? QStringLiteral("^Pictures-001_093000ANN_F-(\\d{3})_(\\d{6})\\.jpg$")
                                        : QStringLiteral("^Pictures-001_093000A_M-(\\d{3})_(\\d{6})_M\\.jpg$"));
    const std::string& frontName = kv21 ? names[0] : names[0];
    const auto m = front.match(QString::fromStdString(frontName));
    ASSERT_TRUE(m.hasMatch()) << frontName;
    std::string rearName = frontName;
    if (kv21) {
      rearName.replace(rearName.find("ANN_F"), 5, "ANN_R");
    } else {
      rearName.replace(rearName.size() - 6, 6, "_R.jpg");
    }
    EXPECT_EQ(names[1], rearName);
    // The rear still (flat picture) carries the mark of the frame of its name, which the rear
    // surface shows (in full mode, where its window is shown).
    const int frame = m.captured(2).toInt();
    const int saved = MarkOfJpeg(pictures / rearName);
    EXPECT_GE(frame, 10) << "taken while it played";
    // Engine frames are 33 ms ticks, the movie's frames 33.333 ms; the picture held at a pause
    // may be one frame ahead of the clock it was read from.
    EXPECT_NEAR(saved, 1000 + frame * 33.0 / 33.333, 3.0);
    if (run.mode == 0) {
      EXPECT_EQ(saved, ShownRearMark(w->moviePicture(1)));
    }
    EXPECT_EQ(ReadSetting("FOLDERPATH", "SNAPSHOT_FOLDER"), pictures.string());
    // Again at the same frame: the question comes; Cancel writes nothing and says nothing more.
    const auto written = fs::last_write_time(pictures / rearName);
    {
      Answerer a;
      a.folder = pictures;
      a.answer = kResultCancel;
      w->OnCommand(38006);
      EXPECT_EQ(Joined(a.shown), Joined(QStringList{QStringLiteral("browse"), Text(w.get(), 94)}));
    }
    EXPECT_EQ(fs::last_write_time(pictures / rearName), written);
    // Cancelling the folder browser: no question, no message.
    {
      Answerer a;
      w->OnCommand(38006);
      EXPECT_EQ(Joined(a.shown), "browse");
    }
    std::size_t files = 0;
    for (auto& e : fs::directory_iterator(pictures)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
    EXPECT_TRUE(w->toolbarButton(2)->isEnabled()) << "the controls are back";
  }
}

TEST_F(SurfaceWindow, WithoutARearMovieTheRearSurfaceSaysSoAndTheStillSucceeds) {
  WriteCard(mkcard::Family::KV21, false);
  auto w = OpenPaused();
  CMovieStatic* rear = w->moviePicture(1);
  EXPECT_EQ(rear->NoPictureState(), NoPicture::RearText);
  // UI text 198 in red on black.
  const QImage shown = Shown(rear);
  int red = 0, black = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb p = shown.pixel(x, y);
      if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) ++red;
      if (qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20) ++black;
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(black, shown.width() * shown.height() * 8 / 10);
  const fs::path pictures = out_ / "Pictures";
  fs::create_directories(pictures);
  {
    Answerer a;
    a.folder = pictures;
    w->OnCommand(38006);
    EXPECT_EQ(Joined(a.shown), Joined(QStringList{QStringLiteral("browse"), Text(w.get(), 49)}));
  }
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(pictures)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("Pictures-001_093000ANN_F-", 0), 0u) << names[0];
}

TEST_F(SurfaceWindow, DragTurnsTheSphereAndPansThePanoramaZoomAndAspect) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  CMovieStatic* front = w->moviePicture(0);
  auto drag = [&](CMovieStatic* s, bool vertical) {
    QPoint at(s->width() / 2, s->height() / 3);
    QTest::mousePress(s, Qt::LeftButton, {}, at);
    for (int i = 0; i < 10; ++i) {
      if (vertical) QTest::mouseMove(s, at += QPoint(0, 8));
      QTest::mouseMove(s, at += QPoint(-20, 0));
    }
    QTest::mouseRelease(s, Qt::LeftButton, {}, at);
    QTest::qWait(300);
  };
  // The panorama (the start model), then the sphere.
  for (int model : {4, 3}) {
    while (w->displayModel() != model) w->OnCommand(38010);
    QTest::qWait(300);
    const QImage before = Shown(front);
    drag(front, model == 3);
    const QImage after = Shown(front);
    EXPECT_GT(Changed(before, after), 0.05) << "model " << model;
    Shot(w.get(), model == 3 ? "window-sphere-after-drag.png" : "window-panorama-after-drag.png");
  }
  // The rear picture does not move.
  CMovieStatic* rear = w->moviePicture(1);
  const QImage rearBefore = Shown(rear);
  drag(rear, true);
  EXPECT_LT(Changed(rearBefore, Shown(rear)), 0.001);

  // Zoom mode: the zoom button pressed; a confirmed click zooms ×2 and changes the picture.
  w->OnCommand(38009);
  EXPECT_TRUE(w->toolbarButton(9)->pressedLook());
  const QImage unzoomed = Shown(front);
  QTest::mouseClick(front, Qt::LeftButton, {}, QPoint(front->width() / 3, front->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->viewControl()->Zoom(0).zoom == 2.0f; }, 2000));
  QTest::qWait(200);
  EXPECT_GT(Changed(unzoomed, Shown(front)), 0.05);
  w->OnCommand(38009);
  EXPECT_EQ(w->viewControl()->Zoom(0).zoom, 1.0f);

  // Aspect on the square model: the picture stretches to the surface, then keeps its proportions.
  while (w->displayModel() != 2) w->OnCommand(38010);
  QTest::qWait(200);
  struct Step {
    const char* setting;
    bool square;
  } steps[] = {{"off", false}, {"on", true}};
  for (const Step& s : steps) {
    w->OnCommand(38200);
    QTest::qWait(200);
    EXPECT_EQ(ReadSetting("DISPLAY", "ASPECT"), s.setting);
    const Rect d = front->DestinationRect();
    const double ratio = double(d.right - d.left) / double(std::max(1, d.bottom - d.top));
    if (s.square) {
      EXPECT_NEAR(ratio, 1.0, 0.02) << s.setting;
    } else {
      EXPECT_NEAR(ratio, double(front->width()) / front->height(), 0.02) << s.setting;
    }
  }
}

TEST_F(SurfaceWindow, DoubleClickBringsTheCameraToTheMainAreaInFullScreen) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  CMovieStatic* rear = w->moviePicture(1);
  // The rear camera's window: its camera comes to the main area, in full screen; no zoom.
  QTest::mouseDClick(rear, Qt::LeftButton, {}, QPoint(40, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->isFullScreen(); }, 2000));
  EXPECT_EQ(w->mainCamera(), 1);
  EXPECT_EQ(rear->window(), w.get());
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(w->viewControl()->Zoom(1).zoom, 1.0f);
  // In full screen the front camera comes back, and full screen ends.
  QTest::mouseDClick(rear, Qt::LeftButton, {}, QPoint(40, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isFullScreen(); }, 2000));
  EXPECT_EQ(w->mainCamera(), 0);
  // In zoom mode a double click does nothing: no full screen, no zoom step.
  w->OnCommand(38009);
  QTest::mouseDClick(w->moviePicture(0), Qt::LeftButton, {}, QPoint(80, 60));
  QTest::qWait(QApplication::doubleClickInterval() + 200);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(w->viewControl()->Zoom(0).zoom, 1.0f);
}

TEST_F(SurfaceWindow, TheEndGuardClosesAnOpenMenuAndTheEndOfTheLastReleasesTheZoom) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  auto* flow = w->recordingFlow();
  CMovieStatic* front = w->moviePicture(0);
  w->OnCommand(38009);
  ASSERT_TRUE(w->toolbarButton(9)->pressedLook());
  // Held at the last frame the slider reaches: 20 frames short of the end guard.
  flow->SeekToFrame(w->movieSlider()->maximum());
  QTest::qWait(200);
  ASSERT_FALSE(flow->endNear());
  // The menu opens while paused; playback starts from under it, and the guard closes it.
  bool menuSeen = false, endNearAtClose = false, closedByTest = false;
  QTimer play;
  play.setSingleShot(true);
  QObject::connect(&play, &QTimer::timeout, [&] {
    QMenu* menu = w->surfaceMenu();
    if (!menu) return;
    menuSeen = true;
    QObject::connect(menu, &QMenu::aboutToHide, [&] { endNearAtClose = flow->endNear(); });
    w->OnCommand(38002);
  });
  QTimer rescue;  // the menu would otherwise stay open for good
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (QMenu* menu = w->surfaceMenu()) {
      closedByTest = true;
      menu->close();
    }
  });
  play.start(300);
  rescue.start(15000);
  QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, front->mapTo(w.get(), QPoint(front->width() / 2, 40)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menuSeen && !w->surfaceMenu(); }, 20000)) << "menu seen " << menuSeen;
  EXPECT_FALSE(closedByTest);
  EXPECT_TRUE(endNearAtClose);
  // At its end the last recording of the last folder is opened again, held: zoom mode is off
  // for both cameras and the zoom button is released.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->loaded() && flow->playState() == 1 && !flow->endNear(); }, 10000))
      << "state " << flow->playState() << " end near " << flow->endNear();
  EXPECT_FALSE(w->toolbarButton(9)->pressedLook());
  EXPECT_FALSE(w->MainZoomMode());
  EXPECT_FALSE(w->viewControl()->Surface(1).zoomMode);
}

TEST_F(SurfaceWindow, ACaptionDragKeepsTheZoomOtherReleasesAndNewSizesStartItAgain) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  MovieViewControl* view = w->viewControl();
  CMovieDialog* second = w->secondCameraWindow();
  ASSERT_TRUE(second->isVisible());
  // Zoom mode, and a confirmed click on each camera: both at ×2.
  w->OnCommand(38009);
  for (CMovieStatic* s : {w->moviePicture(0), w->moviePicture(1)}) {
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 3, s->height() / 2));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Zoom(0).zoom == 2.0f && view->Zoom(1).zoom == 2.0f; }, 3000));
  // The second camera window dragged by its caption band: its release (0x8009, lParam 2) only
  // clears the drag's mark.
  const QPoint grip(second->width() / 2, 12);
  QTest::mousePress(second, Qt::LeftButton, {}, grip);
  QTest::mouseMove(second, grip + QPoint(30, 0));
  QTest::mouseRelease(second, Qt::LeftButton, {}, grip + QPoint(30, 0));
  QTest::qWait(300);
  EXPECT_EQ(view->Zoom(1).zoom, 2.0f);
  // Any other release on it starts the rear camera's zoom again.
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, second->height() - 10));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->Zoom(1).zoom == 1.0f; }, 2000));
  EXPECT_EQ(view->Zoom(0).zoom, 2.0f);
  // The main window: after a move or a size, timer 108 posts 0x8009 for the main camera. Moved
  // by its caption, the zoom stays; a size (here pressed and released on its edge, the same
  // size) starts it again.
  struct Count : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == SkinMessage::EventType()) {
        auto* m = static_cast<SkinMessage*>(e);
        if (m->message() == kMsgFrameReleased && m->lParam() == 0) ++n;
      }
      return false;
    }
  } count;
  w->installEventFilter(&count);
  const QPoint caption(w->width() / 3, 14);
  QTest::mousePress(w.get(), Qt::LeftButton, {}, caption);
  QTest::mouseRelease(w.get(), Qt::LeftButton, {}, caption);
  ASSERT_TRUE(QTest::qWaitFor([&] { return count.n == 1; }, 3000));
  QTest::qWait(100);
  EXPECT_EQ(view->Zoom(0).zoom, 2.0f);
  const QPoint edge(w->width() - 2, w->height() / 2);
  QTest::mousePress(w.get(), Qt::LeftButton, {}, edge);
  QTest::mouseRelease(w.get(), Qt::LeftButton, {}, edge);
  ASSERT_TRUE(QTest::qWaitFor([&] { return count.n == 2; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->Zoom(0).zoom == 1.0f; }, 2000));
  w->removeEventFilter(&count);
}

TEST_F(SurfaceWindow, TheDisplayComingBackDrawsTheHeldPicturesAgain) {
  WriteCard(mkcard::Family::KV21);
  auto w = OpenPaused();
  CMovieStatic* front = w->moviePicture(0);
  CMovieStatic* rear = w->moviePicture(1);
  // Paused, nothing draws by itself.
  QTest::qWait(300);
  std::uint64_t f0 = front->DrawCount(), r0 = rear->DrawCount();
  QTest::qWait(500);
  ASSERT_EQ(front->DrawCount(), f0);
  ASSERT_EQ(rear->DrawCount(), r0);
  // The session active again (the display switched on, the screen unlocked), then a new primary
  // screen: both held pictures are drawn again each time.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return front->DrawCount() > f0 && rear->DrawCount() > r0; }, 2000));
  QTest::qWait(300);
  f0 = front->DrawCount();
  r0 = rear->DrawCount();
  emit qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return front->DrawCount() > f0 && rear->DrawCount() > r0; }, 2000));
}

// A window manager on the virtual display (which focuses the windows it maps unless they ask
// not to be), for as long as the test runs.
class WindowManager {
public:
  WindowManager() {
    wm_.setProgram(QStringLiteral("openbox"));
    wm_.setArguments({QStringLiteral("--sm-disable")});
    wm_.start();
    started_ = wm_.waitForStarted(3000);
    QTest::qWait(800);  // it takes over the display
  }
  ~WindowManager() {
    wm_.terminate();
    if (!wm_.waitForFinished(3000)) wm_.kill();
  }
  bool started() const { return started_; }

private:
  QProcess wm_;
  bool started_ = false;
};

TEST_F(SurfaceWindow, SecondCameraWindowKeepsTheFocusAndCanBeClosed) {
  // It runs as ui_surface_focus_test, on a display no other test shares.
  if (!qEnvironmentVariableIsSet("QUILLAR_OWN_DISPLAY")) GTEST_SKIP() << "runs on a display of its own";
  WriteCard(mkcard::Family::KV21);
  WindowManager wm;
  ASSERT_TRUE(wm.started()) << "openbox (scripts/deps.sh) runs the window manager of this test";
  auto w = OpenPaused();
  CMovieDialog* second = w->secondCameraWindow();
  second->hide();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTest::qWait(200);
  // Shown again by a double click on a frame's caption band (0x876F): the main window keeps the
  // keyboard focus.
  PostSkinMessage(w.get(), kMsgWindowPositions);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  QTest::qWait(500);
  EXPECT_EQ(QApplication::activeWindow(), w.get());
  // Closed by the window manager: hidden, and a minimise and restore of the main window does not
  // bring it back; the caption band's double click does.
  EXPECT_TRUE(second->close());
  EXPECT_FALSE(second->isVisible());
  EXPECT_TRUE(w->secondCameraClosed());
  w->showMinimized();
  QTest::qWait(200);
  w->showNormal();
  QTest::qWait(300);
  EXPECT_FALSE(second->isVisible());
  PostSkinMessage(w.get(), kMsgWindowPositions);
  EXPECT_TRUE(QTest::qWaitFor([&] { return second->isVisible(); }, 2000));
  EXPECT_FALSE(w->secondCameraClosed());
  // Painting the frame draws the held picture again, which does not paint the frame again.
  int painted = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == SkinMessage::EventType() && static_cast<SkinMessage*>(e)->message() == kMsgFramePainted) ++*n;
      return false;
    }
  } counter(&painted);
  w->installEventFilter(&counter);
  second->update();
  QTest::qWait(1000);
  w->removeEventFilter(&counter);
  EXPECT_GE(painted, 1);
  EXPECT_LT(painted, 10);
  // A new size of the frame fits the rear picture to it.
  const Rect before = w->moviePicture(1)->DestinationRect();
  second->resize(second->width() + 120, second->height() + 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->moviePicture(1)->DestinationRect().right != before.right; }, 2000));
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
