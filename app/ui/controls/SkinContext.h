#pragma once
// Process-wide skin state of the windows: the layout scale and font scale settled at start-up
// and the seven shared fonts. User-interface thread only.

#include <QFont>
#include <QString>
#include <QStringList>

namespace quillar::ui {

double LayoutScale();
double FontScale();
// Sets both scales (start-up, or a change of work area or monitor) and remakes the fonts.
void SetDisplayScale(double layoutScale, double fontScale, int dpiY);

// trunc(v × layout scale).
int S(double v);

// One of the shared fonts by point size (9, 10, 12, 13, 15, 17 or 22); any other size gives the
// 10-point font. Before SetDisplayScale the fonts use scale 1 at 96 DPI.
const QFont& SharedFont(int points);

// The family list of the shared fonts: the face of UI text 115 first, then an installed face
// that covers Japanese, so that fontconfig never falls back to one without the glyphs.
QStringList SharedFontFamilies();

// UI text as a QString.
QString Text(int number);
QString TextForFamily(int kv20Number);

}  // namespace quillar::ui
