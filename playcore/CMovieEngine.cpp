/*
 * Drives one media::CPlayer session for one movie file with up to two picture surfaces, keeping
 * per-surface window records (probed frame interval and duration, zoom and placement) and a play
 * state (0 closed, 1 stopped, 2 playing, 3 paused). EngineOpen accepts a file only after reading
 * its "ftyp" box and probing frame rate and duration from the movie's stts tables with SttsWalker;
 * frame numbers then become player times as interval × frame × 10000. Surface slots, combined mode
 * and frame-skip mode are stored first and handed to each new player at open, so they must be set
 * before EngineOpen. Most methods take the recursive engine lock through EngineLock, which also
 * counts holders and waiters in a counter shared with the telemetry object.
 */
#include "playcore/CMovieEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "mp4/Telemetry.h"
#include "platform/Log.h"
#include "playcore/CpuRenderer.h"
#include "playcore/PlayerEvents.h"
#include "playcore/PresenterControl.h"
#include "playcore/StillImage.h"

namespace quillar {
namespace {

// Big-endian 32-bit read, the byte order of the box sizes and stts fields read here.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Reads box headers and the "stts" payloads of a movie straight from the file: the probe needs
// nothing else, and must not depend on the telemetry layout of a product family.
class SttsWalker {
  public:
    // The file size is taken once; Read refuses any range past it.
    explicit SttsWalker(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = std::uint64_t(in_.tellg());
        }
    }
    bool ok() const { return bool(in_); }
    // Appends the payload of every "stts" below [begin, end), in file order.
    bool Walk(std::uint64_t begin, std::uint64_t end, int depth,
              std::vector<std::vector<std::uint8_t>>* out) {
        // Nesting is cut off after 8 levels of containers.
        if (depth > 8) return false;
        std::uint64_t at = begin;
        while (at + 8 <= end) {
            std::uint8_t h[16];
            if (!Read(at, h, 8)) return false;
            std::uint64_t size = Be32(h);
            std::uint64_t header = 8;
            // Size 1 means a 64-bit size follows the type, making the header 16 bytes; size 0
            // means the box runs to the end of its parent.
            if (size == 1) {
                if (!Read(at + 8, h + 8, 8)) return false;
                size = std::uint64_t(Be32(h + 8)) << 32 | Be32(h + 12);
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            // Bytes after the last box (the KV21 family's telemetry block) end the walk.
            if (size < header || at + size > end) return depth == 0;
            const std::string type(reinterpret_cast<char*>(h + 4), 4);
            // Only these containers are descended into; every other box is skipped by its size.
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" ||
                type == "stbl") {
                if (!Walk(at + header, at + size, depth + 1, out)) return false;
            } else if (type == "stts") {
                const std::uint64_t n = size - header;
                // Payloads above 64 MiB are refused rather than allocated.
                if (n > (64u << 20)) return false;
                std::vector<std::uint8_t> payload(n);
                if (!Read(at + header, payload.data(), n)) return false;
                out->push_back(std::move(payload));
            }
            at += size;
        }
        return true;
    }
    std::uint64_t size() const { return size_; }

  private:
    bool Read(std::uint64_t at, std::uint8_t* to, std::uint64_t n) {
        // A range ending past the file size fails before any seek.
        if (at + n > size_) return false;
        in_.seekg(std::streamoff(at));
        return bool(in_.read(reinterpret_cast<char*>(to), std::streamsize(n)));
    }
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

}  // namespace

FrameProbe ProbeFrameRate(const std::string& path) {
    FrameProbe probe;
    SttsWalker walker(path);
    std::vector<std::vector<std::uint8_t>> tables;
    // Tables arrive in file order; the loop below checks every table but the last.
    if (!walker.ok() || !walker.Walk(0, walker.size(), 0, &tables) || tables.size() < 2)
        return probe;  // a movie needs a picture track and the sound track after it
    for (std::size_t t = 0; t + 1 < tables.size(); ++t) {
        const auto& p = tables[t];
        // After 4 bytes of version and flags come a 32-bit entry count and then count/delta pairs
        // of 8 bytes each; a payload shorter than its count says fails the probe.
        if (p.size() < 8) return FrameProbe{};
        const std::uint32_t entries = Be32(p.data() + 4);
        if (entries == 0 || p.size() < 8 + std::uint64_t(entries) * 8) return FrameProbe{};
        std::uint32_t total = 0, samples = 0;  // 32-bit, as the recorder's own reader sums
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::uint32_t count = Be32(p.data() + 8 + e * 8);
            const std::uint32_t delta = Be32(p.data() + 12 + e * 8);
            // total is the sum of count × delta, wrapping in 32 bits; deltas are read as
            // microseconds here.
            total += count * delta;
            samples += count;
        }
        if (samples == 0) return FrameProbe{};
        // E.g. 1800 frames of delta 33333 give total 59,999,400, an average of 33333, intervalMs
        // 33 and about 60 seconds.
        const std::uint32_t intervalMs = (total / samples) / 1000;
        const float seconds = float(total) / 1'000'000.0f;
        // Only the first two tracks' values are kept; further tables are still checked.
        if (t < 2) {
            probe.intervalMs[t] = float(intervalMs);
            probe.durationS[t] = seconds;
        }
        ++probe.tracks;
        if (intervalMs == 0) return FrameProbe{};  // no frame rate: refuse rather than divide by 0
        // A clip of at most 2 seconds passes only at 15 frames per second (intervals 63 to 66 ms,
        // since 1000 / intervalMs truncates); otherwise the result is 2, unsupported.
        if (seconds <= 2.0f && 1000 / intervalMs != 15) {
            probe.result = 2;
            return probe;
        }
    }
    probe.result = 1;
    return probe;
}

float RateOfCode(int code) {
    // Unknown codes, 1 included, give normal speed.
    switch (code) {
        case 2:
            return 2.0f;
        case 4:
            return 4.0f;
        case -2:
            return 0.5f;
        case -4:
            return 0.25f;
        default:
            return 1.0f;
    }
}

CMovieEngine::CMovieEngine(int index, EventSink* events, media::AudioOutputFactory audio,
                           std::atomic<int>* lockCounter)
    : index_(index),
      events_(events),
      audio_(std::move(audio)),
      lockCounter_(lockCounter),
      telemetry_(lockCounter) {}

CMovieEngine::~CMovieEngine() {
    // The session is closed under the lock so no other caller uses the player while it goes away.
    std::lock_guard lock(lock_);
    if (player_) player_->CloseSession();
    player_.reset();
    telemetry_.UnloadTelemetry();
}

namespace {
// Holds the engine lock and counts the holder in the process-wide counter while it waits and
// holds.
class EngineLock {
  public:
    EngineLock(std::recursive_mutex& m, std::atomic<int>* counter) : m_(m), counter_(counter) {
        // The count rises before locking, so threads still waiting are counted too, and falls only
        // after unlocking.
        if (counter_) ++*counter_;
        m_.lock();
    }
    ~EngineLock() {
        m_.unlock();
        if (counter_) --*counter_;
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

  private:
    std::recursive_mutex& m_;
    std::atomic<int>* counter_;
};
}  // namespace

#define ENGINE_LOCK EngineLock engineLock_(lock_, lockCounter_)

// Requires a player whose session reports ready; most commands return 0 otherwise.
bool CMovieEngine::Ready() const { return player_ && player_->IsReady(); }

// The caller holds the lock; an index outside 0..1 gives null.
PresenterControl* CMovieEngine::PresenterLocked(int index) const {
    if (index < 0 || index > 1) return nullptr;
    return slots_[index].presenter;
}

void CMovieEngine::SetFamily(Family family) {
    ENGINE_LOCK;
    family_ = family;
}

Family CMovieEngine::GetFamily() const {
    // These plain lock_guard readers do not touch the shared counter.
    std::lock_guard lock(lock_);
    return family_;
}

int CMovieEngine::IsRecorderMovie(const std::string& path) {
    return IsRecorderMovie(path, GetFamily());
}

int CMovieEngine::IsRecorderMovie(const std::string& path, Family family) {
    ENGINE_LOCK;
    // The check itself is the free function; the engine adds only its lock and the 0/1 result.
    return quillar::IsRecorderMovie(path, family) ? 1 : 0;
}

int CMovieEngine::SetVideoWindows(media::VideoSlot window0, media::VideoSlot window1) {
    ENGINE_LOCK;
    // Only stored; the player created by the next EngineOpen receives them.
    slots_[0] = window0;
    slots_[1] = window1;
    return 1;
}

int CMovieEngine::SetCombinedMode(bool combined) {
    ENGINE_LOCK;
    combined_ = combined;
    return 1;
}

int CMovieEngine::EngineOpen(int index, const std::string& path) {
    ENGINE_LOCK;
    (void)index;
    {
        std::ifstream in(path, std::ios::binary);
        char head[260] = {};
        in.read(head, sizeof head);
        // Fewer than 8 bytes, or a first box not of type "ftyp", is refused before probing.
        if (in.gcount() < 8 || std::string(head + 4, 4) != "ftyp") return 0;
    }
    const FrameProbe probe = ProbeFrameRate(path);
    if (probe.result == 2) return 2;
    if (probe.result != 1) return 0;
    // Both records take the probe's values before the length checks below.
    for (int i = 0; i < 2; ++i) {
        windows_[i].intervalMs = probe.intervalMs[i];
        windows_[i].durationS = probe.durationS[i];
    }
    // Long enough, or a 15-frames-per-second clip (the recorder's short time-lapse movies).
    const bool fifteen = probe.intervalMs[0] > 0 && int(1000 / probe.intervalMs[0]) == 15;
    // E.g. a 0.9 s clip at 66 ms is accepted as 15 frames per second; a 0.9 s clip at 33 ms is
    // refused.
    if (!(probe.durationS[0] > 1.5f || fifteen)) return 0;
    // The picture track must hold at least one whole frame: 900 ms / 66 ms gives 13.
    if (std::int64_t(probe.durationS[0] * 1000.0f / probe.intervalMs[0]) <= 0) return 0;

    if (player_) {
        // The previous file's view is kept for this one.
        DisplayState s;
        if (player_->IsReady())
            for (int k = 0; k < 2; ++k)
                if (slots_[k].presenter) player_->ReadDisplayState(k, &s);
        player_->CloseSession();
    }
    // The new player gets both surface slots, the event sink and the audio factory; display-state
    // blocks and frame-skip mode follow before OpenFile.
    player_ = std::make_unique<media::CPlayer>(index_, slots_[0], slots_[1], events_, audio_);
    player_->SetDisplayStateBlocks(&blocks_[0], &blocks_[1]);
    player_->SetFrameSkipMode(frameSkip_);
    // A failed open drops the player, so Ready() is false afterwards, and leaves opened_
    // unchanged.
    if (player_->OpenFile(path, combined_) != media::PlayerResult::Ok) {
        player_.reset();
        return 0;
    }
    opened_ = true;
    player_->SetRate(1.0f, false);
    // A new file starts stopped at normal rate.
    playState_ = 1;
    return 1;
}

int CMovieEngine::EngineClose() {
    ENGINE_LOCK;
    if (player_) {
        if (player_->IsReady()) {
            DisplayState s;
            for (int k = 0; k < 2; ++k)
                if (slots_[k].presenter) player_->ReadDisplayState(k, &s);
            // A ready session is paused before it is closed.
            player_->Pause();
        }
        player_->CloseSession();
        player_.reset();
    }
    playState_ = 0;
    opened_ = false;
    return 1;
}

int CMovieEngine::EnginePlay() {
    ENGINE_LOCK;
    if (!Ready()) return 0;
    // Already playing counts as success; CCameraPair may set state 2 without starting the player
    // to hold a clip on its last picture.
    if (playState_ == 2) return 1;
    const auto r = player_->Play();
    if (r != media::PlayerResult::Ok) return 0;
    playState_ = 2;
    return 1;
}

int CMovieEngine::EnginePause() {
    ENGINE_LOCK;
    if (!Ready()) return 0;
    if (playState_ == 3) return 1;
    player_->Pause();  // refused (and harmless) when the session is not running
    playState_ = 3;
    return 1;
}

int CMovieEngine::EngineStop() {
    ENGINE_LOCK;
    if (!Ready()) return 0;
    // Stop differs from pause only in play state, 1 rather than 3; the player is paused either
    // way.
    if (playState_ == 1) return 1;
    player_->Pause();
    playState_ = 1;
    return 1;
}

int CMovieEngine::SeekPlayingFrame(std::int64_t frame) {
    ENGINE_LOCK;
    // Only while playing. Player time is interval × frame × 10000 in double: frame 300 at 33 ms
    // gives 99,000,000.
    if (!Ready() || playState_ != 2) return 0;
    const double pos = double(windows_[0].intervalMs) * double(frame) * 10000.0;
    return player_->SeekPlaying(std::int64_t(pos)) == media::PlayerResult::Ok ? 1 : 0;
}

int CMovieEngine::SeekFrame(int index, std::int64_t frame) {
    ENGINE_LOCK;
    if (!Ready() || index < 0 || index > 1) return 0;
    // Above 2^24 the product is rounded: frame 100000 at 33 ms, 3.3e10, lands on a multiple of
    // 2048.
    const float pos = windows_[index].intervalMs * float(frame) * 10000.0f;  // single precision
    return player_->Scrub(std::int64_t(pos)) == media::PlayerResult::Ok ? 1 : 0;
}

std::int64_t CMovieEngine::GetPositionFrame(int index) {
    ENGINE_LOCK;
    if (!Ready() || index < 0 || index > 1 || windows_[index].intervalMs <= 0) return -1;
    const std::int64_t pos = player_->GetPosition();
    if (pos < 0) return -1;
    // Inverse of the seek formula, truncated: position 9,900,000 at 33 ms gives frame 30.
    return std::int64_t(double(pos) / (double(windows_[index].intervalMs) * 10000.0));
}

std::int64_t CMovieEngine::GetDurationFrames(int index) {
    ENGINE_LOCK;
    if (!Ready() || index < 0 || index > 1 || windows_[index].intervalMs <= 0) return 0;
    // Failure reads as 0 frames, not -1.
    return std::int64_t(double(player_->Duration()) /
                        (double(windows_[index].intervalMs) * 10000.0));
}

float CMovieEngine::GetFrameInterval(int index) {
    ENGINE_LOCK;
    // No readiness check: the probed interval stays after a close.
    if (index < 0 || index > 1) return 0;
    return windows_[index].intervalMs;
}

float CMovieEngine::GetStreamFrameDuration(int index) {
    ENGINE_LOCK;
    if (!Ready()) return 0.0f;
    return float(player_->Stream(index).frameDuration);
}

int CMovieEngine::GetVideoSize(int index, int* width, int* height) {
    ENGINE_LOCK;
    if (!Ready() || !width || !height) return 0;
    const media::StreamInfo s = player_->Stream(index);
    // width and height are written only when the stream exists.
    if (!s.present) return 0;
    *width = s.width;
    *height = s.height;
    return 1;
}

int CMovieEngine::SetRateCode(int code) {
    ENGINE_LOCK;
    float rate = 1.0f;
    switch (code) {
        case -1:  // toggle ×0.5 / ×1 (this player cannot play backwards)
            // From ×1 (code 1) the toggle goes to ×0.5 and stores -2; from any other code it
            // returns to ×1.
            if (rateCode_ == 1) {
                rate = 0.5f;
                code = -2;
            } else {
                rate = 1.0f;
                code = 1;
            }
            break;
        case 1:
        case 2:
        case 4:
        case -2:
        case -4:
            rate = RateOfCode(code);
            break;
        default:
            rate = 1.0f;
            break;
    }
    // The resulting code is stored even without a player.
    rateCode_ = code;
    if (player_) {
        // Sound only at ×1; every other rate sets volume 0, while volume_ keeps the level for the
        // return to ×1.
        if (player_->IsReady()) player_->SetVolume(code == 1 ? volume_ : 0);
        // The second argument is true only for ×2 and ×4.
        player_->SetRate(rate, rate >= 2.0f);
    }
    return 1;
}

int CMovieEngine::RateCode() {
    ENGINE_LOCK;
    return rateCode_;
}

int CMovieEngine::SetEngineVolume(int level) {
    ENGINE_LOCK;
    // Clamped to 0..65535 and stored even when no session is ready, so a later rate change or
    // placement uses it.
    level = std::clamp(level, 0, 65535);
    if (player_ && player_->IsReady()) player_->SetVolume(rateCode_ == 1 ? level : 0);
    volume_ = level;
    return 1;
}

int CMovieEngine::PlaceLocked(int index, bool keepAspect) {
    PresenterControl* p = PresenterLocked(index);
    Window& w = windows_[index];
    int cw = 0, ch = 0;
    // Without a presenter the surface size stays 0 × 0.
    if (p) p->SurfaceSize(&cw, &ch);
    Rect r{0, 0, cw, ch};
    if (w.zoom != 0.0f) {
        // zoom 0 skips scaling; otherwise the rectangle grows by zoom − 1 around the centre point:
        // W 800, centreX 200 and zoom 2 move left by 200 and right by 600, 1600 wide.
        const float W = float(cw), H = float(ch), s = w.zoom - 1.0f;
        if (W > 0 && H > 0) {
            r.left -= int(w.centreX / W * W * s);
            r.right += int((1.0f - w.centreX / W) * W * s);
            r.top -= int(w.centreY / H * H * s);
            r.bottom += int((1.0f - w.centreY / H) * H * s);
        }
        // A negative zoom turns the rectangle inside out; that is refused with 0 and nothing is
        // placed.
        if (r.right < r.left) return 0;
    }
    r.left += w.offsetX;
    r.right += w.offsetX;
    r.top += w.offsetY;
    r.bottom += w.offsetY;
    // The unfitted rectangle is kept in the window record even when the aspect fit changes dest.
    w.picture = r;
    Rect dest = r;
    if (keepAspect && Ready()) {
        const media::StreamInfo s = player_->Stream(index);
        const int rw = r.right - r.left, rh = r.bottom - r.top;
        if (s.present && s.width > 0 && s.height > 0 && rw > 0 && rh > 0) {
            int fw = rw, fh = rh;
            // Fits the stream inside r, centred: 800 × 600 with a 1920 × 1080 stream gives 800 ×
            // 450 at top 75, then 2 pixels are added to width and height.
            if (double(rw) / rh > double(s.width) / s.height)
                fw = int(double(rh) * s.width / s.height);
            else
                fh = int(double(rw) * s.height / s.width);
            dest.left = r.left + (rw - fw) / 2;
            dest.top = r.top + (rh - fh) / 2;
            dest.right = dest.left + fw + 2;
            dest.bottom = dest.top + fh + 2;
        }
    }
    if (player_) player_->SetDestinationRect(index, dest, keepAspect);
    // Placement reapplies the rate-dependent volume while a file is stopped, playing or paused.
    if (player_ && player_->IsReady() && playState_ >= 1 && playState_ <= 3)
        player_->SetVolume(rateCode_ == 1 ? volume_ : 0);
    return 1;
}

int CMovieEngine::SetAspectMode(int index, int mode) {
    ENGINE_LOCK;
    if (index < 0 || index > 1) return 0;
    // Placement uses the new mode before it is stored; mode 1 keeps aspect, any other value does
    // not.
    const int r = PlaceLocked(index, mode == 1);
    windows_[index].aspectMode = mode == 1 ? 1 : 0;
    return r;
}

int CMovieEngine::SetZoom(int index, int centreX, int centreY, int offsetX, int offsetY, float zoom,
                          bool keepAspect) {
    ENGINE_LOCK;
    if (index < 0 || index > 1) return 0;
    Window& w = windows_[index];
    w.centreX = centreX;
    w.centreY = centreY;
    w.offsetX = offsetX;
    w.offsetY = offsetY;
    w.zoom = zoom;
    // A stored aspect mode of 1 forces the aspect fit even when keepAspect is false.
    return PlaceLocked(index, keepAspect || w.aspectMode == 1);
}

int CMovieEngine::DragModelView(int index, float dx, float dy, float zoom) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    // These presenter commands need a ready session and a presenter in that slot.
    if (!Ready() || !p) return 0;
    return p->DragModelView(dx, dy, zoom);
}

int CMovieEngine::CommitSphereDrag(int index) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!Ready() || !p) return 0;
    p->CommitSphereDrag();
    return 1;
}

int CMovieEngine::ToggleMirror(int index) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!Ready() || !p) return 0;
    return p->ToggleMirror() ? 1 : 0;
}

int CMovieEngine::SetDisplayModel(int index, int model) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!Ready() || !p) return 0;
    return p->SetDisplayModel(model) ? 1 : 0;
}

int CMovieEngine::SetModelAspect(int index, int numerator, int denominator) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!Ready() || !p) return 0;
    return p->SetModelAspect(numerator, denominator) ? 1 : 0;
}

int CMovieEngine::ResetSphereView(int index) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!Ready() || !p) return 0;
    p->ResetSphereView();
    return 1;
}

int CMovieEngine::SetFrameSkipMode(int index, int mode) {
    ENGINE_LOCK;
    // Stored for future players as well as applied to the current player and this surface's
    // presenter.
    frameSkip_ = mode;
    if (player_) player_->SetFrameSkipMode(mode);
    PresenterControl* p = PresenterLocked(index);
    if (p) p->SetFrameSkipMode(mode);
    return 1;
}

int CMovieEngine::EnablePresenter(int index, bool on) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    // No session is needed, so drawing can be switched before a file opens.
    if (!p) return 0;
    p->EnableDrawing(on);
    return 1;
}

int CMovieEngine::RefreshWindow(int index) {
    ENGINE_LOCK;
    if (!Ready()) return 0;
    auto r = player_->RefreshPresenter(index);
    // With frame skipping on, a successful refresh is repeated once.
    if (r == media::PlayerResult::Ok && frameSkip_ != 0) r = player_->RefreshPresenter(index);
    return r == media::PlayerResult::Ok ? 1 : 0;
}

int CMovieEngine::SaveStill(int index, const std::string& path, int quality) {
    ENGINE_LOCK;
    PresenterControl* p = PresenterLocked(index);
    if (!p) return 0;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // The grab must hold at least width × height × 4 bytes; any extra is cut off by the resize
    // below.
    if (!p->GrabImage(&rgba, &w, &h) || w <= 0 || h <= 0 ||
        rgba.size() < std::size_t(w) * std::size_t(h) * 4)
        return 0;
    RgbaImage picture;
    picture.width = w;
    picture.height = h;
    picture.pixels = std::move(rgba);
    picture.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    // Written whole under its name (the same writer as every still), or not at all.
    std::string error;
    // Quality is clamped to 1..100; a failed write is logged with its reason and returns 0.
    if (WriteJpegFile(picture, std::clamp(quality, 1, 100), path, &error)) return 1;
    LogError("still", error);
    return 0;
}

int CMovieEngine::LoadTelemetry(const std::string& path) {
    return LoadTelemetry(path, GetFamily());
}

int CMovieEngine::LoadTelemetry(const std::string& path, Family family) {
    // Takes no engine lock here; the duration in frames is 0 when no file is ready.
    const std::int64_t frames = GetDurationFrames(0);
    const bool ok = telemetry_.LoadTelemetry(path, frames, family);
    // A failed load also clears the flag.
    telemetryLoaded_ = ok;
    return ok ? 1 : 0;
}

int CMovieEngine::UnloadTelemetry() {
    telemetry_.UnloadTelemetry();
    telemetryLoaded_ = false;
    return 1;
}

int CMovieEngine::PlayState() const {
    std::lock_guard lock(lock_);
    return playState_;
}

void CMovieEngine::SetPlayState(int state) {
    ENGINE_LOCK;
    playState_ = state;
}

bool CMovieEngine::Opened() const {
    std::lock_guard lock(lock_);
    return opened_;
}

void CMovieEngine::ResetOpened() {
    ENGINE_LOCK;
    opened_ = false;
    // The player itself is kept; only the flags clear, so Opened() is false until the next
    // successful EngineOpen.
    hasRear_ = false;
}

bool CMovieEngine::HasRear() const {
    std::lock_guard lock(lock_);
    // Reads the player's answer, false with no player.
    return player_ ? player_->HasRear() : false;
}

CMovieEngine::Window CMovieEngine::WindowRecord(int index) const {
    std::lock_guard lock(lock_);
    // index & 1 maps any index to record 0 or 1.
    return windows_[index & 1];
}

DisplayState CMovieEngine::DisplayBlock(int index) const {
    std::lock_guard lock(lock_);
    return blocks_[index & 1];
}

}  // namespace quillar
