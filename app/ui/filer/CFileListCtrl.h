#pragma once
// The file manager's recording list: one row per shown recording with its display name, white on
// the dark background; recordings made by an event on light yellow with black text; the current
// recording (the one open) on khaki (event) or grey.
#include <QListWidget>

namespace quillar::ui {

class CFileListCtrl : public QListWidget {
  Q_OBJECT
public:
  // Row data: the row is an event recording.
  static constexpr int kEventRole = Qt::UserRole + 1;

  explicit CFileListCtrl(QWidget* parent);

  void SetCurrentRow(int row);
  int currentRecordingRow() const { return currentRow_; }
  // Background and text colour of a row as drawn.
  QColor RowBackground(int row) const;
  QColor RowText(int row) const;
  int RowHeight() const;

private:
  int currentRow_ = -1;
};

}  // namespace quillar::ui
