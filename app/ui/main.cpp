// The viewer program. It takes no command-line options: the source is found on a card, or in
// the last folder or file the settings remember.
//
// QUILLAR_SCREENSHOT=<file.png> makes the viewer save a picture of its main window once start-up
// has settled and then close as if the close button had been pressed (for a run without a
// display, under a virtual one).
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/ui/main/ViroveRid.h"
#include "playcore/ui/OpenGlGate.h"
#include "playcore/ui/QtAudioOutput.h"

int main(int argc, char** argv) {
  // The map's web engine shares the OpenGL contexts of the movie surfaces.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillar"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillar"));
  QApplication::setDesktopFileName(QStringLiteral("quillar"));
  // Start-up gate: without an OpenGL 3.3 core context the viewer cannot show a picture.
  QString found;
  if (!quillar::ui::OpenGl33Available(&found)) {
    qWarning("cannot start: OpenGL 3.3 core is needed (%s)", qPrintable(found));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ERROR"), quillar::ui::OpenGlGateMessage(), QMessageBox::Ok);
    box.exec();
    return 1;
  }
  quillar::ui::ViroveRid::Options options;
  options.makePair = quillar::ui::ViroveRid::EnginePair(quillar::ui::QtAudioOutput::Factory());
  quillar::ui::ViroveRid window(std::move(options));
  window.show();
  const QString shot = qEnvironmentVariable("QUILLAR_SCREENSHOT");
  if (!shot.isEmpty()) {
    QTimer::singleShot(1500, &window, [&window, shot] {
      if (!window.grab().save(shot)) qWarning("could not write the screenshot %s", qPrintable(shot));
      window.OnCommand(quillar::ui::kCmdClose);
    });
  }
  return QApplication::exec();
}
