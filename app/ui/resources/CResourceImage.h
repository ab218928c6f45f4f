#pragma once
// The program's pictures, keyed by their resource numbers through one table: the skin strips of
// the buttons and check boxes, the slider parts, the panel pictures and icons, the product logos
// of both families, the graph backgrounds, the zoom cursor and the map pins. Every picture is an
// SVG drawn for this program (resources/make_images.py writes them); they are rasterised at the
// size a window asks for, so they stay sharp at every layout scale.
//
// User-interface thread only (QPixmap/QImage rendering of the SVGs is not shared).

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>
#include <map>
#include <span>
#include <utility>

#include "mp4/Family.h"

class QPainter;

namespace quillar::ui {

enum class PictureKind {
  kGlyphStrip,  // one glyph; the four frames (normal, highlighted, pressed, disabled) are built from it
  kStrip,       // a drawn strip of frames (check boxes)
  kBitmap,      // a picture of the skin
  kPng,         // an icon that keeps its own transparency
};

struct PictureEntry {
  int number;
  const char* file;      // picture under :/skin/ without ".svg"
  const char* kv21File;  // the KV21 family's own picture, or nullptr
  PictureKind kind;
  int width;             // size of the picture as the skin declares it (a strip: all frames)
  int height;
  bool dangerPlate;      // highlighted and pressed frames on red (the close button)
};

// Resource numbers of pictures that have no number of their own elsewhere.
constexpr int kPicProgramIcon = 171;
constexpr int kPicLogo = 164;         // product logo (of the current family) on black
constexpr int kPicLogoOffline = 324;  // the logo with the no-connection notice
constexpr int kPicZoomCursor = 191;

class CResourceImage {
public:
  static std::span<const PictureEntry> Table();
  static const PictureEntry* Find(int number);

  // Rasterises the picture at exactly `size`; null when the number has no picture. Only the
  // product logos (kPicLogo, kPicLogoOffline) differ by family; the others draw the same for both.
  static QImage Render(int number, QSize size, Family family = Family::KV21);
  // The picture's own size from the table; empty for an unknown number.
  static QSize OwnSize(int number);

  // A skin bitmap as the skinned controls load it: stretched to the scaled size of the loading
  // rule (strips of square frames keep square frames). For a glyph strip the four frames are
  // built here. Null for an unknown number, so the control draws nothing.
  static QImage SkinBitmap(int number, double scale);
  // The same for a strip whose frames are `frame` large (caption buttons of any shape).
  static QImage GlyphStrip(int number, QSize frame);

  // Loads every picture once at its own size times the layout scale; Release drops them.
  void Load(double layoutScale);
  // The family whose logos the drawing calls below use (KV21 until set).
  void SetFamily(Family family) { family_ = family; }
  void Release();
  bool loaded() const { return !cache_.empty(); }

  // Draws the picture at its own size times `scale` with its top-left corner at `dest`.
  void DrawPicture(QPainter& p, int number, QPoint dest, double scale);
  // Draws an icon at its own size times the layout scale, centred horizontally in the cell.
  void DrawCentredIcon(QPainter& p, int number, const QRect& cell);
  // Stretches the picture over the full width of `target` keeping its aspect ratio, centres it
  // vertically, fills the bands above and below black and frames the target in white.
  void DrawFittedPicture(QPainter& p, int number, const QRect& target);

  static QIcon ProgramIcon();
  static QCursor ZoomCursor(double layoutScale);

private:
  const QImage& Cached(int number, QSize size);
  double scale_ = 1.0;
  Family family_ = Family::KV21;
  std::map<std::pair<int, std::pair<int, int>>, QImage> cache_;
};

}  // namespace quillar::ui
