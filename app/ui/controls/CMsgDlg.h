#pragma once
// The program's message box: a skinned dialog sized to its message, with one button (type 0,
// OK → 1), OK and Cancel (type 1 → 1, 2) or Yes and No (type 4 → 6, 7). Escape gives Cancel or
// No (and 1 for a box with OK alone).

#include <QString>

#include "app/ui/controls/CSkinDialog.h"
#include "app/ui/geom/SkinGeometry.h"

class QLabel;
class QPushButton;

namespace quillar::ui {

enum MsgBoxType : int { kMsgOk = 0, kMsgOkCancel = 1, kMsgYesNo = 4 };
enum MsgBoxResult : int { kResultOk = 1, kResultCancel = 2, kResultYes = 6, kResultNo = 7 };

class CMsgDlg : public CSkinDialog {
  Q_OBJECT
public:
  CMsgDlg(QWidget* owner, const QString& text, const QString& caption, int type);

  const skin::MsgBoxGeometry& geometryPlan() const { return plan_; }
  QPushButton* leftButton() const { return left_; }
  QPushButton* rightButton() const { return right_; }
  QLabel* textLabel() const { return label_; }
  // Widest line and summed line heights of a message in the dialog's font.
  static QSize MeasureText(const QString& text);

  void reject() override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int type_;
  skin::MsgBoxGeometry plan_;
  QLabel* label_ = nullptr;
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
};

// Shows message boxes over an owner window (the desktop when none).
class CMsgBox {
public:
  explicit CMsgBox(QWidget* owner) : owner_(owner) {}
  int Show(const QString& text, const QString& caption, int type) const;

private:
  QWidget* owner_;
};

}  // namespace quillar::ui
