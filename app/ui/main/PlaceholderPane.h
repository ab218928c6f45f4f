#pragma once
// Stand-in for a child window that a later part of the viewer fills in (movie surface,
// information panel, control panel, acceleration graph, file manager): it takes its place and
// size in the layout and paints the background that window will have.

#include <QWidget>

namespace quillar::ui {

class CResourceImage;

class PlaceholderPane : public QWidget {
  Q_OBJECT
public:
  enum class Kind { kMovieSurface, kInfoPanel, kControlPanel, kGraph, kFileManager, kLogo };

  PlaceholderPane(Kind kind, CResourceImage* images, QWidget* parent);
  Kind kind() const { return kind_; }
  // The logo overlay switches between the logo alone and the no-connection notice.
  void SetLogoPicture(int number);

signals:
  void doubleClicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

private:
  Kind kind_;
  CResourceImage* images_;
  int logoPicture_;
};

}  // namespace quillar::ui
