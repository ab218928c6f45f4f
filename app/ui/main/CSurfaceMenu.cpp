/*
 * Turns BuildSurfaceMenu items into a QMenu with texts from the given row and stores each command
 * as action data. ExecSurfaceMenu runs the menu modally and returns the chosen command.
 */
#include "app/ui/main/CSurfaceMenu.h"

#include "text/UiText.h"

namespace quillar::ui {

std::unique_ptr<QMenu> MakeSurfaceMenu(QWidget* owner, const SurfaceMenuState& state, int textRow) {
    auto menu = std::make_unique<QMenu>(owner);
    for (const SurfaceMenuItem& item : BuildSurfaceMenu(state)) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(UiTextInRow(textRow, item.text)));
        a->setData(item.command);
        a->setEnabled(item.enabled);
        a->setCheckable(item.checkable);
        a->setChecked(item.checked);
    }
    return menu;
}

int ExecSurfaceMenu(QWidget* owner, const QPoint& globalPos, const SurfaceMenuState& state, int textRow) {
    std::unique_ptr<QMenu> menu = MakeSurfaceMenu(owner, state, textRow);
    QAction* chosen = menu->exec(globalPos);
    // Dismissing the menu, for example by closing it, returns 0.
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace quillar::ui
