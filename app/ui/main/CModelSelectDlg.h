#pragma once
// The start-up question: variant 0 asks for the product family, variant 1 for the operating
// mode. The first button accepts, the second (or Escape) cancels.

#include "app/ui/controls/CSkinDialog.h"

class QPushButton;

namespace quillar::ui {

class CModelSelectDlg : public CSkinDialog {
  Q_OBJECT
public:
  CModelSelectDlg(QWidget* owner, int variant);
  QPushButton* firstButton() const { return first_; }
  QPushButton* secondButton() const { return second_; }

private:
  QPushButton* first_ = nullptr;
  QPushButton* second_ = nullptr;
};

}  // namespace quillar::ui
