/*
 * Puts two movie engines (front index 0, rear index 1) behind CCameraPair and exposes them as the
 * flow's CameraPair, mostly by passing the caller's selector to the pair. Engines report through
 * Post, which forwards only ready, ended and failed notifications to the window, tagged with the
 * attempt of the latest Open. Open closes any previous session, records the attempt and product
 * family, and routes the two surfaces to the engines. Destruction closes the pair before the
 * engines are released.
 */
#include "app/ui/main/CEnginePair.h"

#include "app/ui/controls/SkinMessages.h"
#include "app/ui/filer/CFilerContainerDlg.h"
#include "app/ui/main/ViroveRid.h"
#include "playcore/ui/CMovieStatic.h"

namespace quillar::ui {

// Returns a factory that captures the audio factory. Each call builds a pair on the window's two
// picture surfaces, which serve both as frame sinks and as presenters.
std::function<std::unique_ptr<flow::CameraPair>(ViroveRid&)> ViroveRid::EnginePair(media::AudioOutputFactory audio) {
  return [audio](ViroveRid& w) -> std::unique_ptr<flow::CameraPair> {
    auto pair = std::make_unique<CEnginePair>(
        &w, std::array<media::FrameSink*, 2>{w.moviePicture(0), w.moviePicture(1)},
        std::array<PresenterControl*, 2>{w.moviePicture(0), w.moviePicture(1)}, audio);
    // Captures the window by reference, so the family is read from the file manager at each Open.
    pair->family = [&w] { return w.fileManager()->family(); };
    return pair;
  };
}

const TelemetryHolder* FrontTelemetry(flow::CameraPair& pair) {
  // Any other kind of CameraPair makes the cast fail and gives null.
  auto* engines = dynamic_cast<CEnginePair*>(&pair);
  return engines ? &engines->engine(0).Telemetry() : nullptr;
}

// front_ and rear_ are declared before pair_, so both engines exist before pair_ is built on them;
// each engine posts to this object.
CEnginePair::CEnginePair(QObject* window, std::array<media::FrameSink*, 2> surfaces,
                         std::array<PresenterControl*, 2> presenters, media::AudioOutputFactory audio)
    : window_(window),
      surfaces_(surfaces),
      presenters_(presenters),
      front_(std::make_unique<CMovieEngine>(0, this, audio)),
      rear_(std::make_unique<CMovieEngine>(1, this, audio)),
      pair_(*front_, *rear_) {}

CEnginePair::~CEnginePair() {
  // Sessions end before the sink they post to goes away.
  pair_.Close();
  front_.reset();
  rear_.reset();
}

void CEnginePair::Post(const PlayerEvent& event) {
  // Any thread: the window gets (engine, attempt) in (wParam, lParam).
  if (event.message != kMsgPlayerReady && event.message != kMsgPlayerEnded && event.message != kMsgPlayerFailed) {
    return;
  }
  // attempt_ is atomic because engine threads read it here while Open writes it on the interface
  // thread.
  PostSkinMessage(window_.data(), event.message, event.engine, static_cast<qintptr>(attempt_.load()));
}

int CEnginePair::Open(const std::string& front, const std::string& rear, bool combined, std::uint64_t attempt) {
  // Closing before the new attempt is stored lets notifications from the closing session carry
  // their own attempt.
  pair_.Close();
  attempt_ = attempt;
  if (family) {
    // Stored in an atomic because prefetch threads read it.
    prefetchFamily_ = family();
    front_->SetFamily(prefetchFamily_);
    rear_->SetFamily(prefetchFamily_);
  }
  pair_.SetCombinedMode(combined);
  front_->SetCombinedMode(combined);
  rear_->SetCombinedMode(false);
  // In combined mode the front engine drives both surfaces and the rear path is left empty; the
  // rear engine is never in combined mode.
  if (combined) {
    front_->SetVideoWindows({surfaces_[0], presenters_[0]}, {surfaces_[1], presenters_[1]});
    return pair_.Open(front, "");
  }
  front_->SetVideoWindows({surfaces_[0], presenters_[0]}, {});
  rear_->SetVideoWindows({surfaces_[1], presenters_[1]}, {});
  return pair_.Open(front, rear);
}

void CEnginePair::Close() {
  front_->UnloadTelemetry();
  rear_->UnloadTelemetry();
  pair_.Close();
}

CMovieEngine* CEnginePair::Engine(int selector) {
  // When combined, every selector reads the front engine; otherwise selectors 0 and 1 are the
  // engines, and any other selector reads the reference engine.
  if (pair_.Combined()) return front_.get();
  if (selector == 0) return front_.get();
  if (selector == 1) return rear_.get();
  return &pair_.ReferenceEngine();
}

// True only when the pair reports 1.
bool CEnginePair::Play(int selector) { return pair_.Play(selector) == 1; }
void CEnginePair::Pause(int selector) { pair_.Pause(selector); }
void CEnginePair::Stop(int selector) { pair_.Stop(selector); }
void CEnginePair::Seek(int selector, std::int64_t frame) { pair_.Seek(selector, frame); }
void CEnginePair::SeekPlaying(int selector, std::int64_t frame) { pair_.SeekPlaying(selector, frame); }

int CEnginePair::PlayState(int selector) {
  if (selector == 2 && !pair_.Combined()) {
    // Both: the reference engine, or the one that is open.
    CMovieEngine* e = Engine(2);
    // If the reference engine is not open, the state of whichever engine is open is used; when
    // neither is open, the rear engine's state is returned.
    if (e->Opened()) return e->PlayState();
    return front_->Opened() ? front_->PlayState() : rear_->PlayState();
  }
  return Engine(selector)->PlayState();
}

std::int64_t CEnginePair::Position(int selector) { return pair_.GetPositionFrame(selector); }
std::int64_t CEnginePair::Duration(int selector) { return pair_.GetDurationFrames(selector); }
double CEnginePair::FrameIntervalMs(int selector) { return pair_.GetFrameInterval(selector); }

int CEnginePair::RateCode(int selector) {
  CMovieEngine* e = Engine(selector);
  // An engine that is not open reports rate code 0.
  return e->Opened() ? e->RateCode() : 0;
}

void CEnginePair::SetRateCode(int code) { pair_.SetRateCode(code); }
void CEnginePair::SetVolume(int level) { pair_.SetVolume(level); }

void CEnginePair::SetFrameSkipMode(int mode) {
  // The same mode goes to both engines, 0 and 1.
  pair_.SetFrameSkipMode(0, mode);
  pair_.SetFrameSkipMode(1, mode);
}

bool CEnginePair::LoadTelemetry(const std::string& front, const std::string& rear) {
  // The front file wins; the rear file is loaded only when the front path is empty, and success
  // means a load returned 1.
  if (!front.empty()) return front_->LoadTelemetry(front) == 1;
  return !rear.empty() && rear_->LoadTelemetry(rear) == 1;
}

void CEnginePair::PrefetchTelemetry(const std::string& front, const std::string& rear) {
  const Family f = prefetchFamily_.load();
  // With both paths empty, both engines are given the empty path. Otherwise only one engine
  // prefetches, the front one by preference.
  if (front.empty() && rear.empty()) {
    front_->Telemetry().PrefetchTelemetry("", f);
    rear_->Telemetry().PrefetchTelemetry("", f);
    return;
  }
  if (!front.empty()) {
    front_->Telemetry().PrefetchTelemetry(front, f);
  } else {
    rear_->Telemetry().PrefetchTelemetry(rear, f);
  }
}

}  // namespace quillar::ui
