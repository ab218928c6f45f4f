#pragma once
// Runs the update check once per run, off the user-interface thread, and shows the update
// window when something differs. The host and the proxy come from the settings ([UPDATE] HOST
// and PROXY); a host that is not a plain host name runs no check. Stop() (and the destructor)
// abort a transfer in progress without waiting for the network. User-interface thread only.
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "maintenance/VersionFetch.h"
#include "maintenance/ui/CUpdateDialog.h"

namespace quillar {
class SettingsStore;
}

namespace quillar::ui {



class CUpdateNotifier : public QObject {
  Q_OBJECT
public:
  // options: the fetch options to use; host and proxy are read from `settings` when it is given.
  CUpdateNotifier(QObject* parent, FetchOptions options, const SettingsStore* settings);
  ~CUpdateNotifier() override;

  // Starts the check with what the file manager found on the source; only the first call runs.
  bool Start(const std::string& firmwareVersion, const std::string& dataVersion, const std::string& productWord);
  // Shutdown: aborts the check without waiting for the network and closes the update window.
  void Stop();
  // Waits for the check (tests).
  void Wait();

  // Shows the update window with a text of the check (message kMsgUpdateInfo).
  void ShowResult(const QString& text);
  CUpdateDialog* window() const { return window_; }

signals:
  void updateFound(const QString& text);

private:
  FetchOptions options_;
  std::unique_ptr<UpdateChecker> checker_;
  QPointer<CUpdateDialog> window_;
};

}  // namespace quillar::ui
