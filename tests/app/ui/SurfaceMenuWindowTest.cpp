// The movie surface's pop-up menu as a window: texts from the table, states carried over, and a
// screenshot (build/screenshots/surface-menu.png) to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/UiText.h"
#include "app/ui/main/CSurfaceMenu.h"

namespace quillar::ui {
namespace {

// The same state feeds both MakeSurfaceMenu, which builds the widget, and BuildSurfaceMenu, which
// gives the plain item list; each action is then checked against the item at its own index.
TEST(SurfaceMenuWindow, ShowsTheItemsWithTheirStates) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    // The owner is shown and exposed first so that mapToGlobal below gives a real screen position
    // for the popup.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    SurfaceMenuState state;
    state.playState = 2;
    state.surfaceCamera = 0;
    state.surfaceModel = 3;
    state.flipped = true;
    auto menu = MakeSurfaceMenu(&owner, state, 0);
    const auto items = BuildSurfaceMenu(state);
    const QList<QAction*> actions = menu->actions();
    // The counts must match before the loop, since items is indexed by each action's position.
    ASSERT_EQ(actions.size(), qsizetype(items.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const SurfaceMenuItem& item = items[std::size_t(i)];
        EXPECT_EQ(actions[i]->isSeparator(), item.separator);
        // Separators carry no text, command or state, so only their flag is compared.
        if (item.separator) continue;
        EXPECT_EQ(actions[i]->text().toStdString(), UiTextInRow(0, item.text));
        EXPECT_EQ(actions[i]->data().toInt(), item.command);
        EXPECT_EQ(actions[i]->isEnabled(), item.enabled);
        EXPECT_EQ(actions[i]->isChecked(), item.checked);
    }
    menu->popup(owner.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    // The short wait lets the popup paint before it is grabbed.
    QTest::qWait(100);
    const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(menu->grab().save(dir + QStringLiteral("/surface-menu.png")));
    menu->close();
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before any test runs.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
