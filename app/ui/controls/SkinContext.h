#pragma once
// Process-wide skin state of the windows: the layout scale and font scale settled at start-up
// and the seven shared fonts. User-interface thread only.

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include "mp4/Family.h"
#include "text/UiTextId.h"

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

// The values the viewer's windows show by: the product family of the source and the row of the
// UI texts. The main window holds them and sets them on itself; a window below it (a child, or
// a dialog it owns) finds them on its nearest owner that has them. Without one, the values the
// viewer starts with (KV21, Japanese).
struct ViewerValues {
  Family family = Family::KV21;
  int uiRow = 0;
};
void SetViewerValues(QObject* holder, const ViewerValues& values);
ViewerValues ViewerValuesOf(const QObject* object);
inline bool IsKV20(const QObject* object) { return ViewerValuesOf(object).family == Family::KV20; }

// UI text as a QString, in the row `object` shows by.
QString Text(const QObject* object, int number);
// The same for a text that has a KV21 twin: the twin when `object` shows the KV21 family.
QString TextForFamily(const QObject* object, int kv20Number);

}  // namespace quillar::ui
