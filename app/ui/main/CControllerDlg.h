#pragma once
// The control panel beside the information panel: a direction pad of five hold-to-repeat buttons
// that pans the main camera's picture (up, left, right, down) or resets its view (centre). While
// an arrow is held the picture moves 30 pixels every 30 ms; the buttons the main surface's
// display model cannot follow are disabled (the sphere takes all five, the panorama only left
// and right).
//
// The pan itself is the movie surfaces' view control (MovieViewControl::PanView with the axis
// lock on), which reaches the engines; without one set, the pad only keeps its state.
//
// User-interface thread only: the repeat is a QTimer.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>

namespace quillar {
class MovieViewControl;
}

namespace quillar::ui {

class CSkinButton;

class CControllerDlg : public QWidget {
  Q_OBJECT
public:
  // Commands of the five buttons.
  enum Command : int { kUp = 29, kLeft = 30, kRight = 31, kDown = 32, kCentre = 33 };
  static constexpr int kRepeatMs = 30;

  explicit CControllerDlg(QWidget* parent);
  ~CControllerDlg() override;

  // The view control whose main camera the pad moves; null: none.
  void SetViewControl(MovieViewControl* view) { view_ = view; }
  // The display model the main surface shows: enables the buttons and lets go of a held one
  // that the model does not take.
  void SetDisplayModel(int model);
  int displayModel() const { return model_; }

  // The command held now (0 when none) and the buttons in the order up, left, right, down,
  // centre.
  int heldCommand() const { return held_; }
  CSkinButton* button(int i) const { return buttons_[static_cast<std::size_t>(i)]; }
  bool repeating() const { return repeat_.isActive(); }

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  void Press(int command);
  void Release();
  void Step();
  void PlaceButtons();

  MovieViewControl* view_ = nullptr;
  std::array<CSkinButton*, 5> buttons_{};
  QTimer repeat_;
  int held_ = 0;
  int model_ = 0;
  QImage background_;
};

}  // namespace quillar::ui
