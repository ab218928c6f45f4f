#pragma once
// The file manager's folder tree: date folders (or the folders of a chosen folder), drawn on the
// dark background with a trigger icon per folder (a folder symbol with one coloured letter for
// every kind of recording the folder holds) and the selected folder on light blue.
//
// Items keep their folder's trigger bits (kBitsRole) and full path (kPathRole).
#include <QTreeWidget>

#include "catalogue/FileNames.h"

namespace quillar::ui {

class CResourceImage;

class CFolderTreeCtrl : public QTreeWidget {
  Q_OBJECT
public:
  static constexpr int kBitsRole = Qt::UserRole + 1;
  static constexpr int kPathRole = Qt::UserRole + 2;

  explicit CFolderTreeCtrl(QWidget* parent);

  // The path the items' texts are joined to (card root, or a chosen folder's parent).
  void SetRootPath(const QString& root) { rootPath_ = root; }
  const QString& rootPath() const { return rootPath_; }
  // The item's folder: the path it was found at, else the root path and the texts from the top
  // item down joined by "/".
  QString FullPath(const QTreeWidgetItem* item) const;
  static int Depth(const QTreeWidgetItem* item);
  static TriggerBits Bits(const QTreeWidgetItem* item);

  // The icon for a trigger bit set in the current family: folder symbol and letters, at the
  // family's icon size times the layout scale. Null for an empty set.
  static QImage TriggerIcon(TriggerBits bits, Family family);
  // Picture numbers laid over the folder symbol for `bits`, in drawing order (base first).
  static std::vector<int> TriggerIconPictures(TriggerBits bits, Family family);
  int RowHeight() const;

protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
  QString rootPath_;
};

}  // namespace quillar::ui
