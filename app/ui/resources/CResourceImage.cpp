/*
 * Turns resource numbers into rasterised SVG pictures from the Qt resource tree, keyed by one
 * static table of numbers, files, kinds and declared sizes. Static calls (Render, GlyphStrip,
 * SkinBitmap) build a fresh image each time, while the instance keeps a cache keyed by number,
 * family and pixel size that Load fills ahead of time and the Draw calls read through Cached.
 * Glyph strips are not drawn as strips: one square glyph is rendered and composited four times
 * onto plates and inks chosen here. The instance's family and scale must be set (SetFamily, Load)
 * before drawing, since both feed the cache key and the drawn size.
 */
#include "app/ui/resources/CResourceImage.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <array>

#include "app/ui/geom/SkinGeometry.h"

namespace quillar::ui {
namespace {

using K = PictureKind;

// One row per picture. Toolbar, caption and control-panel buttons are strips of four frames
// built from one glyph; their declared size is the whole strip.
constexpr std::array kTable = {
    // Toolbar.
    PictureEntry{154, "tb_start", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{144, "tb_prev", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{148, "tb_play", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{147, "tb_pause", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{142, "tb_slow", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{139, "tb_fast", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{145, "tb_next", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{153, "tb_still", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{150, "tb_join", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{368, "tb_convert", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{379, "tb_save", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{200, "tb_zoom", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{359, "tb_model", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{357, "tb_flip", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{372, "tb_mirror", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{358, "tb_map", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{146, "tb_browse", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{138, "tb_delete", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{151, "tb_settings", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{137, "tb_csv", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{367, "tb_switch", nullptr, K::kGlyphStrip, 128, 32, false},
    // Caption buttons of the main window and the close button of the skinned dialogs.
    PictureEntry{155, "cap_close", nullptr, K::kGlyphStrip, 184, 18, true},
    PictureEntry{157, "cap_max", nullptr, K::kGlyphStrip, 104, 18, false},
    PictureEntry{158, "cap_restore", nullptr, K::kGlyphStrip, 104, 18, false},
    PictureEntry{156, "cap_min", nullptr, K::kGlyphStrip, 104, 18, false},
    PictureEntry{352, "dlg_close", nullptr, K::kGlyphStrip, 48, 12, true},
    // Control panel.
    PictureEntry{360, "pad_up", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{361, "pad_down", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{362, "pad_left", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{363, "pad_right", nullptr, K::kGlyphStrip, 128, 32, false},
    PictureEntry{364, "pad_centre", nullptr, K::kGlyphStrip, 128, 32, false},
    // Check marks: panel check buttons, filter and option check boxes, choice buttons.
    PictureEntry{365, "check", nullptr, K::kStrip, 48, 12, false},
    PictureEntry{217, "check", nullptr, K::kStrip, 48, 12, false},
    PictureEntry{327, "radio", nullptr, K::kStrip, 48, 12, false},
    // Sliders: played part, remaining part, thumb, pressed thumb.
    PictureEntry{174, "movie_played", nullptr, K::kBitmap, 16, 10, false},
    PictureEntry{159, "movie_rest", nullptr, K::kBitmap, 16, 10, false},
    PictureEntry{160, "movie_thumb", nullptr, K::kBitmap, 10, 10, false},
    PictureEntry{161, "movie_thumb_down", nullptr, K::kBitmap, 10, 10, false},
    PictureEntry{167, "volume_played", nullptr, K::kBitmap, 16, 10, false},
    PictureEntry{168, "volume_rest", nullptr, K::kBitmap, 16, 10, false},
    PictureEntry{169, "volume_thumb", nullptr, K::kBitmap, 10, 10, false},
    PictureEntry{170, "volume_thumb_down", nullptr, K::kBitmap, 10, 10, false},
    // Information panel.
    PictureEntry{201, "panel_bg", nullptr, K::kBitmap, 720, 77, false},
    PictureEntry{206, "dash_date", nullptr, K::kBitmap, 180, 14, false},
    PictureEntry{209, "dash_x", nullptr, K::kBitmap, 50, 14, false},
    PictureEntry{210, "dash_y", nullptr, K::kBitmap, 50, 14, false},
    PictureEntry{208, "dash_z", nullptr, K::kBitmap, 50, 14, false},
    PictureEntry{211, "dash_speed", nullptr, K::kBitmap, 36, 14, false},
    PictureEntry{391, "dash_volt", nullptr, K::kBitmap, 34, 16, false},
    PictureEntry{196, "label_hd", nullptr, K::kBitmap, 56, 16, false},
    PictureEntry{192, "label_fhd", nullptr, K::kBitmap, 56, 16, false},
    PictureEntry{331, "mic_on", nullptr, K::kPng, 24, 24, false},
    PictureEntry{332, "mic", nullptr, K::kPng, 24, 24, false},
    PictureEntry{333, "mic_off", nullptr, K::kPng, 24, 24, false},
    PictureEntry{348, "gps", nullptr, K::kPng, 24, 24, false},
    // Product logos on black, alone and with the no-connection notice.
    PictureEntry{164, "logo_kv20", "logo_kv21", K::kBitmap, 320, 180, false},
    PictureEntry{324, "logo_kv20_warn", "logo_kv21_warn", K::kBitmap, 320, 180, false},
    // Acceleration graph.
    PictureEntry{385, "graph_kv20", nullptr, K::kBitmap, 656, 70, false},
    PictureEntry{162, "graph_kv21", nullptr, K::kBitmap, 640, 120, false},
    PictureEntry{176, "star", nullptr, K::kBitmap, 11, 11, false},
    // Zoom cursor of the movie surfaces.
    PictureEntry{191, "zoom_cursor", nullptr, K::kPng, 32, 32, false},
    // Map pins by event kind, and their shadow.
    PictureEntry{183, "pin_g", nullptr, K::kPng, 24, 34, false},
    PictureEntry{185, "pin_m", nullptr, K::kPng, 24, 34, false},
    PictureEntry{182, "pin_e", nullptr, K::kPng, 24, 34, false},
    PictureEntry{216, "pin_p", nullptr, K::kPng, 24, 34, false},
    PictureEntry{221, "pin_hash", nullptr, K::kPng, 24, 34, false},
    PictureEntry{329, "pin_o", nullptr, K::kPng, 24, 34, false},
    PictureEntry{330, "pin_r", nullptr, K::kPng, 24, 34, false},
    PictureEntry{184, "pin_star", nullptr, K::kPng, 24, 34, false},
    PictureEntry{180, "pin_up", nullptr, K::kPng, 24, 34, false},
    PictureEntry{181, "pin_down", nullptr, K::kPng, 24, 34, false},
    PictureEntry{186, "pin_shadow", nullptr, K::kPng, 49, 32, false},
    // Folder-tree trigger icons: folder symbol and the letters laid over it, per family.
    PictureEntry{386, "tree_base_kv20", nullptr, K::kPng, 20, 26, false},
    PictureEntry{388, "tree_m_kv20", nullptr, K::kPng, 20, 26, false},
    PictureEntry{387, "tree_g_kv20", nullptr, K::kPng, 20, 26, false},
    PictureEntry{390, "tree_p_kv20", nullptr, K::kPng, 20, 26, false},
    PictureEntry{389, "tree_s_kv20", nullptr, K::kPng, 20, 26, false},
    PictureEntry{319, "tree_base_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{316, "tree_m_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{315, "tree_g_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{318, "tree_p_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{317, "tree_s_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{346, "tree_o_kv21", nullptr, K::kPng, 24, 26, false},
    PictureEntry{347, "tree_r_kv21", nullptr, K::kPng, 24, 26, false},
    // Program icon.
    PictureEntry{171, "app_icon", nullptr, K::kPng, 64, 64, false},
    PictureEntry{128, "app_icon", nullptr, K::kPng, 64, 64, false},
};

// Resource path for an entry; the family's own file is used only when the entry names one, e.g.
// 164 for KV21 gives ":/skin/logo_kv21.svg", and every other entry ignores the family.
QString PathOf(const PictureEntry& e, Family family) {
  const char* file = (e.kv21File && family == Family::KV21) ? e.kv21File : e.file;
  return QStringLiteral(":/skin/%1.svg").arg(QString::fromLatin1(file));
}

// Returns a null image for an empty size or a file the renderer cannot load, so callers can test
// isNull instead of handling errors.
QImage RenderSvg(const QString& path, QSize size) {
  if (size.isEmpty()) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // Premultiplied ARGB filled transparent keeps every area the SVG leaves unpainted see-through
  // when the image is later drawn over a skin.
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(0, 0, size.width(), size.height()));
  return img;
}

// SourceIn keeps the glyph's alpha and replaces its colour, so the result is a single-colour
// silhouette of the glyph in `colour`.
QImage Tinted(const QImage& glyph, const QColor& colour) {
  QImage out = glyph;
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), colour);
  return out;
}

}  // namespace
}  // namespace quillar::ui

// The pictures live in a static library, so their resource must be registered by hand once.
static void InitSkinResources() { Q_INIT_RESOURCE(images); }

namespace quillar::ui {
namespace {
// The function-local static runs the registration exactly once, on the first Render or GlyphStrip;
// Find, OwnSize and the cache lookups don't need the resource tree and skip it.
void EnsureResources() {
  static const bool once = [] {
    InitSkinResources();
    return true;
  }();
  (void)once;
}
}  // namespace

std::span<const PictureEntry> CResourceImage::Table() { return kTable; }

// Linear scan that returns the first entry with the number; two numbers may share one file (365
// and 217 both use "check"), but each number has its own row.
const PictureEntry* CResourceImage::Find(int number) {
  for (const auto& e : kTable) {
    if (e.number == number) return &e;
  }
  return nullptr;
}

QSize CResourceImage::OwnSize(int number) {
  const PictureEntry* e = Find(number);
  return e ? QSize(e->width, e->height) : QSize();
}

// The family picks only the file; the size is taken as given, so the caller decides the scale and
// aspect.
QImage CResourceImage::Render(int number, QSize size, Family family) {
  EnsureResources();
  const PictureEntry* e = Find(number);
  if (!e) return {};
  return RenderSvg(PathOf(*e, family), size);
}

// The strip is four frames of `frame` side by side: normal, highlighted, pressed, disabled.
// Entries that are not glyph strips are simply rendered stretched to the full strip width.
QImage CResourceImage::GlyphStrip(int number, QSize frame) {
  EnsureResources();
  const PictureEntry* e = Find(number);
  if (!e || frame.isEmpty()) return {};
  if (e->kind != PictureKind::kGlyphStrip) return Render(number, QSize(frame.width() * 4, frame.height()));
  // The glyph is square with the frame's shorter side; for a 46x18 caption frame the side is 18
  // and it sits at x offset (46-18)/2 = 14 in each cell.
  const int side = std::min(frame.width(), frame.height());
  const QImage glyph = RenderSvg(PathOf(*e, Family::KV20), QSize(side, side));
  if (glyph.isNull()) return {};
  QImage strip(frame.width() * 4, frame.height(), QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  // Only the highlighted and pressed frames get a plate; the close buttons (dangerPlate) use red
  // plates, the rest blue-grey.
  const QColor plates[4] = {Qt::transparent,
                            e->dangerPlate ? QColor(0xc4, 0x2b, 0x1c) : QColor(0x3a, 0x41, 0x52),
                            e->dangerPlate ? QColor(0x9b, 0x23, 0x16) : QColor(0x5d, 0x70, 0xa8),
                            Qt::transparent};
  // Normal ink is light grey, white on the two plates, and dark grey marks the disabled frame.
  const QColor inks[4] = {QColor(0xd4, 0xd6, 0xdc), Qt::white, Qt::white, QColor(0x50, 0x54, 0x5e)};
  // Frames under 24 pixels high get square plates; a 32-high frame gets a corner radius of 32 *
  // 0.18 = 5.76.
  const double radius = frame.height() >= 24 ? frame.height() * 0.18 : 0.0;
  for (int i = 0; i < 4; ++i) {
    const QRect cell(i * frame.width(), 0, frame.width(), frame.height());
    // Transparent plates (frames 0 and 3) are skipped, so those frames show only the glyph.
    if (plates[i].alpha() > 0) {
      QPainterPath path;
      // The half-pixel inset keeps the antialiased edge of the plate inside its own cell.
      path.addRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
      p.fillPath(path, plates[i]);
    }
    p.drawImage(cell.x() + (frame.width() - side) / 2, (frame.height() - side) / 2, Tinted(glyph, inks[i]));
  }
  return strip;
}

// Returns null when the scaled size comes out empty, so a control given this picture draws nothing
// rather than a zero-sized image.
QImage CResourceImage::SkinBitmap(int number, double scale) {
  const PictureEntry* e = Find(number);
  if (!e) return {};
  const skin::Size sz = skin::ScaledBitmapSize(e->width, e->height, scale);
  if (sz.w <= 0 || sz.h <= 0) return {};
  // The scaled width covers all four frames, so a 128x32 strip whose scaled width is 256 builds
  // 64-wide frames.
  if (e->kind == PictureKind::kGlyphStrip) {
    // Four frames side by side across the scaled width.
    return GlyphStrip(number, QSize(sz.w / 4, sz.h));
  }
  return Render(number, QSize(sz.w, sz.h));
}

// A scale that is zero, negative or NaN falls back to 1.0. Only kBitmap and kPng pictures are
// pre-rendered; strips are built on request by the static calls. The family set at this time is
// part of each cache key, so SetFamily belongs before Load.
void CResourceImage::Load(double layoutScale) {
  scale_ = layoutScale > 0 ? layoutScale : 1.0;
  for (const auto& e : kTable) {
    if (e.kind == PictureKind::kBitmap || e.kind == PictureKind::kPng) {
      Cached(e.number, QSize(skin::Sc(e.width, scale_), skin::Sc(e.height, scale_)));
    }
  }
}

// Clearing the cache invalidates every reference Cached has handed out, and loaded() reports false
// until the next Load.
void CResourceImage::Release() { cache_.clear(); }

// The key adds 100000 to the number for KV21, so the same picture at the same size is cached once
// per family: 164 at 320x180 under KV21 is keyed (100164, (320, 180)).
const QImage& CResourceImage::Cached(int number, QSize size) {
  const auto key = std::make_pair(number + (family_ == Family::KV21 ? 100000 : 0),
                                  std::make_pair(size.width(), size.height()));
  auto it = cache_.find(key);
  // A failed render is stored too (as a null image), so a missing picture is not re-rendered on
  // each draw; std::map insertion leaves earlier references valid.
  if (it == cache_.end()) it = cache_.emplace(key, Render(number, size, family_)).first;
  return it->second;
}

// Uses the caller's scale rather than the one from Load, so a size not pre-rendered by Load is
// rendered on first use and cached from then on.
void CResourceImage::DrawPicture(QPainter& p, int number, QPoint dest, double scale) {
  const QSize own = OwnSize(number);
  if (own.isEmpty()) return;
  const QSize size(skin::Sc(own.width(), scale), skin::Sc(own.height(), scale));
  const QImage& img = Cached(number, size);
  if (!img.isNull()) p.drawImage(dest, img);
}

// Centred only horizontally: the icon's top edge is the cell's top, and an icon wider than the
// cell starts left of it.
void CResourceImage::DrawCentredIcon(QPainter& p, int number, const QRect& cell) {
  const QSize own = OwnSize(number);
  if (own.isEmpty()) return;
  const QSize size(skin::Sc(own.width(), scale_), skin::Sc(own.height(), scale_));
  const int x = cell.x() + (cell.width() - size.width()) / 2;
  const QImage& img = Cached(number, size);
  if (!img.isNull()) p.drawImage(QPoint(x, cell.y()), img);
}

void CResourceImage::DrawFittedPicture(QPainter& p, int number, const QRect& target) {
  const QSize own = OwnSize(number);
  if (own.isEmpty() || target.isEmpty()) return;
  // Height follows the target width at the picture's aspect: a 320x180 logo in a 640x400 target is
  // 360 high and placed 20 pixels below the target's top.
  const int h = static_cast<int>(static_cast<double>(target.width()) * own.height() / own.width());
  const int y = target.y() + (target.height() - h) / 2;
  // The whole target is filled black before the picture is drawn, which is what leaves the bands
  // above and below black.
  p.fillRect(target, Qt::black);
  // The height is held at least 1 so a very wide, flat target still yields a renderable size.
  const QImage& img = Cached(number, QSize(target.width(), std::max(1, h)));
  if (!img.isNull()) p.drawImage(QPoint(target.x(), y), img);
  p.setPen(Qt::white);
  p.setBrush(Qt::NoBrush);
  // Shrinking the rectangle by one pixel keeps the one-pixel white frame inside the target.
  p.drawRect(target.adjusted(0, 0, -1, -1));
}

// Renders the same picture at six square sizes so the platform can choose the nearest size for
// each place the icon appears.
QIcon CResourceImage::ProgramIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) {
    icon.addPixmap(QPixmap::fromImage(Render(kPicProgramIcon, QSize(side, side))));
  }
  return icon;
}

QCursor CResourceImage::ZoomCursor(double layoutScale) {
  // The cursor is at least 16 pixels square however small the layout scale.
  const int side = std::max(16, skin::Sc(32, layoutScale));
  const QImage img = Render(kPicZoomCursor, QSize(side, side));
  // The hotspot sits at 13/32 of the side on both axes, so for a 32-pixel cursor it is at (13,
  // 13).
  return QCursor(QPixmap::fromImage(img), side * 13 / 32, side * 13 / 32);
}

}  // namespace quillar::ui
