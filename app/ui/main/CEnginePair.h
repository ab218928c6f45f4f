#pragma once
// The recording flow's camera pair on the real playback: two movie engines, the layer that
// pairs them, and the hand-over of the engines' notifications to the main window. Each
// notification is tagged with the open attempt it belongs to (the attempt of the open that
// started the session), so that the window can drop what an earlier recording sent late.
//
// User-interface thread, except PrefetchTelemetry (any thread) and the engines' own threads,
// which only post.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/CameraPair.h"
#include "playcore/CCameraPair.h"
#include "playcore/PlayerEvents.h"
#include "playcore/PresenterControl.h"

namespace quillar::ui {

class CEnginePair : public flow::CameraPair, public EventSink {
public:
  // `window` receives the notifications; `surfaces` are the front and rear movie surfaces;
  // `presenters` take the display-model commands of the same surfaces (null: none);
  // `audio` makes the sound output of each open (empty: no sound).
  CEnginePair(QObject* window, std::array<media::FrameSink*, 2> surfaces,
              std::array<PresenterControl*, 2> presenters, media::AudioOutputFactory audio);
  ~CEnginePair() override;

  int Open(const std::string& front, const std::string& rear, bool combined, std::uint64_t attempt) override;
  void Close() override;
  bool Play(int selector) override;
  void Pause(int selector) override;
  void Stop(int selector) override;
  void Seek(int selector, std::int64_t frame) override;
  void SeekPlaying(int selector, std::int64_t frame) override;
  int PlayState(int selector) override;
  std::int64_t Position(int selector) override;
  std::int64_t Duration(int selector) override;
  double FrameIntervalMs(int selector) override;
  int RateCode(int selector) override;
  bool CanPlayBackwards(int) override { return false; }
  void SetRateCode(int code) override;
  void SetVolume(int level) override;
  void SetFrameSkipMode(int mode) override;
  bool LoadTelemetry(const std::string& front, const std::string& rear) override;
  void PrefetchTelemetry(const std::string& front, const std::string& rear) override;

  // The product family of the recordings opened next (the source's).
  std::function<Family()> family;

  CCameraPair& pair() { return pair_; }
  CMovieEngine& engine(int i) { return i == 0 ? *front_ : *rear_; }

private:
  void Post(const PlayerEvent& event) override;
  // The engine whose state a selector reads (the reference engine for both).
  CMovieEngine* Engine(int selector);

  QPointer<QObject> window_;
  std::array<media::FrameSink*, 2> surfaces_;
  std::array<PresenterControl*, 2> presenters_;
  std::atomic<std::uint64_t> attempt_{0};
  // Read by the prefetch threads.
  std::atomic<Family> prefetchFamily_{Family::KV20};
  std::unique_ptr<CMovieEngine> front_;
  std::unique_ptr<CMovieEngine> rear_;
  CCameraPair pair_;
};

// The front engine's telemetry when `pair` plays on movie engines; null otherwise.
const TelemetryHolder* FrontTelemetry(flow::CameraPair& pair);

}  // namespace quillar::ui
