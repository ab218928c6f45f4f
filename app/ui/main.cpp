// The viewer program: `quillar [PATH]`.
//
// PATH opens a card's root, a folder or one movie as the source, as if it had been chosen in the
// source window; without it the source is found on a card, or in the last folder or file the
// settings remember. --help and --version print and exit without opening a window.
//
// QUILLAR_SCREENSHOT=<file.png> makes the viewer save a picture of its main window once start-up
// has settled and then close as if the close button had been pressed (for a run without a
// display, under a virtual one).
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "app/Settings.h"
#include "app/ui/main/ViroveRid.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/TemporaryFiles.h"
#include "playcore/ui/OpenGlGate.h"
#include "playcore/ui/QtAudioOutput.h"
#include "text/UiText.h"

namespace {

constexpr const char* kUsage =
    "Usage: quillar [OPTION]... [PATH]\n"
    "Dash-camera recording viewer: plays the front and rear cameras of a drive recorder's\n"
    "recordings in step, with the acceleration graph, speed, time and the route on a map.\n"
    "\n"
    "PATH is a recorder card's root, a folder of recordings or one movie file; it is opened\n"
    "as the source. Without PATH the viewer opens the recorder card in the card reader, else\n"
    "the folder or file opened last.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG\n"
    "                 choose the interface language (English or Japanese) unless the\n"
    "                 DISPLAY/LANGUAGE setting (\"en\" or \"ja\") names one\n"
    "  QUILLAR_SETTINGS_DIR\n"
    "                 folder of the settings file Default_Folder.ini\n"
    "                 (default $XDG_CONFIG_HOME/quillar)\n"
    "  QUILLAR_CARD_ROOTS\n"
    "                 colon-separated folders to treat as removable recorder cards\n"
    "\n"
    "The command-line program quillar-cli offers the same catalogue, export and file\n"
    "operations for scripts.\n";

bool IsOption(const char* arg, const char* shortName, const char* longName) {
  return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

// Qt's own texts (file and folder pickers, standard buttons) in the interface's language.
void LoadQtTranslations(QApplication& app, int row) {
  const QString code = QString::fromLatin1(quillar::UiRowLanguageCode(row));
  QLocale::setDefault(QLocale(code));
  if (row == 1) return;  // Qt's own texts are English
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qt"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(code), QString::fromLatin1(catalogue), QStringLiteral("_"), dir)) {
      QCoreApplication::installTranslator(translator);
      break;  // qt_xx.qm is a meta catalogue that loads qtbase_xx.qm too
    }
    delete translator;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are read before the application object exists, so that they need no
  // display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (IsOption(argv[i], "-h", "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (IsOption(argv[i], "-V", "--version")) {
      std::printf("quillar %s\n", QUILLAR_VERSION);
      return 0;
    }
  }

  // The map's web engine shares the OpenGL contexts of the movie surfaces.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillar"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillar"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLAR_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("io.github.quillar.Quillar"));

  // The interface's language: the setting, else the environment.
  const int row = quillar::ChooseUiRow(
      quillar::ReadSetting(quillar::setting::kDisplay, quillar::setting::kLanguage));
  LoadQtTranslations(app, row);

  // Qt took its own options (-platform NAME, -style NAME...) out of the arguments; what is left
  // is at most one PATH.
  QString openPath;
  {
    const QStringList args = QCoreApplication::arguments();
    bool rest = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
      const QString& arg = args[i];
      if (!rest && arg == QLatin1String("--")) {
        rest = true;
      } else if (!rest && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
        std::fprintf(stderr, "quillar: unknown option '%s'\nTry 'quillar --help'.\n", qPrintable(arg));
        return 2;
      } else if (openPath.isEmpty()) {
        openPath = arg;
      } else {
        std::fprintf(stderr, "quillar: only one PATH can be opened\nTry 'quillar --help'.\n");
        return 2;
      }
    }
  }

  // What the messages leave out goes to a log in the cache folder (quillar.log, rotated at
  // 1 MiB); temporary files of runs that were killed before they could clean up go now.
  if (const std::filesystem::path cache = quillar::CacheFolder(); !cache.empty()) {
    quillar::SetLogSink(quillar::MakeRotatingFileLogSink(cache / "quillar.log"));
    quillar::RemoveStaleTemporaries(cache);
  }

  // Start-up gate: without an OpenGL 3.3 core context the viewer cannot show a picture.
  QString found;
  if (!quillar::ui::OpenGl33Available(&found)) {
    qWarning("cannot start: OpenGL 3.3 core is needed (%s)", qPrintable(found));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ERROR"), quillar::ui::OpenGlGateMessage(), QMessageBox::Ok);
    box.exec();
    return 1;
  }
  quillar::ui::ViroveRid::Options options;
  options.openPath = openPath;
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
