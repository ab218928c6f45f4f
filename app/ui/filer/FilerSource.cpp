/*
 * Reads version texts from a card and its recordings, wraps the catalogue's full scan, and runs a
 * polling thread that reports a vanished source path. The version readers parse fixed character
 * fields with Digits. SourceWatcher's thread shares path_ and stop_ with SetPath, path and Stop
 * under one mutex.
 */
#include "app/ui/filer/FilerSource.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace quillar {

namespace fs = std::filesystem;

namespace {

// Parses exactly n ASCII digits into value; any other character gives false.
bool Digits(const char* p, int n, int& value) {
  value = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + (p[i] - '0');
  }
  return true;
}

}  // namespace

std::string FirmwareVersionText(const sSENSORHEADER& header) {
  int major = 0, minor = 0, patch = 0;
  // If version4[1] is '1', version4[2..3] is "02" and version2 is "03", the text is "1.2.3".
  if (!Digits(header.version4 + 1, 1, major) || !Digits(header.version4 + 2, 2, minor) ||
      !Digits(header.version2, 2, patch)) {
    return {};
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
  return text;
}

std::string CardFirmwareVersion(const EntryVector& folderEntries, Family family) {
  if (folderEntries.empty()) return {};
  // The newest folder is the greatest front name in UTF-16 order; only that folder is scanned.
  const auto newest = std::max_element(folderEntries.begin(), folderEntries.end(),
                                       [](const sMOVIEENTRY& a, const sMOVIEENTRY& b) {
                                         return LessUtf16(a.frontName, b.frontName);
                                       });
  EntryVector entries;
  SerialCounters serials;
  ScanFlat(newest->frontPath, entries, family, serials);
  SortEntries(entries);
  if (entries.empty()) return {};
  const sMOVIEENTRY& first = entries.front();
  sSENSORHEADER header{};
  if (!ReadTelemetryHeaderFile(first.frontPath.empty() ? first.rearPath : first.frontPath, family,
                               header)) {
    return {};
  }
  return FirmwareVersionText(header);
}

bool ReadDataVersion(const fs::path& root, std::string& text) {
  std::ifstream in(root / kFormatConfigName, std::ios::binary);
  if (!in) return false;
  char buf[42];
  // A file shorter than 42 bytes fails the read, returning false with text untouched.
  if (!in.read(buf, sizeof buf)) return false;
  const char* field = buf + 33;
  if (std::all_of(field, field + 6, [](char c) { return c == ' '; })) {
    text.clear();
    return true;
  }
  int value = 0;
  if (!Digits(field, 6, value)) return false;
  char out[16];
  // Six digits print back unchanged: "000123" gives 123, then "000123".
  std::snprintf(out, sizeof out, "%06d", value);
  text = out;
  return true;
}

EntryVector CollectAllRecordings(FilerSourceKind kind, const fs::path& scanRoot, Family family) {
  EntryVector entries;
  SerialCounters serials;  // the list is the caller's own, numbered from 0
  quillar::CollectAllRecordings(Source{kind, scanRoot, family}, entries, serials);
  return entries;
}

SourceWatcher::SourceWatcher(std::function<void()> gone, int periodMs)
    : gone_(std::move(gone)), periodMs_(periodMs), thread_([this] { Run(); }) {}

SourceWatcher::~SourceWatcher() { Stop(); }

void SourceWatcher::SetPath(const fs::path& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
}

fs::path SourceWatcher::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void SourceWatcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SourceWatcher::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Wakes once each period, or at once when Stop sets stop_.
    wake_.wait_for(lock, std::chrono::milliseconds(periodMs_), [this] { return stop_; });
    if (stop_ || path_.empty()) continue;
    const fs::path watched = path_;
    lock.unlock();
    std::error_code ec;
    // The check runs unlocked so SetPath, path and Stop do not wait on the file system; an error
    // counts as still present.
    const bool exists = fs::exists(watched, ec);
    lock.lock();
    // A path changed while it was checked is looked at again on the next round.
    if (exists || ec || stop_ || path_ != watched) continue;
    // The path is emptied before gone_ runs, so each lost path is reported once, then not polled
    // until SetPath.
    path_.clear();
    // gone_ runs unlocked, so it may call SetPath or path without blocking on this mutex.
    lock.unlock();
    if (gone_) gone_();
    lock.lock();
  }
}

}  // namespace quillar
