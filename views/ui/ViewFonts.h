#pragma once
// Fonts of the graph and the panel: the UI face at a point size times the font scale, sized in
// pixels as a 96-DPI display shows them, so that the windows look the same on every screen.
// User-interface thread only.

#include <QFont>
#include <cmath>

#include "app/ui/controls/SkinContext.h"

namespace quillar::views::ui {

inline QFont ViewFont(int points, double fontScale) {
    QFont f;
    f.setFamilies(quillar::ui::SharedFontFamilies());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * fontScale * 96.0 / 72.0))));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

}  // namespace quillar::views::ui
