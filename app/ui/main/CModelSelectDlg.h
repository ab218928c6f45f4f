#pragma once
// The start-up question: variant 0 asks for the product family, variant 1 for the operating
// mode. The first button accepts, the second (or Escape) cancels. It is asked before the main
// window shows anything, so it is handed the family and text row it shows by.

#include "app/ProductSelection.h"
#include "app/ui/controls/CSkinDialog.h"
#include "app/ui/controls/SkinContext.h"

class QPushButton;

namespace quillar::ui {

class CModelSelectDlg : public CSkinDialog {
  Q_OBJECT
public:
  CModelSelectDlg(QWidget* owner, int variant, const ViewerValues& values);
  QPushButton* firstButton() const { return first_; }
  QPushButton* secondButton() const { return second_; }

private:
  QPushButton* first_ = nullptr;
  QPushButton* second_ = nullptr;
};

// Shows the question as a modal window without an owner and returns its answer.
DialogAnswer AskModelSelection(int variant, const ViewerValues& values);

}  // namespace quillar::ui
