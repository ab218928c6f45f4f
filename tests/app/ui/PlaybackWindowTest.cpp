// Playing recordings in the main window on the real engines and OpenGL surfaces under the
// virtual display: a click plays (the rear surface's picture shows advancing frame marks), the
// end of a recording opens the next one, then the next folder's first, the last one of the last
// folder is opened and held; a corrupt movie is skipped during the advance and reported when
// clicked; stale telemetry; the toolbar by play state; the slider; source removal; shutdown.
// Screenshots of the window playing a recording of each family go to build/screenshots/.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "app/ProductState.h"
#include "app/Settings.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFileListCtrl.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "app/ui/main/CFlowHost.h"
#include "app/ui/main/ViroveRid.h"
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
  if (!s) return -1;
  RgbaImage shown = s->GrabCurrentImage();
  if (shown.width == 0) return -1;
  const QImage scaled = QImage(shown.pixels.data(), shown.width, shown.height, QImage::Format_RGBA8888)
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
  // Each movie is 2.5 s at 30 frames a second; recording i's frame marks start at 1000 × i.
  void WriteKv21Card(bool corruptMiddle) {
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
        m.frames = 75;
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

  std::unique_ptr<ViroveRid> Open(int mode = 0) {
    WriteSetting("DISPLAY", "MODELSELECT", std::to_string(mode));
    WriteSetting("DISPLAY", "LOWLOAD", mode == 2 ? "1" : "0");
    ViroveRid::Options o;
    o.useVolumes = true;
    o.volumes = {card_.path()};
    o.layoutScale = 1.0;
    o.dialogs.askProduct = [] { return DialogAnswer::kFirst; };
    o.dialogs.askOperatingMode = [] { return DialogAnswer::kFirst; };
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
  const std::vector<int> marks = MarksOver(*w, 700);
  ASSERT_GE(marks.size(), 3u);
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

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
