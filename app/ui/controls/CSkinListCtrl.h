#pragma once
// Report list whose rows light up under the mouse. Each row keeps a state image number: 1 for a
// row that can be highlighted, 2 while it is the highlighted row (drawn lit), 0 for neither. A
// click records the row under the cursor, clears the highlight and posts kMsgListClick to the
// parent.

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace quillar::ui {

class CSkinListCtrl : public QTreeWidget {
  Q_OBJECT
public:
  static constexpr int kStateRole = Qt::UserRole + 100;

  explicit CSkinListCtrl(QWidget* parent);

  static int StateImage(const QTreeWidgetItem* item);
  static void SetStateImage(QTreeWidgetItem* item, int state);
  QTreeWidgetItem* highlighted() const;
  QTreeWidgetItem* clickedItem() const;
  // Moves the highlight to the row at `pos` (viewport coordinates); nullptr position leaves it.
  void TrackHover(const QPoint& pos);
  void ClearHighlight();

protected:
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  // Kept as model indexes, so a row removed from the list never leaves a dangling pointer.
  QPersistentModelIndex highlighted_;
  QPersistentModelIndex clicked_;
};

}  // namespace quillar::ui
