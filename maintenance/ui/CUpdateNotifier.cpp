#include "maintenance/ui/CUpdateNotifier.h"

#include <QMetaObject>
#include <cstdio>

#include "app/Settings.h"
#include "app/ui/controls/SkinContext.h"
#include "maintenance/ui/CUpdateDialog.h"
#include "text/UiText.h"

namespace quillar::ui {

CUpdateNotifier::CUpdateNotifier(QObject* parent, FetchOptions options, const SettingsStore* settings)
    : QObject(parent), options_(std::move(options)) {
  if (settings) {
    options_.host = settings->Read(kUpdateSection, kUpdateHostKey, kDefaultUpdateHost);
    options_.proxy = settings->Read(kUpdateSection, kUpdateProxyKey, options_.proxy);
  }
}

CUpdateNotifier::~CUpdateNotifier() {
  Stop();
  delete window_.data();
}

bool CUpdateNotifier::Start(const std::string& firmwareVersion, const std::string& dataVersion,
                            const std::string& productWord) {
  if (checker_) return false;
  if (!ValidUpdateHost(options_.host)) {
    std::fprintf(stderr, "quillar: update check skipped: the update host setting is not a host name\n");
    return false;
  }
  // The checker's thread quotes the texts in the row of the window that owns this notifier.
  const int row = ViewerValuesOf(this).uiRow;
  checker_ = std::make_unique<UpdateChecker>(
      options_, [row](int n) { return UiTextInRow(row, n); },
      [this](const std::string& text) {
        // Posted to the user-interface thread; dropped when the notifier is gone.
        QMetaObject::invokeMethod(this, [this, t = QString::fromStdString(text)] { ShowResult(t); },
                                  Qt::QueuedConnection);
      });
  return checker_->Start({firmwareVersion, dataVersion, productWord});
}

void CUpdateNotifier::Stop() {
  if (checker_) checker_->Stop();
  // The window has no owner: left open it would keep the program running.
  if (window_) window_->close();
}

void CUpdateNotifier::Wait() {
  if (checker_) checker_->Wait();
}

void CUpdateNotifier::ShowResult(const QString& text) {
  if (!window_) {
    window_ = new CUpdateDialog();
    SetViewerValues(window_, ViewerValuesOf(this));  // an ownerless window: its own values
  }
  QStringList allowed;
  for (const std::string& a : UpdateLinkAddresses(options_.host)) allowed << QString::fromStdString(a);
  window_->SetText(text, false, allowed);
  window_->setWindowTitle(Text(window_, uitext::kUpdateInfoCaption));
  window_->show();
  emit updateFound(text);
}

}  // namespace quillar::ui
