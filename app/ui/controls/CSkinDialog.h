#pragma once
// Base of the program's own dialogs: no system caption or edges, a grey caption strip with the
// small icon and the title, a close button cut from bitmap 352, and a caption band (8 to 28 below
// the top edge) that moves the window.

#include <QPointer>

#include "app/ui/controls/CResizeDialog.h"
#include "app/ui/controls/CSkinButton.h"

namespace quillar::ui {


class CSkinDialog : public CResizeDialog {
  Q_OBJECT
public:
  explicit CSkinDialog(QWidget* parent, Qt::WindowFlags extra = {});

  // Moves the window to the rectangle of the last resize drag, unless that drag moved the
  // window by its caption.
  void ApplyScale() override;
  int HitZoneAt(const QPoint& pos) const override;

  // Creates the caption close button; its click sends `commandId` to OnCommand.
  void AddCloseButton(int commandId);
  void PlaceCloseButton();
  CSkinButton* closeButton() const { return closeButton_; }

  // Command from one of the dialog's skinned buttons; the base closes the dialog for the close
  // button's command.
  virtual void OnCommand(int commandId);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Paints the caption strip: grey top band, icon, title.
  void PaintCaption(QPainter& p);

private:
  QPointer<CSkinButton> closeButton_;
  int closeCommand_ = 0;
};

}  // namespace quillar::ui
