// The file manager listing a card of many recordings, as the viewer does when a card is opened
// and when the user goes through its date folders: the wall time of filling the window from the
// card (tree, trigger icons, the first folder's list), of selecting every date folder in turn,
// and of opening one folder that holds every recording. Warm cache: the files are read once
// before the timed rounds, so the numbers show the program's own work, not the disk's.
//
//   bench_filer_listing [--recordings N] [--rounds N] [--family kv20|kv21] [--dir PATH]
//
// Runs on a display or with QT_QPA_PLATFORM=offscreen. Prints the median and the best round.
#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ui/controls/SkinContext.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/filer/CFolderTreeCtrl.h"
#include "bench/common/BenchCard.h"
#include "bench/common/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Series {
  std::vector<double> times;
  void Add(double t) { times.push_back(t); }
  double Median() const {
    std::vector<double> v = times;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Best() const { return *std::min_element(times.begin(), times.end()); }
};

void Print(const char* what, const Series& s, int recordings) {
  std::printf("  %-44s median %8.1f ms  best %8.1f ms  (%.1f us per recording)\n", what, s.Median() * 1e3,
              s.Best() * 1e3, s.Median() / recordings * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  quillar::bench::AnswerHelp(argc, argv,
                             "usage: bench_filer_listing [--recordings N] [--rounds N] [--family kv20|kv21]\n"
                             "                           [--dir PATH]\n"
                             "Times the file manager filling itself from a card of N recordings (default\n"
                             "1250, date folders of 100), selecting each date folder, and opening one folder\n"
                             "holding all N. --dir keeps the cards there (reused by later runs).\n");
  int recordings = 1250;
  int rounds = 7;
  auto family = quillar::Family::KV20;
  std::string dirArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--recordings" && i + 1 < argc) {
      recordings = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--family" && i + 1 < argc) {
      family = std::string(argv[++i]) == "kv21" ? quillar::Family::KV21 : quillar::Family::KV20;
    } else if (a == "--dir" && i + 1 < argc) {
      dirArg = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--recordings N] [--rounds N] [--family kv20|kv21] [--dir PATH]\n", argv[0]);
      return 2;
    }
  }
  fs::path root = dirArg;
  if (root.empty()) root = quillar::bench::TemporaryFolder("filer");
  const char* familyName = family == quillar::Family::KV20 ? "kv20" : "kv21";
  const fs::path cardDir = root / (std::string(familyName) + "-" + std::to_string(recordings));
  const fs::path flatDir = root / (std::string(familyName) + "-" + std::to_string(recordings) + "-flat");
  if (!fs::exists(cardDir / "card")) {
    std::printf("writing a %s card of %d recordings in %s ...\n", familyName, recordings, cardDir.c_str());
    quillar::bench::MakeCard(cardDir, family, recordings);
  }
  if (!fs::exists(flatDir / "card")) {
    std::printf("writing one folder of %d recordings in %s ...\n", recordings, flatDir.c_str());
    quillar::bench::MakeCard(flatDir, family, recordings, recordings);
  }
  const QString card = QString::fromStdString((cardDir / "card").string());
  const QString flat = QString::fromStdString((flatDir / "card" / "20240517_001").string());

  QApplication app(argc, argv);
  quillar::ui::CFilerContainerDlg filer(nullptr, nullptr);
  quillar::ui::SetViewerValues(&filer, {family, 0});
  filer.resize(375, 700);
  filer.show();
  QApplication::processEvents();

  // Warms the cache and checks what the window lists.
  filer.FillFromSource(card, quillar::FilerSourceKind::kCard, family);
  const int folders = filer.tree()->topLevelItemCount();
  const int expectedFolders = (recordings + 99) / 100;
  if (folders != expectedFolders || filer.rowCount() != std::min(100, recordings)) {
    std::fprintf(stderr, "the card shows %d folders and %d rows, expected %d and %d\n", folders, filer.rowCount(),
                 expectedFolders, std::min(100, recordings));
    return 1;
  }
  filer.FillFromSource(flat, quillar::FilerSourceKind::kFolder, family);
  if (filer.rowCount() != recordings) {
    std::fprintf(stderr, "the folder lists %d rows, expected %d\n", filer.rowCount(), recordings);
    return 1;
  }

  Series fill, walk, folder;
  for (int r = 0; r < rounds; ++r) {
    auto a = Clock::now();
    filer.FillFromSource(card, quillar::FilerSourceKind::kCard, family);
    QApplication::processEvents();
    fill.Add(Seconds(a, Clock::now()));

    a = Clock::now();
    for (int i = 0; i < folders; ++i) filer.SelectFolder(filer.tree()->topLevelItem(i));
    QApplication::processEvents();
    walk.Add(Seconds(a, Clock::now()));

    a = Clock::now();
    filer.FillFromSource(flat, quillar::FilerSourceKind::kFolder, family);
    QApplication::processEvents();
    folder.Add(Seconds(a, Clock::now()));
  }
  std::printf("%s, %d recordings (%d files), %d rounds, warm cache\n", familyName, recordings, 2 * recordings,
              rounds);
  Print("card opened (tree, icons, first folder)", fill, recordings);
  Print("every date folder selected in turn", walk, recordings);
  Print("one folder of all recordings opened", folder, recordings);
  return 0;
}
