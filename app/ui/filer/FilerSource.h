#pragma once
// What the file manager finds on its source besides the recordings: the recorder firmware
// version and the GPS data version of a card, the full recording list of the source, and the
// watcher that notices when the source goes away. No windows here.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "catalogue/Catalogue.h"
#include "catalogue/Source.h"
#include "mp4/Telemetry.h"

namespace quillar {

// Source kinds of the file manager: the core's (1 card, 2 folder, 3 file, 0 none).
using FilerSourceKind = SourceKind;

// The GPS data file on the card's root and where its version sits.
inline constexpr const char* kFormatConfigName = "DRFormatConfig.dfc";

// "%d.%d.%d" of version character 1, characters 2-3 and characters 4-5 of a telemetry header
// ("V10203" gives "1.2.3"); empty when those characters are not digits.
std::string FirmwareVersionText(const sSENSORHEADER& header);
// The firmware version of a card: the first recording of the newest date folder (by name) tells
// it. Empty when there are no date folders or no readable recording in the newest.
std::string CardFirmwareVersion(const EntryVector& folderEntries, Family family);
// Reads the data version from "DRFormatConfig.dfc" in `root`: the six characters at byte 33 of a
// file of at least 42 bytes. Six digits give "%06d" of their value, six spaces an empty text;
// returns false (and leaves `text` alone) when the file is missing, shorter or holds anything
// else there.
bool ReadDataVersion(const std::filesystem::path& root, std::string& text);

// The full recording list of the source (catalogue/Source.h): a card or folder (`scanRoot` is the
// card root or the folder) is scanned down to kMaxScanDepth levels; a file gives its one
// recording.
EntryVector CollectAllRecordings(FilerSourceKind kind, const std::filesystem::path& scanRoot,
                                 Family family);

// Checks every 100 ms, on its own thread, whether the watched path still exists; when it does
// not, the path is emptied and `gone` is called once on the watcher's thread (it posts a
// message; it must not touch windows). An empty path is not watched.
class SourceWatcher {
public:
  explicit SourceWatcher(std::function<void()> gone, int periodMs = 100);
  ~SourceWatcher();
  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  void SetPath(const std::filesystem::path& path);
  std::filesystem::path path() const;
  void Stop();

private:
  void Run();

  std::function<void()> gone_;
  int periodMs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::filesystem::path path_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quillar
