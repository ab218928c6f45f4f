#pragma once
// Frame window beside the main window: the second camera window and the map window frame. It
// has the skinned caption strip, can be resized by its edges (with the outline) and keeps its
// scale factors under its own settings section. The content below the caption strip is one
// child that fills it (a movie surface, or the logo overlay of the map frame).

#include "app/ui/controls/CSkinDialog.h"

namespace quillar::ui {

class CMovieDialog : public CSkinDialog {
  Q_OBJECT
public:
  explicit CMovieDialog(QWidget* owner);

  void SetContent(QWidget* content);
  QWidget* content() const { return content_; }
  void ApplyScale() override;

protected:
  void resizeEvent(QResizeEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void reject() override {}

private:
  void PlaceContent();
  QWidget* content_ = nullptr;
};

}  // namespace quillar::ui
