#pragma once
// Base of the program's windows that the user resizes by their edges. The window's size is the
// base size times two scale factors (never below 1.0, at most the monitor); the factors are
// stored under a section of the settings file and reapplied at the next start. A resize drag
// moves only an outline (CResizeFrameWindow); the window takes the new size when the drag ends
// (ApplyResize), at once or later as the owner decides (ResizeDragEnded).
//
// User-interface thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include "app/ui/geom/SkinGeometry.h"

namespace quillar::ui {

// Outline shown while a resize drag runs: a one-pixel frame of colour RGB(0x70, 0x5D, 0xA8), the
// rest see-through (the window is masked to its frame).
class CResizeFrameWindow : public QWidget {
  Q_OBJECT
public:
  CResizeFrameWindow();
  static QColor FrameColour() { return QColor(0x70, 0x5D, 0xA8); }

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
};

class CResizeDialog : public QDialog {
  Q_OBJECT
public:
  explicit CResizeDialog(QWidget* parent, Qt::WindowFlags flags);
  ~CResizeDialog() override;

  // Places the window and its children after the factors changed; the base does nothing.
  virtual void ApplyScale() {}
  // Remembers the section, reads SCALEX/SCALEY (a value counts only above 0) and sizes the
  // window to base × factors at its current top-left corner.
  virtual void LoadScale(const QString& section);
  // Writes both factors to the remembered section as "%f".
  void SaveScale();

  void SetBaseSize(skin::Size base) { base_ = base; }
  skin::Size baseSize() const { return base_; }
  double factorX() const { return factorX_; }
  double factorY() const { return factorY_; }
  void SetFactors(double x, double y);
  const QString& scaleSection() const { return section_; }

  // The outline exists only for the main window and the two movie windows.
  void CreateOutline();
  bool hasOutline() const { return outline_ != nullptr; }
  CResizeFrameWindow* outline() const { return outline_; }

  bool isMaximisedState() const { return maximised_; }
  bool isFullScreenState() const { return fullScreen_; }
  void SetMaximisedState(bool on) { maximised_ = on; }
  void SetFullScreenState(bool on) { fullScreen_ = on; }

  // Zone of a point in window coordinates.
  virtual int HitZoneAt(const QPoint& pos) const;
  int lastZone() const { return zone_; }
  int anchor() const { return anchor_; }
  bool resizeDragActive() const { return dragging_ && anchor_ != skin::kAnchorNone; }
  bool captionDragActive() const { return dragging_ && anchor_ == skin::kAnchorNone; }
  // The rectangle the last resize drag chose (clamped), and whether the last drag moved the
  // window by its caption.
  QRect candidateRect() const { return candidate_; }
  bool lastDragWasCaption() const { return lastDragCaption_; }

  // Computes the clamped rectangle for a cursor position, sets the factors, runs ApplyScale and
  // stores the factors.
  void ApplyResize(const QPoint& globalCursor);
  // Monitor (full rectangle) nearest the window.
  QRect MonitorRect() const;

protected:
  // Called on release of a resize drag; the base applies the result at once.
  virtual void ResizeDragEnded(const QPoint& globalCursor) { ApplyResize(globalCursor); }
  // Called when a caption drag ends.
  virtual void MoveEnded() {}

  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  skin::ResizeResult Candidate(const QPoint& globalCursor) const;

  double factorX_ = 1.0;
  double factorY_ = 1.0;
  skin::Size base_{1100, 700};
  QString section_;
  bool maximised_ = false;
  bool fullScreen_ = false;
  int zone_ = skin::kZoneNone;
  int anchor_ = skin::kAnchorNone;
  QPoint pressPoint_;
  bool dragging_ = false;
  bool lastDragCaption_ = false;
  QRect startRect_;
  QRect candidate_;
  QElapsedTimer lastOutlineUpdate_;
  CResizeFrameWindow* outline_ = nullptr;
};

}  // namespace quillar::ui
