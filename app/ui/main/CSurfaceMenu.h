#pragma once
// The pop-up menu of a movie surface, built from BuildSurfaceMenu (app/SurfaceMenu.h) with the
// texts of one row of the UI text table. Each action carries its command number as data.
#include <QMenu>

#include <memory>

#include "app/SurfaceMenu.h"

namespace quillar::ui {

std::unique_ptr<QMenu> MakeSurfaceMenu(QWidget* owner, const SurfaceMenuState& state, int textRow);

// Shows the menu at a screen position and returns the chosen command (0 when none was chosen).
int ExecSurfaceMenu(QWidget* owner, const QPoint& globalPos, const SurfaceMenuState& state, int textRow);

}  // namespace quillar::ui
