// The movie surface's pop-up menu as a window (texts from the table, states carried over, a
// screenshot in build/screenshots/surface-menu.png), and the second camera window's messages,
// focus and closing.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <fstream>

#include "app/ui/controls/SkinMessages.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/CStillCaptureHost.h"
#include "app/ui/main/CSurfaceMenu.h"
#include "common/TempDir.h"
#include "playcore/media/FrameDecoder.h"
#include "text/UiText.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::ui {
namespace {

// The menu is compared entry by entry with BuildSurfaceMenu for the same state, so both must list
// the same entries in the same order; the popup and screenshot only come after every entry has
// been checked.
TEST(SurfaceMenuWindow, ShowsTheItemsWithTheirStates) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    SurfaceMenuState state;
    state.playState = 2;
    state.surfaceCamera = 0;
    state.surfaceModel = 3;
    state.flipped = true;
    auto menu = MakeSurfaceMenu(&owner, state, 0);
    const auto items = BuildSurfaceMenu(state);
    const QList<QAction*> actions = menu->actions();
    // The counts must match before the loop runs, because each index is used on both lists and a
    // shorter items list would be read past its end.
    ASSERT_EQ(actions.size(), qsizetype(items.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const SurfaceMenuItem& item = items[std::size_t(i)];
        EXPECT_EQ(actions[i]->isSeparator(), item.separator);
        // A separator has no text, command or state worth comparing, so only its separator flag is
        // checked.
        if (item.separator) continue;
        EXPECT_EQ(actions[i]->text().toStdString(), UiTextInRow(0, item.text));
        EXPECT_EQ(actions[i]->data().toInt(), item.command);
        EXPECT_EQ(actions[i]->isEnabled(), item.enabled);
        EXPECT_EQ(actions[i]->isChecked(), item.checked);
    }
    // The point (40, 40) is in the owner's own coordinates and is converted to screen coordinates,
    // which popup expects.
    menu->popup(owner.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    // The extra 100 ms after the window is exposed lets the menu paint before it is grabbed, so
    // the screenshot is not blank.
    QTest::qWait(100);
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
    // mkpath creates any missing folder levels and does nothing if the folder already exists.
    QDir().mkpath(dir);
    EXPECT_TRUE(menu->grab().save(dir + QStringLiteral("/surface-menu.png")));
    menu->close();
}

// Collects the messages its frame windows post.
class Owner : public QWidget {
public:
  // Holds each received message code paired with its lParam, in arrival order; the test clears it
  // between steps so that each check sees only the messages from that step.
  std::vector<std::pair<int, qintptr>> messages;
  // Scans the messages in order and returns true when at least one has this code; duplicate
  // messages do not change the result.
  bool Has(int message) const {
    for (auto& m : messages)
      if (m.first == message) return true;
    return false;
  }

protected:
  // Skin messages are recorded and accepted by returning true, so they stop here; every other
  // event goes on to QWidget as usual.
  bool event(QEvent* e) override {
    if (e->type() == SkinMessage::EventType()) {
      auto* m = static_cast<SkinMessage*>(e);
      messages.push_back({m->message(), m->lParam()});
      return true;
    }
    return QWidget::event(e);
  }
};

TEST(SecondCameraWindow, PostsItsMessagesAndCanBeClosed) {
  Owner owner;
  owner.resize(600, 400);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  CMovieDialog frame(&owner);
  frame.resize(375, 231);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  // Skin messages reach the owner through its event queue, so the wait lets them be delivered
  // before Has is called.
  QTest::qWait(100);
  // Whether showing it keeps the focus on the main window is the window manager's to decide;
  // the virtual display has none, so that is not checked here.
  EXPECT_TRUE(owner.Has(kMsgFramePainted));

  owner.messages.clear();
  frame.resize(400, 260);
  QTest::qWait(50);
  ASSERT_TRUE(owner.Has(kMsgFrameSized));
  for (auto& m : owner.messages)
    if (m.first == kMsgFrameSized) {
      // For a resize, the lParam carries the address of the frame that was resized.
      EXPECT_EQ(m.second, reinterpret_cast<qintptr>(&frame));
    }
  EXPECT_EQ(frame.rememberedRect().size(), QSize(400, 260));

  owner.messages.clear();
  // (200, 150) lies inside the 400 × 260 frame set above, so the click lands on the frame itself.
  QTest::mouseClick(&frame, Qt::LeftButton, {}, QPoint(200, 150));
  QTest::qWait(50);
  ASSERT_TRUE(owner.Has(kMsgFrameReleased));
  for (auto& m : owner.messages)
    if (m.first == kMsgFrameReleased) {
      EXPECT_EQ(m.second, 2);
    }

  int closed = 0;
  // The counter is connected just before close, so it counts only this close, and exactly one
  // signal is expected.
  QObject::connect(&frame, &CMovieDialog::closedByUser, [&] { ++closed; });
  EXPECT_TRUE(frame.close());  // what the window manager's close key does
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(closed, 1);
}

// The real surfaces and JPEG writing; the folder browser and message boxes answered here.
struct AnsweringHost : CStillCaptureHost {
  using CStillCaptureHost::CStillCaptureHost;
  std::filesystem::path folder;
  std::vector<int> messages;
  int questions = 0;
  // Returns the preset folder whatever start folder is passed, so no folder dialog opens.
  std::filesystem::path BrowseFolder(const std::filesystem::path&) override { return folder; }
  // Counts each question and always answers yes.
  bool AskOverwrite() override {
    ++questions;
    return true;
  }
  // Records only the text id of each message; the second argument is ignored.
  void ShowMessage(int text, int) override { messages.push_back(text); }
};

// Reads the JPEG, decodes it to grey and reads its frame mark; it returns -2 if the file is empty
// or its header or pixels fail to decode.
int MarkOfJpeg(const std::filesystem::path& file, bool fisheye) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0, mark = -2;
  if (!bytes.empty() && tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &ht, &sub, &cs) == 0) {
    std::vector<unsigned char> grey(std::size_t(w) * ht);
    if (tjDecompress2(h, bytes.data(), bytes.size(), grey.data(), w, w, ht, TJPF_GRAY, 0) == 0) {
      // JPEG grey is full-range luma; the mark reader expects video levels.
      for (auto& g : grey) g = static_cast<unsigned char>(16 + g * 219 / 255);
      mark = mkcard::ReadFrameMark(grey.data(), w, w, ht, fisheye);
    }
  }
  tjDestroy(h);
  return mark;
}

TEST(StillCaptureWindows, BothSurfacesSaveTheirStillsUnderTheFamilyNames) {
  test::TempDir dir("stillwin");
  mkcard::MovieSpec rear;
  rear.camera = mkcard::Camera::Rear;
  rear.width = 320;
  rear.height = 180;
  rear.frames = 6;
  rear.audio = false;
  rear.crf = 18;
  // firstMark 40, with frame index 5 decoded below, gives the mark 45 that both stills are
  // expected to carry.
  rear.firstMark = 40;
  mkcard::WriteMovie(rear, dir / "rear.mp4");
  media::FrameDecoder d;
  std::string error;
  ASSERT_TRUE(d.Open(dir / "rear.mp4", 0, &error)) << error;
  ASSERT_TRUE(d.DecodeFrame(5, &error)) << error;

  QWidget owner;
  CPresenter front(&owner), back(&owner);
  owner.resize(700, 300);
  front.setGeometry(0, 0, 340, 200);
  back.setGeometry(350, 0, 340, 200);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  DisplayState flat;
  flat.model = kModelRawPlain;
  front.SetDisplayState(flat);
  back.SetDisplayState(flat);
  auto frame = std::make_shared<media::VideoFrame>();
  frame->picture.reset(av_frame_clone(d.Frame()));
  // Both surfaces show the same decoded frame, so the front and rear stills should read the same
  // mark.
  front.Present(frame);
  back.Present(frame);

  SettingsStore settings(dir / "config");
  std::filesystem::create_directories(dir / "Pictures");
  for (bool kv21 : {false, true}) {
    // Each pass uses a new host but the same settings store, so the folder saved by the first pass
    // is still there for the second.
    AnsweringHost host(&owner, {&front, &back});
    host.folder = dir / "Pictures";
    StillCaptureRequest req{kv21, kv21 ? "20240517_093005_001F.MP4" : "002_093005G_M.MP4", 7, 1234, true, true};
    EXPECT_EQ(RunStillCapture(host, settings, req), StillCaptureResult::Saved);
    EXPECT_EQ(host.messages, std::vector<int>{49});
    const StillPaths p = BuildStillPaths(dir / "Pictures", kv21, StillBaseName(req.keyName), 7, 1234);
    // Worked example: the key names lose their ".MP4", 7 becomes "007" and 1234 becomes "001234",
    // and the folder name "Pictures" is put in front; only the older name form ends in "_M".
    EXPECT_EQ(p.front.filename().string(),
              kv21 ? "Pictures-20240517_093005_001F-007_001234.jpg" : "Pictures-002_093005G_M-007_001234_M.jpg");
    EXPECT_EQ(MarkOfJpeg(p.front, false), 45);
    EXPECT_EQ(MarkOfJpeg(p.rear, false), 45);
  }
  // The folder chosen through BrowseFolder is stored under FOLDERPATH / SNAPSHOT_FOLDER.
  EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), (dir / "Pictures").string());

  // A recording without a rear picture: the rear surface has nothing to save, which does not
  // count; the front still is written.
  CPresenter empty(&owner);
  // This surface is given a size and shown but never gets a frame, so it has no picture to save.
  empty.setGeometry(0, 210, 100, 80);
  empty.show();
  AnsweringHost host(&owner, {&front, &empty});
  host.folder = dir / "Pictures";
  StillCaptureRequest noRear{false, "003_093010G_M.MP4", 8, 10, true, false};
  EXPECT_EQ(RunStillCapture(host, settings, noRear), StillCaptureResult::Saved);
  const StillPaths p = BuildStillPaths(dir / "Pictures", false, "003_093010G_M", 8, 10);
  EXPECT_TRUE(std::filesystem::exists(p.front));
  EXPECT_FALSE(std::filesystem::exists(p.rear));
  // Files whose names start with a dot are taken to be temporary files that the save left behind.
  for (auto& e : std::filesystem::directory_iterator(dir / "Pictures"))
    EXPECT_NE(e.path().filename().string().front(), '.') << "no temporary file is left: " << e.path();
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
    // The QApplication must exist before any test creates a widget, so it is constructed before
    // gtest starts.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
