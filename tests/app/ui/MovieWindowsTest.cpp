// The movie surface's pop-up menu as a window (texts from the table, states carried over, a
// screenshot in build/screenshots/surface-menu.png), and the second camera window's messages,
// focus and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/UiText.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/main/CMovieDialog.h"
#include "app/ui/main/CSurfaceMenu.h"

namespace quillar::ui {
namespace {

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
    ASSERT_EQ(actions.size(), qsizetype(items.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const SurfaceMenuItem& item = items[std::size_t(i)];
        EXPECT_EQ(actions[i]->isSeparator(), item.separator);
        if (item.separator) continue;
        EXPECT_EQ(actions[i]->text().toStdString(), UiTextInRow(0, item.text));
        EXPECT_EQ(actions[i]->data().toInt(), item.command);
        EXPECT_EQ(actions[i]->isEnabled(), item.enabled);
        EXPECT_EQ(actions[i]->isChecked(), item.checked);
    }
    menu->popup(owner.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    QTest::qWait(100);
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(menu->grab().save(dir + QStringLiteral("/surface-menu.png")));
    menu->close();
}

// Collects the messages its frame windows post.
class Owner : public QWidget {
public:
  std::vector<std::pair<int, qintptr>> messages;
  bool Has(int message) const {
    for (auto& m : messages)
      if (m.first == message) return true;
    return false;
  }

protected:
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
      EXPECT_EQ(m.second, reinterpret_cast<qintptr>(&frame));
    }
  EXPECT_EQ(frame.rememberedRect().size(), QSize(400, 260));

  owner.messages.clear();
  QTest::mouseClick(&frame, Qt::LeftButton, {}, QPoint(200, 150));
  QTest::qWait(50);
  ASSERT_TRUE(owner.Has(kMsgFrameReleased));
  for (auto& m : owner.messages)
    if (m.first == kMsgFrameReleased) {
      EXPECT_EQ(m.second, 2);
    }

  int closed = 0;
  QObject::connect(&frame, &CMovieDialog::closedByUser, [&] { ++closed; });
  EXPECT_TRUE(frame.close());  // what the window manager's close key does
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
