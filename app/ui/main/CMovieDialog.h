#pragma once
// Frame window beside the main window: the second camera window and the map window frame. It
// has the skinned caption strip, can be resized by its edges (with the outline) and keeps its
// scale factors under its own settings section. The content below the caption strip is one
// child that fills it (a movie surface, or the logo overlay of the map frame).
//
// It tells its owner what happens to it (kMsgFramePainted after painting, kMsgFrameSized after a
// size change while visible, kMsgFrameReleased with lParam 2 after a left-button release,
// kMsgWindowPositions after a double click on the caption band). A drag by the caption band is
// reported (movedByCaption) before the release's kMsgFrameReleased is posted. It is shown without
// taking the keyboard focus from the main window, and the window manager may close it: that hides
// it and emits closedByUser(), which the owner handles as the camera being hidden.

#include "app/ui/controls/CSkinDialog.h"

namespace quillar::ui {

class CMovieDialog : public CSkinDialog {
  Q_OBJECT
public:
  explicit CMovieDialog(QWidget* owner);

  void SetContent(QWidget* content);
  // The rectangle last remembered (window coordinates on the screen).
  QRect rememberedRect() const { return remembered_; }
  QWidget* content() const { return content_; }
  void ApplyScale() override;

signals:
  void closedByUser();
  // A drag by the caption band (or a click on it) ended.
  void movedByCaption();

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void reject() override {}
  void MoveEnded() override;

private:
  void PlaceContent();
  void Remember();
  QWidget* content_ = nullptr;
  QRect remembered_;
};

}  // namespace quillar::ui
