#include "app/ui/main/CMovieDialog.h"

#include <QMouseEvent>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

CMovieDialog::CMovieDialog(QWidget* owner) : CSkinDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void CMovieDialog::SetContent(QWidget* content) {
  content_ = content;
  PlaceContent();
}

void CMovieDialog::PlaceContent() {
  if (content_) content_->setGeometry(0, S(20), width(), std::max(0, height() - S(20)));
}

void CMovieDialog::ApplyScale() {
  CSkinDialog::ApplyScale();
  PlaceContent();
}

void CMovieDialog::resizeEvent(QResizeEvent* e) {
  CSkinDialog::resizeEvent(e);
  PlaceContent();
}

void CMovieDialog::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on the caption band asks the owner to dock the windows again.
  if (HitZoneAt(e->position().toPoint()) == skin::kZoneCaption) PostSkinMessage(parentWidget(), kMsgWindowPositions);
  CSkinDialog::mouseDoubleClickEvent(e);
}

}  // namespace quillar::ui
