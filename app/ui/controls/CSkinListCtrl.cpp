#include "app/ui/controls/CSkinListCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/SkinMessages.h"

namespace quillar::ui {

CSkinListCtrl::CSkinListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setMouseTracking(true);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
    // Rows removed or refilled drop their highlight with them.
    if (highlighted_ && indexOfTopLevelItem(highlighted_) < 0) highlighted_ = nullptr;
  });
}

int CSkinListCtrl::StateImage(const QTreeWidgetItem* item) {
  return item ? item->data(0, kStateRole).toInt() : 0;
}

void CSkinListCtrl::SetStateImage(QTreeWidgetItem* item, int state) {
  if (item) item->setData(0, kStateRole, state);
}

void CSkinListCtrl::ClearHighlight() {
  if (highlighted_ && indexOfTopLevelItem(highlighted_) >= 0 && StateImage(highlighted_) == 2) {
    SetStateImage(highlighted_, 1);
  }
  highlighted_ = nullptr;
  viewport()->update();
}

void CSkinListCtrl::TrackHover(const QPoint& pos) {
  QTreeWidgetItem* under = itemAt(pos);
  if (under == highlighted_) return;
  ClearHighlight();
  if (under && StateImage(under) == 1) {
    SetStateImage(under, 2);
    highlighted_ = under;
  }
  viewport()->update();
}

void CSkinListCtrl::mouseMoveEvent(QMouseEvent* e) {
  TrackHover(e->position().toPoint());
  QTreeWidget::mouseMoveEvent(e);
}

void CSkinListCtrl::leaveEvent(QEvent* e) {
  ClearHighlight();
  QTreeWidget::leaveEvent(e);
}

void CSkinListCtrl::mouseReleaseEvent(QMouseEvent* e) {
  QTreeWidget::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  clicked_ = itemAt(e->position().toPoint());
  ClearHighlight();
  PostSkinMessage(parentWidget(), kMsgListClick, 0, clicked_ ? indexOfTopLevelItem(clicked_) : -1);
}

void CSkinListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(kStateRole).toInt() == 2) painter->fillRect(option.rect, QColor(0x3a, 0x41, 0x52));
  QTreeWidget::drawRow(painter, option, index);
}

}  // namespace quillar::ui
