#pragma once
// Stand-ins for the recording flow's tests: a camera pair that plays by a clock the test moves,
// a host that keeps its timers and posted messages for the test to fire, and views that record
// what they were fed.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/RecordingFlow.h"

namespace quillar::test {

// Two engines. Open results are chosen per path (1 by default). Positions move when the test
// calls Run(frames) while an engine plays.
class StandInPair : public flow::CameraPair {
public:
  // Play sets state 2, Pause 3, and Stop and a successful Open 1; state 0 marks an engine with no
  // file. interval is the frame spacing in ms, and rate is a rate code.
  struct Engine {
    int state = 0;
    std::int64_t position = 0;
    std::int64_t duration = 0;
    double interval = 33.0;
    int rate = 1;
    int volume = 0;
  };
  // Only a result of 1 counts as success; any other value is returned without touching the
  // engines.
  std::map<std::string, int> openResult;           // path -> result of Open
  std::map<std::string, std::int64_t> durationOf;  // path -> frames (300 when absent)
  Engine e[2];
  bool combined = false;
  bool hasRearFile = false;
  // The attempt token of the latest Open, successful or not, which the tests pass back with their
  // stream reports.
  std::uint64_t lastAttempt = 0;
  std::vector<std::string> opened;  // front paths in order
  int loads = 0;
  int closes = 0;
  bool loadFails = false;
  std::mutex prefetchLock;
  std::vector<std::string> prefetched;
  std::vector<int> volumes;  // every SetVolume

  int Open(const std::string& front, const std::string& rear, bool comb, std::uint64_t attempt) override {
    lastAttempt = attempt;
    // A recording without a front file is keyed by its rear path.
    const std::string& key = front.empty() ? rear : front;
    opened.push_back(key);
    const auto it = openResult.find(key);
    const int r = it == openResult.end() ? 1 : it->second;
    // A failed Open returns before the reset, so the engines keep the state the previous
    // successful Open gave them.
    if (r != 1) return r;
    combined = comb;
    hasRearFile = !rear.empty();
    for (int i = 0; i < 2; ++i) {
      const std::string& p = i == 0 ? front : rear;
      // Each engine is reset first, so an empty path leaves that engine at state 0.
      e[i] = Engine{};
      if (p.empty()) continue;
      e[i].state = 1;
      const auto d = durationOf.find(p);
      // Example: a path with no durationOf entry gets 300 frames.
      e[i].duration = d == durationOf.end() ? 300 : d->second;
    }
    return 1;
  }
  void Close() override {
    ++closes;
    e[0] = Engine{};
    e[1] = Engine{};
  }
  template <class F>
  void Each(int sel, F f) {
    for (int i = 0; i < 2; ++i) {
      if ((sel == 2 || sel == i) && e[i].state != 0) f(e[i]);
    }
  }
  // Selector 1 reads the rear engine; any other selector reads the front engine unless it has no
  // file, so a rear-only recording read with selector 2 reports the rear.
  Engine& Ref(int sel) { return sel == 1 ? e[1] : (e[0].state != 0 ? e[0] : e[1]); }
  bool Play(int sel) override {
    bool any = false;
    Each(sel, [&](Engine& x) {
      x.state = 2;
      any = true;
    });
    // Returns false when neither selected engine had a file.
    return any;
  }
  void Pause(int sel) override {
    Each(sel, [](Engine& x) { x.state = 3; });
  }
  void Stop(int sel) override {
    Each(sel, [](Engine& x) { x.state = 1; });
  }
  void Seek(int sel, std::int64_t f) override {
    // Seeks clamp to the engine's duration, so seeking to 500 on a 300-frame engine leaves it at
    // 300.
    Each(sel, [&](Engine& x) { x.position = std::min(f, x.duration); });
  }
  void SeekPlaying(int sel, std::int64_t f) override {
    Each(sel, [&](Engine& x) {
      if (x.state == 2) x.position = std::min(f, x.duration);
    });
  }
  int PlayState(int sel) override { return Ref(sel).state; }
  std::int64_t Position(int sel) override { return Ref(sel).position; }
  std::int64_t Duration(int sel) override { return Ref(sel).duration; }
  // An engine with no file reports an interval of 0 and rate code 0.
  double FrameIntervalMs(int sel) override { return Ref(sel).state ? Ref(sel).interval : 0.0; }
  int RateCode(int sel) override { return Ref(sel).state ? Ref(sel).rate : 0; }
  bool CanPlayBackwards(int) override { return false; }
  void SetRateCode(int code) override {
    for (auto& x : e) {
      if (x.state == 0) continue;
      // Code -1 toggles instead of setting a rate: 1 becomes -2, and any other rate becomes 1.
      if (code == -1) {
        x.rate = x.rate == 1 ? -2 : 1;
      } else {
        x.rate = code;
      }
    }
  }
  void SetVolume(int level) override {
    volumes.push_back(level);
    // Every level is logged and then applied to both engines, whether or not they hold a file.
    for (auto& x : e) x.volume = level;
  }
  void SetFrameSkipMode(int) override {}
  bool LoadTelemetry(const std::string&, const std::string&) override {
    ++loads;
    // Only counts the call; it succeeds unless loadFails is set.
    return !loadFails;
  }
  void PrefetchTelemetry(const std::string& front, const std::string& rear) override {
    // Appended under prefetchLock, the same lock the tests hold while they poll this list.
    std::lock_guard<std::mutex> lock(prefetchLock);
    prefetched.push_back(front.empty() ? rear : front);
  }
  // Moves the playing engines on.
  void Run(std::int64_t frames) {
    for (auto& x : e) {
      // Positions stop at the duration: Run(500) on a 300-frame engine leaves it at 300.
      if (x.state == 2) x.position = std::min(x.position + frames, x.duration);
    }
  }
};

class StandInHost : public flow::FlowHost {
public:
  // Keyed by id, so restarting a timer replaces its token; StopTimer erases the entry, and Running
  // checks whether it is present.
  std::map<int, std::uint64_t> timers;  // running timers and their tokens
  std::mutex postLock;
  // Appended under postLock, because the telemetry loader posts from its own thread.
  std::vector<std::pair<int, std::uint64_t>> posts;
  std::vector<int> errors;
  std::vector<flow::Controls> controls;
  bool waitCursor = false;
  bool playImage = false;
  int speedLabel = 0;
  std::int64_t sliderMax = 0, sliderValue = 0;
  bool sliderEnabled = true;
  std::vector<std::pair<int, bool>> noPicture;
  std::vector<int> mainCamera;
  std::vector<std::string> combinedNames;
  // Folders after the current one, each a list; SelectNextFolder hands the next to the flow.
  std::vector<EntryVector> folders;
  flow::RecordingFlow* flow = nullptr;
  int folderRequests = 0;
  int savedVolume = -1;
  int fullScreenLeft = 0;

  // The interval is ignored; nothing fires until the test calls OnTimer with the stored token.
  void StartTimer(int id, int, std::uint64_t token) override { timers[id] = token; }
  void StopTimer(int id) override { timers.erase(id); }
  void Post(int message, std::uint64_t token) override {
    std::lock_guard<std::mutex> lock(postLock);
    posts.emplace_back(message, token);
  }
  void SetWaitCursor(bool on) override { waitCursor = on; }
  void ApplyControls(flow::Controls c) override { controls.push_back(c); }
  void ShowError(int text) override { errors.push_back(text); }
  void SetPlayImage(bool p) override { playImage = p; }
  void SetSpeedLabel(int t) override { speedLabel = t; }
  void SetSliderRange(std::int64_t m) override { sliderMax = m; }
  void SetSliderValue(std::int64_t v) override { sliderValue = v; }
  void EnableSlider(bool on) override { sliderEnabled = on; }
  void SaveVolume(int v) override { savedVolume = v; }
  void ShowNoPicture(int cam, bool on) override { noPicture.emplace_back(cam, on); }
  int blanked = 0;
  void BlankSurfaces() override { ++blanked; }
  void MainCameraChanged(int cam) override { mainCamera.push_back(cam); }
  bool IsCombined(const sMOVIEENTRY& e) override {
    for (const auto& n : combinedNames) {
      if (e.frontName == n) return true;
    }
    return false;
  }
  // Takes the first queued folder and hands it straight to the flow, re-entering it before this
  // call returns; returns false once no folder is left.
  bool SelectNextFolder() override {
    ++folderRequests;
    if (folders.empty()) return false;
    EntryVector next = folders.front();
    folders.erase(folders.begin());
    flow->OnFolderSelected(next, true);
    return true;
  }
  void LeaveFullScreen() override { ++fullScreenLeft; }
  // Zoom mode of the main camera, and how often the flow switched it off.
  bool zoomMode = false;
  int zoomOffs = 0;
  bool ZoomMode() override { return zoomMode; }
  void ZoomModeOff() override {
    zoomMode = false;
    ++zoomOffs;
  }
  int menusClosed = 0;
  void ClosePopupMenu() override { ++menusClosed; }
  // The map window and what the map feed asked of it.
  bool mapShown = false;
  int mapStarts = 0;
  int mapReady = 0;
  bool MapShown() override { return mapShown; }
  void StartMap() override { ++mapStarts; }
  void MapReady() override { ++mapReady; }
  // The clock the fades read: still unless the test moves it.
  std::int64_t nowMs = 0;
  // The time changes only when the test sets nowMs.
  std::int64_t NowMs() override { return nowMs; }
  bool Running(int id) const { return timers.count(id) != 0; }
};

class StandInViews : public flow::PlaybackViews {
public:
  int resets = 0;
  int loadedOk = 0;
  int feeding = 0;
  int paused = 0;
  std::vector<std::int64_t> frames;
  std::vector<std::pair<int, bool>> detectors;
  std::vector<std::int64_t> events;  // event frames for the jumps
  bool samplePacing = false;
  bool hasRoute = false;

  void Reset() override { ++resets; }
  bool HasRoute() override { return hasRoute; }
  void SetSamplePacing(bool s) override { samplePacing = s; }
  // Counts successful loads only.
  void TelemetryLoaded(bool ok) override { loadedOk += ok; }
  void StartFeeding() override { ++feeding; }
  void Position(std::int64_t f, std::int64_t, int) override { frames.push_back(f); }
  void Paused() override { ++paused; }
  // The nearest event before f, wrapping to the last event when none is earlier, and -1 when there
  // are no events. Example: events {50, 120} with f 50 gives 120.
  std::int64_t PreviousEventFrame(std::int64_t f) override {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (*it < f) return *it;
    }
    return events.empty() ? -1 : events.back();
  }
  std::int64_t NextEventFrame(std::int64_t f) override {
    // The nearest event after f, wrapping to the first event. Example: events {50, 120} with f 120
    // gives 50.
    for (auto x : events) {
      if (x > f) return x;
    }
    return events.empty() ? -1 : events.front();
  }
  void SetDetectorVisible(int kind, bool on) override { detectors.emplace_back(kind, on); }
  std::vector<int> rates;  // every rate code fed to the panel
  void PlaybackRate(int code) override { rates.push_back(code); }
};

}  // namespace quillar::test
