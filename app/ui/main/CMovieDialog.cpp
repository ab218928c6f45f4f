#include "app/ui/main/CMovieDialog.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

CMovieDialog::CMovieDialog(QWidget* owner) : CSkinDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Showing it never moves the keyboard focus away from the main window.
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void CMovieDialog::Remember() {
  if (!isMinimized()) remembered_ = geometry();
}

void CMovieDialog::paintEvent(QPaintEvent* e) {
  CSkinDialog::paintEvent(e);
  PostSkinMessage(parentWidget(), kMsgFramePainted, 0, reinterpret_cast<qintptr>(this));
}

void CMovieDialog::mouseReleaseEvent(QMouseEvent* e) {
  CSkinDialog::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  if (isVisible()) Remember();
  PostSkinMessage(parentWidget(), kMsgFrameReleased, 0, 2);
}

void CMovieDialog::MoveEnded() {
  CSkinDialog::MoveEnded();
  emit movedByCaption();
}

void CMovieDialog::closeEvent(QCloseEvent* e) {
  // Closed by the window manager (its close key or button): hidden, not destroyed.
  e->accept();
  emit closedByUser();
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
  update();
  if (isVisible()) {
    Remember();
    PostSkinMessage(parentWidget(), kMsgFrameSized, 0, reinterpret_cast<qintptr>(this));
  }
}

void CMovieDialog::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on the caption band asks the owner to dock the windows again.
  if (HitZoneAt(e->position().toPoint()) == skin::kZoneCaption) PostSkinMessage(parentWidget(), kMsgWindowPositions);
  CSkinDialog::mouseDoubleClickEvent(e);
}

}  // namespace quillar::ui
