/*
 * Keeps one process-wide scale and font state that the skinned controls read. SetDisplayScale
 * stores the layout scale, font scale and vertical DPI, skipping non-positive values, then
 * rebuilds the shared fonts. If no scale was set yet, SharedFont builds them at the defaults on
 * first use. S converts design pixels to scaled pixels through skin::Sc. Viewer values (family and
 * UI text row) live as dynamic properties on a holder object; Text and TextForFamily find them by
 * walking up the parent chain, so every child of a holder gets its texts from that row.
 */
#include "app/ui/controls/SkinContext.h"

#include <QFontDatabase>
#include <QObject>
#include <QVariant>
#include <array>
#include <cmath>

#include "app/DisplayScale.h"
#include "app/ui/geom/SkinGeometry.h"
#include "text/UiText.h"

namespace quillar::ui {
namespace {

struct Context {
  double layoutScale = 1.0;
  double fontScale = 1.0;
  // Defaults of scale 1 and 96 DPI apply until SetDisplayScale supplies real values.
  int dpiY = 96;
  bool fontsMade = false;
  std::array<QFont, kSharedFontPoints.size()> fonts;
};

Context& Ctx() {
  // Function-local static, created on the first call and shared by all callers.
  static Context c;
  return c;
}

QString JapaneseFallback() {
  // Computed once per process by the immediately invoked lambda; later calls return the cached
  // name.
  static const QString family = [] {
    const QStringList all = QFontDatabase::families(QFontDatabase::Japanese);
    // Prefer a sans-serif face meant for Japanese; any face that covers it otherwise.
    for (const char* want : {"Noto Sans CJK JP", "IPAexGothic", "IPAGothic", "TakaoGothic",
                             "VL Gothic", "Noto Sans JP"}) {
      if (all.contains(QString::fromUtf8(want))) return QString::fromUtf8(want);
    }
    // Failing the preferred names, the first family whose name contains Sans or Gothic, in any
    // case, is taken.
    for (const QString& f : all) {
      if (f.contains(QLatin1String("Sans"), Qt::CaseInsensitive) ||
          f.contains(QLatin1String("Gothic"), Qt::CaseInsensitive)) {
        return f;
      }
    }
    // An empty result means no Japanese-capable family was found, and SharedFontFamilies then adds
    // nothing.
    return all.isEmpty() ? QString() : all.front();
  }();
  return family;
}

void MakeFonts() {
  Context& c = Ctx();
  for (size_t i = 0; i < kSharedFontPoints.size(); ++i) {
    QFont f;
    f.setFamilies(SharedFontFamilies());
    const int h = SharedFontHeight(kSharedFontPoints[i], static_cast<float>(c.fontScale), c.dpiY);
    // The height helper's sign is dropped and at least 1 pixel is kept, so a height of -13 gives
    // 13 and 0 gives 1.
    f.setPixelSize(std::max(1, std::abs(h)));
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::PreferAntialias);
    c.fonts[i] = f;
  }
  c.fontsMade = true;
}

}  // namespace

double LayoutScale() { return Ctx().layoutScale; }
double FontScale() { return Ctx().fontScale; }

void SetDisplayScale(double layoutScale, double fontScale, int dpiY) {
  Context& c = Ctx();
  // A zero or negative argument keeps the current value, so a caller can change one setting by
  // passing 0 for the others; the fonts are rebuilt either way.
  if (layoutScale > 0) c.layoutScale = layoutScale;
  if (fontScale > 0) c.fontScale = fontScale;
  if (dpiY > 0) c.dpiY = dpiY;
  MakeFonts();
}

int S(double v) { return skin::Sc(v, Ctx().layoutScale); }

QStringList SharedFontFamilies() {
  // Text 115 names the same face in every row.
  QStringList families{QString::fromStdString(UiTextInRow(0, uitext::kUiFontFace))};
  const QString fallback = JapaneseFallback();
  // The fallback goes after the face from the text table, so Qt uses it only for characters the
  // first face lacks.
  if (!fallback.isEmpty() && !families.contains(fallback)) families << fallback;
  return families;
}

const QFont& SharedFont(int points) {
  Context& c = Ctx();
  if (!c.fontsMade) MakeFonts();
  for (size_t i = 0; i < kSharedFontPoints.size(); ++i) {
    if (kSharedFontPoints[i] == points) return c.fonts[i];
  }
  // A point size not in kSharedFontPoints gets the font at index 1 instead of failing.
  return c.fonts[1];
}

namespace {
constexpr const char* kFamilyProperty = "quillarFamily";
constexpr const char* kUiRowProperty = "quillarUiRow";
}  // namespace

void SetViewerValues(QObject* holder, const ViewerValues& values) {
  // The family is stored as the number 20 or 21; ViewerValuesOf maps it back.
  holder->setProperty(kFamilyProperty, values.family == Family::KV20 ? 20 : 21);
  holder->setProperty(kUiRowProperty, values.uiRow);
}

ViewerValues ViewerValuesOf(const QObject* object) {
  for (const QObject* o = object; o; o = o->parent()) {
    const QVariant family = o->property(kFamilyProperty);
    // Objects without the property are skipped, so the nearest ancestor that was given values
    // wins.
    if (!family.isValid()) continue;
    return {family.toInt() == 20 ? Family::KV20 : Family::KV21, o->property(kUiRowProperty).toInt()};
  }
  // With no holder anywhere in the chain, a default-constructed ViewerValues is returned.
  return {};
}

QString Text(const QObject* object, int number) {
  return QString::fromStdString(UiTextInRow(ViewerValuesOf(object).uiRow, number));
}

QString TextForFamily(const QObject* object, int kv20Number) {
  const ViewerValues v = ViewerValuesOf(object);
  // For KV21 the KV20 number is first mapped to its twin, so callers always pass KV20 numbers.
  return QString::fromStdString(
      UiTextInRow(v.uiRow, v.family == Family::KV21 ? TwinOfKV20Text(kv20Number) : kv20Number));
}

}  // namespace quillar::ui
