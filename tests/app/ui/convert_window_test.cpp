// The conversion window on the virtual display: drags become mask areas in conversion pixels,
// the buttons follow the mask count, the preview shows the red outlines, OK hands the masks to
// a conversion whose pictures are pixelated there, Cancel hands nothing over, a preview that
// cannot start shows the failure text, the split files of a combined movie go whenever the
// window closes and the preview worker is joined at once. Screenshots of the conversion window
// with two masks.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/convert/CConvertDlg.h"
#include "common/TempDir.h"
#include "mp4/convert/ConvertJob.h"
#include "mp4/convert_media.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSide = 320;
constexpr int kFrames = 12;

QString ScreenshotDir() {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

bool FolderEmpty(const fs::path& dir) {
  std::error_code ec;
  return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

// Drags in the preview from one point to another through their middle.
void Drag(QWidget* preview, QPoint from, QPoint to) {
  QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(preview, (from + to) / 2);
  QTest::mouseMove(preview, to);
  QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, to);
  QCoreApplication::processEvents();  // the posted button refresh
}

// Waits until the preview drew `more` further pictures.
bool WaitForPictures(const CConvertDlg& dlg, int more) {
  const int target = dlg.picturesShown() + more;
  for (int i = 0; i < 500 && dlg.picturesShown() < target; ++i) QTest::qWait(10);
  return dlg.picturesShown() >= target;
}

bool Red(QRgb c) { return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90; }
// Red somewhere within one pixel of (x, y) (the outline is scaled down to the preview).
bool RedNear(const QImage& img, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Red(img.pixel(x + dx, y + dy))) return true;
  return false;
}

class ConvertWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SetDisplayScale(1.0, 1.0, 96);
    dir_ = new test::TempDir("quillar-convert-window");
    // The window's own temporary files go to the cache folder.
    setenv("XDG_CACHE_HOME", (dir_->path() / "cache").c_str(), 1);
    mkcard::MovieSpec spec;
    spec.width = spec.height = kSide;
    spec.frames = kFrames;
    spec.keyInterval = 6;
    spec.firstMark = 100;
    spec.camera = mkcard::Camera::Front;
    mkcard::WriteMovie(spec, dir_->path() / "001_123456G_M.MP4");
    spec.camera = mkcard::Camera::Combined;
    mkcard::WriteMovie(spec, dir_->path() / "001_123456_G.MP4");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  fs::path Front() const { return dir_->path() / "001_123456G_M.MP4"; }
  fs::path Combined() const { return dir_->path() / "001_123456_G.MP4"; }

  static inline test::TempDir* dir_ = nullptr;
  test::TempDir tmp_{"quillar-convert-window-run"};
};

TEST_F(ConvertWindow, DragsMakeMasksAndTheButtonsFollowTheCount) {
  CConvertDlg dlg(nullptr, Front(), Family::KV20, false, tmp_.path());
  ASSERT_TRUE(dlg.Prepare());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.size(), QSize(1009, 600));
  EXPECT_EQ(dlg.preview()->geometry(), QRect(4, 20, 1000, 500));
  EXPECT_TRUE(dlg.splitFolder().empty());
  EXPECT_FALSE(dlg.undoButton()->isEnabled());
  EXPECT_FALSE(dlg.clearButton()->isEnabled());

  Drag(dlg.preview(), {100, 50}, {200, 150});
  EXPECT_EQ(dlg.masks(), (std::vector<MaskArea>{{192, 96, 384, 288}}));
  EXPECT_TRUE(dlg.undoButton()->isEnabled());
  EXPECT_TRUE(dlg.clearButton()->isEnabled());

  // A drag that ends where it began adds nothing; one drawn backwards is kept normalised; a
  // release outside the preview is clamped to its edge.
  Drag(dlg.preview(), {300, 300}, {300, 300});
  EXPECT_EQ(dlg.masks().size(), 1u);
  Drag(dlg.preview(), {400, 450}, {350, 400});
  Drag(dlg.preview(), {900, 400}, {1200, 700});
  ASSERT_EQ(dlg.masks().size(), 3u);
  EXPECT_EQ(dlg.masks()[1], (MaskArea{672, 768, 768, 864}));
  EXPECT_EQ(dlg.masks()[2], (MaskArea{1728, 768, 1918, 958}));

  // The preview outlines the first mask in red (over the black band): its top edge at preview
  // row 50, none inside it.
  ASSERT_TRUE(WaitForPictures(dlg, 2));
  const QImage shown = dlg.LatestPicture();
  ASSERT_EQ(shown.size(), QSize(1000, 500));
  EXPECT_TRUE(RedNear(shown, 150, 51));
  EXPECT_TRUE(RedNear(shown, 101, 100));
  EXPECT_TRUE(RedNear(shown, 199, 100));
  EXPECT_FALSE(RedNear(shown, 150, 100));
  EXPECT_FALSE(RedNear(shown, 150, 40));

  // "一つ戻る" twice, then "全て削除".
  QTest::mouseClick(dlg.undoButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.masks().size(), 2u);
  QTest::mouseClick(dlg.undoButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.masks().size(), 1u);
  EXPECT_TRUE(dlg.undoButton()->isEnabled());
  QTest::mouseClick(dlg.undoButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg.masks().empty());
  EXPECT_FALSE(dlg.undoButton()->isEnabled());
  EXPECT_FALSE(dlg.clearButton()->isEnabled());
  Drag(dlg.preview(), {10, 10}, {20, 20});
  Drag(dlg.preview(), {30, 30}, {40, 40});
  EXPECT_EQ(dlg.masks().size(), 2u);
  QTest::mouseClick(dlg.clearButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg.masks().empty());
  EXPECT_FALSE(dlg.clearButton()->isEnabled());

  // Closing joins the preview worker at once.
  ASSERT_TRUE(dlg.previewRunning());
  const auto start = std::chrono::steady_clock::now();
  QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(dlg.previewRunning());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(ConvertWindow, OkConvertsACombinedMovieWithItsMasksAndLeavesNoTemporaryFile) {
  const test::MarkCells cells = test::FindMarkCells(kSide, false);
  ASSERT_LT(cells.worstTexels, 1.0);
  // Cells 8 to 15 of the frame mark, with a margin, in panorama pixels.
  const int left = std::min(cells.x[8], cells.x[15]) - 12, right = std::max(cells.x[8], cells.x[15]) + 12;
  const int top = std::min(cells.y[8], cells.y[15]) - 12, bottom = std::max(cells.y[8], cells.y[15]) + 12;
  auto inside = [&](int k) {
    return cells.x[k] >= left - 9 && cells.x[k] <= right + 9 && cells.y[k] >= top - 9 && cells.y[k] <= bottom + 9;
  };
  ASSERT_FALSE(inside(0));
  ASSERT_FALSE(inside(1));

  std::vector<MaskArea> masks;
  bool removeSound = false;
  fs::path split;
  bool wasRunning = false;
  {
    CConvertDlg dlg(nullptr, Combined(), Family::KV20, false, tmp_.path());
    ASSERT_TRUE(dlg.Prepare());
    split = dlg.splitFolder();
    ASSERT_FALSE(split.empty());
    EXPECT_TRUE(fs::exists(split / "_temp_out_M.mp4"));
    EXPECT_EQ(dlg.previewPath(), split / "_temp_out_M.mp4");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(WaitForPictures(dlg, 1));
    // Preview pixels are panorama pixels × 1000 / 1920.
    Drag(dlg.preview(), {left * 1000 / 1920, top * 1000 / 1920},
         {(right * 1000 + 1919) / 1920, (bottom * 1000 + 1919) / 1920});
    ASSERT_EQ(dlg.masks().size(), 1u);
    QTest::mouseClick(dlg.soundBox(), Qt::LeftButton, Qt::NoModifier, dlg.soundBox()->BoxRect().center());
    EXPECT_TRUE(dlg.removeSound());
    wasRunning = dlg.previewRunning();
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.previewRunning());
    // The split files go when the window closes, not when it is destroyed.
    EXPECT_FALSE(fs::exists(split));
    masks = dlg.masks();
    removeSound = dlg.removeSound();
  }
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(FolderEmpty(tmp_.path()));
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_LE(masks[0].left, left);
  EXPECT_GE(masks[0].right, right);

  // The conversion the job runs with the answers.
  ConversionRequest request;
  request.source = Combined().string();
  request.output = (tmp_.path() / "YM01_001_123456_G.MP4").string();
  request.masks = masks;
  request.removeSound = removeSound;
  request.encoder.preset = "ultrafast";
  request.temporaryFolder = tmp_.path() / "cache";
  std::atomic<bool> running{true};
  std::string detail;
  ASSERT_EQ(RunConversion(request, running, nullptr, &detail), ConversionResult::kDone) << detail;
  EXPECT_TRUE(FolderEmpty(request.temporaryFolder));
  const auto pictures = test::DecodeLuma(request.output);
  ASSERT_EQ(pictures.size(), size_t(kFrames));
  const MaskArea m = masks[0];
  for (const auto& p : pictures) {
    // Outside the mask the guards of the mark read white, black; inside every 9 × 9 block is
    // flat (up to the encoder's noise).
    EXPECT_GT(p.At(cells.x[0], cells.y[0]), 126);
    EXPECT_LT(p.At(cells.x[1], cells.y[1]), 126);
    for (int by = m.top; by + 8 <= m.bottom; by += 9)
      for (int bx = m.left; bx + 8 <= m.right; bx += 9) {
        int lo = 255, hi = 0;
        for (int y = by + 1; y <= by + 7; ++y)
          for (int x = bx + 1; x <= bx + 7; ++x) {
            lo = std::min<int>(lo, p.At(x, y));
            hi = std::max<int>(hi, p.At(x, y));
          }
        EXPECT_LE(hi - lo, 8) << "block " << bx << "," << by;
      }
  }
  std::string out;
  ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-v", "info", "-i", request.output, "-map", "0:a", "-af",
                              "volumedetect", "-f", "null", "-"},
                             out),
            0);
  EXPECT_NE(out.find("max_volume: -91.0 dB"), std::string::npos) << out;
}

// Runs RunConversionDialog with `act` applied to the window once it is shown.
bool RunWith(const fs::path& source, const std::function<void(CConvertDlg&)>& act, std::vector<MaskArea>& masks,
             bool& removeSound) {
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<CConvertDlg*>(QApplication::activeModalWidget())) {
      poll.stop();
      act(*dlg);
    }
  });
  poll.start();
  return RunConversionDialog(nullptr, source, Family::KV20, false, masks, removeSound);
}

TEST_F(ConvertWindow, CancelHandsNothingOverAndOkHandsTheMasks) {
  std::vector<MaskArea> masks{{1, 2, 3, 4}};
  bool removeSound = false;
  const bool cancelled = !RunWith(
      Combined(),
      [](CConvertDlg& dlg) {
        Drag(dlg.preview(), {100, 50}, {200, 150});
        QTest::mouseClick(dlg.soundBox(), Qt::LeftButton, Qt::NoModifier, dlg.soundBox()->BoxRect().center());
        QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
      },
      masks, removeSound);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(masks, (std::vector<MaskArea>{{1, 2, 3, 4}}));
  EXPECT_FALSE(removeSound);
  EXPECT_EQ(CacheFolder(), dir_->path() / "cache" / "quillar");
  EXPECT_TRUE(FolderEmpty(CacheFolder()));

  ASSERT_TRUE(RunWith(
      Front(),
      [](CConvertDlg& dlg) {
        Drag(dlg.preview(), {100, 50}, {200, 150});
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
      },
      masks, removeSound));
  EXPECT_EQ(masks, (std::vector<MaskArea>{{192, 96, 384, 288}}));
  EXPECT_FALSE(removeSound);
  EXPECT_TRUE(FolderEmpty(CacheFolder()));
}

TEST_F(ConvertWindow, APreviewThatCannotStartShowsTheFailureText) {
  // A file with a combined movie's name that is no movie: the split fails.
  const fs::path broken = tmp_.path() / "002_123500_G.MP4";
  { std::ofstream(broken) << "not a movie"; }
  CConvertDlg dlg(nullptr, broken, Family::KV20, false, tmp_.path() / "t");
  EXPECT_FALSE(dlg.Prepare());
  EXPECT_TRUE(dlg.failed());
  EXPECT_FALSE(dlg.previewRunning());
  EXPECT_TRUE(FolderEmpty(tmp_.path() / "t"));
  // A combined movie whose split files cannot be written.
  { std::ofstream(tmp_.path() / "plain-file") << "x"; }
  CConvertDlg unsplit(nullptr, Combined(), Family::KV20, false, tmp_.path() / "plain-file" / "sub");
  EXPECT_FALSE(unsplit.Prepare());
  EXPECT_TRUE(unsplit.failed());
  EXPECT_FALSE(unsplit.previewRunning());

  QString shown;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget())) {
      poll.stop();
      shown = box->textLabel()->text() + QLatin1Char('|') + box->windowTitle();
      box->done(kResultOk);
    }
  });
  poll.start();
  std::vector<MaskArea> masks;
  bool removeSound = false;
  EXPECT_FALSE(RunConversionDialog(nullptr, broken, Family::KV20, false, masks, removeSound));
  EXPECT_EQ(shown, Text(nullptr, 171) + QStringLiteral("|ERROR"));
}

TEST_F(ConvertWindow, ScreenshotWithTwoMasks) {
  CConvertDlg dlg(nullptr, Front(), Family::KV20, false, tmp_.path());
  ASSERT_TRUE(dlg.Prepare());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  Drag(dlg.preview(), {100, 200}, {260, 320});
  Drag(dlg.preview(), {600, 260}, {820, 420});
  ASSERT_EQ(dlg.masks().size(), 2u);
  ASSERT_TRUE(WaitForPictures(dlg, 2));
  QTest::qWait(50);
  EXPECT_TRUE(dlg.grab().toImage().save(ScreenshotDir() + QStringLiteral("/convert-window-two-masks.png")));
  dlg.reject();
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
