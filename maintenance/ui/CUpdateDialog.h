#pragma once
// The update window: the text of the update check (or the missing web-view notice in the
// compact form) with the download pages as links, and a close button. Modeless, with no owner;
// a link opens in the desktop's browser, but only when it is one of the addresses the window
// was told to allow. User-interface thread only.
#include <QString>
#include <QStringList>
#include <functional>

#include "app/ui/controls/CResizeDialog.h"

class QLabel;
class QPushButton;

namespace quillar::ui {

// The update text (CR LF line ends, escaped, anchors) as rich text for a label.
QString UpdateTextToRichText(const QString& text);

class CUpdateDialog : public CResizeDialog {
  Q_OBJECT
public:
  CUpdateDialog();

  // compact: the smaller form of the web-view notice. allowedLinks: the addresses a click
  // may open.
  void SetText(const QString& text, bool compact, const QStringList& allowedLinks);

  QLabel* link() const { return link_; }
  QPushButton* closeButton() const { return close_; }
  // The last address handed to the browser (tests).
  const QString& lastOpened() const { return lastOpened_; }
  // Replaces the browser (tests).
  std::function<void(const QString&)> openAddress;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  void Place();
  void Activate(const QString& address);

  QLabel* link_ = nullptr;
  QPushButton* close_ = nullptr;
  bool compact_ = false;
  QStringList allowed_;
  QString lastOpened_;
};

}  // namespace quillar::ui
