#pragma once
// The main window on the real engines and OpenGL surfaces under the virtual display, for the
// playback tests: recorder cards of both families written by mkcard, the window opened on them,
// waiting for a recording to play, the frame marks the rear surface shows, and screenshots.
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

namespace quillar::ui::playtest {

namespace fs = std::filesystem;

// Luma of an RGBA picture (BT.601 weights), for the frame-mark reader.
inline std::vector<std::uint8_t> Luma(const RgbaImage& img) {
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
inline int RearMark(ViroveRid& w) {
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
  // 10 s long.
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
      m.frames = 300;  // 10 s: room before the end guard on a loaded machine
      m.firstMark = f.mark;
      m.trigger = f.camera == mkcard::Camera::Combined ? 'M' : 'A';
      m.start = {2024, 5, 17, 9, 30, f.mark == 1000 ? 0 : 5};
      mkcard::WriteMovie(m, folder / f.name);
    }
  }

  // The window in operating mode `mode` on the card (no source at all without it).
  std::unique_ptr<ViroveRid> Open(int mode = 0, bool withCard = true) {
    WriteSetting("DISPLAY", "MODELSELECT", std::to_string(mode));
    WriteSetting("DISPLAY", "LOWLOAD", mode == 2 ? "1" : "0");
    WriteOperatingMode(ProcessSettings(), mode);
    ViroveRid::Options o;
    o.useVolumes = true;
    if (withCard) o.volumes = {card_.path()};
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

  // A key typed into the window. The window's keys are window shortcuts, which need the window
  // to be the active one; other tests may share the virtual display, so it is made active first.
  static void Key(ViroveRid& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    w.raise();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, key, modifiers);
  }

  static void Shot(ViroveRid& w, const char* name) {
    const QString dir = qEnvironmentVariable("QUILLAR_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
  }

  test::TempDir settings_{"quillar-play-settings"};
  test::TempDir card_{"quillar-play-card"};
};

}  // namespace quillar::ui::playtest
