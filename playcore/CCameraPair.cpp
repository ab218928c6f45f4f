/*
 * Routes each camera-selector command either to one of two movie engines (two files) or to a
 * surface of engine 0 (combined file), and converts engine-1 frame numbers to and from engine-0
 * frames with Scale. SetCombinedMode must come before Open, since Open, ForSelector and most
 * commands branch on combined_ as it stands. Opened() on each engine decides which engines take
 * part in selector-2 commands and whether Scale applies, so Open clears it first. Results combine
 * as 1 when any addressed call returned 1.
 */
#include "playcore/CCameraPair.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace quillar {

void CCameraPair::SetCombinedMode(bool combined) {
    // Engine 1 is always set to two-file mode; only engine 0 ever opens a combined file.
    combined_ = combined;
    engines_[0]->SetCombinedMode(combined);
    engines_[1]->SetCombinedMode(false);
}

template <class Fn>
int CCameraPair::ForSelector(int selector, Fn fn, bool bothSurfacesWhenCombined) {
    // Combined: front maps to surface 0, rear to surface 1, and both to surface 0 alone unless the
    // caller asks for both surfaces.
    if (combined_) {
        if (selector == kPairBoth) {
            if (!bothSurfacesWhenCombined) return fn(*engines_[0], 0);
            const int a = fn(*engines_[0], 0);
            const int b = fn(*engines_[0], 1);
            return (a == 1 || b == 1) ? 1 : 0;
        }
        return fn(*engines_[0], selector == kPairRear ? 1 : 0);
    }
    // One camera reaches its engine whether or not it is open; with both, engines that are not
    // open are skipped.
    if (selector == kPairFront || selector == kPairRear) return fn(*engines_[selector], 0);
    int result = 0;
    for (int i = 0; i < 2; ++i)
        if (engines_[i]->Opened() && fn(*engines_[i], 0) == 1) result = 1;
    return result;
}

int CCameraPair::Open(const std::string& front, const std::string& rear) {
    // Clearing the flags first means an engine whose path is empty or whose open fails no longer
    // counts as opened.
    for (auto* e : engines_) e->ResetOpened();
    // The rear path is not used here; engine 0 plays both pictures.
    if (combined_) return engines_[0]->EngineOpen(0, front);
    int any = 0;
    if (!front.empty()) {
        const int r = engines_[0]->EngineOpen(0, front);
        // A 2 from the front file returns before the rear file is tried.
        if (r == 2) return 2;
        any |= r == 1;
    }
    if (!rear.empty()) {
        const int r = engines_[1]->EngineOpen(1, rear);
        if (r == 2) return 2;
        any |= r == 1;
    }
    // Front 1 and rear 0 give 1; both 0 give 0.
    return any ? 1 : 0;
}

int CCameraPair::Close() {
    engines_[0]->EngineClose();
    engines_[1]->EngineClose();
    return 1;
}

double CCameraPair::Scale() const {
    if (combined_ || !engines_[0]->Opened() || !engines_[1]->Opened()) return 1.0;
    const double i0 = engines_[0]->GetFrameInterval(0), i1 = engines_[1]->GetFrameInterval(0);
    // For example intervals 33 and 66 give k = 0.5, so engine-0 frame 300 is engine-1 frame 150.
    return (i0 > 0 && i1 > 0) ? i0 / i1 : 1.0;
}

int CCameraPair::Play(int selector) {
    if (combined_) {
        CMovieEngine& e = *engines_[0];
        // Front draws only surface 0, rear only surface 1, both draws both; the one session plays
        // either way.
        e.EnablePresenter(0, selector != kPairRear);
        e.EnablePresenter(1, selector != kPairFront);
        return e.EnginePlay();
    }
    if (selector != kPairBoth) return engines_[selector]->EnginePlay();
    // With one file open, only that engine plays.
    if (!engines_[0]->Opened() || !engines_[1]->Opened()) {
        int r = 0;
        for (auto* e : engines_)
            if (e->Opened() && e->EnginePlay() == 1) r = 1;
        return r;
    }
    // Two files of different length: the shorter one is not restarted near its end, so it stays
    // on its last pictures while the longer one plays on.
    const double i0 = engines_[0]->GetFrameInterval(0), i1 = engines_[1]->GetFrameInterval(0);
    const std::int64_t dur0 = engines_[0]->GetDurationFrames(0);
    const std::int64_t dur1 = engines_[1]->GetDurationFrames(0);
    // Engine 1's length in engine-0 frames: 900 frames at 66 ms against 33 ms gives 1800.
    const double dur1In0 = i0 > 0 ? double(dur1) * (i1 / i0) : double(dur1);
    const double d = std::fabs(double(dur0) - dur1In0);
    if (d <= double(kPairLengthTolerance)) {
        const int a = engines_[0]->EnginePlay();
        const int b = engines_[1]->EnginePlay();
        return (a == 1 || b == 1) ? 1 : 0;
    }
    // E.g. dur0 1800 and dur1In0 1700 differ by 100, more than 80, so engine 1 is the shorter one;
    // equal lengths also pick engine 1.
    const int shorter = double(dur0) < dur1In0 ? 0 : 1;
    CMovieEngine& s = *engines_[shorter];
    CMovieEngine& l = *engines_[1 - shorter];
    const std::int64_t durS = shorter == 0 ? dur0 : dur1;
    const std::int64_t posS = s.GetPositionFrame(0);
    int r = 0;
    // Within 100 frames of its end the shorter engine is only marked playing, without starting its
    // player, so a later EnginePlay returns early for it and it holds its last picture. A position
    // of -1 (not ready) plays normally.
    if (posS >= 0 && posS + kPairEndMargin >= durS) {
        s.SetPlayState(2);
        r = 1;
    } else {
        r = s.EnginePlay();
    }
    const int b = l.EnginePlay();
    return (r == 1 || b == 1) ? 1 : 0;
}

int CCameraPair::Pause(int selector) {
    // false: in combined mode selector 2 pauses the one session once, not once per surface.
    return ForSelector(
        selector, [](CMovieEngine& e, int) { return e.EnginePause(); }, false);
}

int CCameraPair::Stop(int selector) {
    return ForSelector(
        selector, [](CMovieEngine& e, int) { return e.EngineStop(); }, false);
}

int CCameraPair::Seek(int selector, std::int64_t frame) {
    if (combined_ || selector != kPairBoth) {
        // In combined mode both surfaces share engine 0's timeline, so nothing is scaled; the rear
        // engine of two files gets frame × k.
        const double k = (!combined_ && selector == kPairRear) ? Scale() : 1.0;
        return ForSelector(
            selector,
            [&](CMovieEngine& e, int) { return e.SeekFrame(0, std::int64_t(double(frame) * k)); },
            false);
    }
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        CMovieEngine& e = *engines_[i];
        if (!e.Opened()) continue;
        const std::int64_t target = i == 1 ? std::int64_t(double(frame) * Scale()) : frame;
        const std::int64_t dur = e.GetDurationFrames(0);
        // Each engine stays at least 80 frames before its end: with duration 1000, target 900 goes
        // to 900 but target 950 goes to 920; a duration below 80 gives 0.
        const std::int64_t to = dur > target + kPairLengthTolerance
                                    ? target
                                    : std::max<std::int64_t>(dur - kPairLengthTolerance, 0);
        if (e.SeekFrame(0, to) == 1) result = 1;
    }
    return result;
}

int CCameraPair::SeekForward(int selector, std::int64_t frame) {
    if (combined_ || selector != kPairBoth) return Seek(selector, frame);
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        CMovieEngine& e = *engines_[i];
        if (!e.Opened()) continue;
        const std::int64_t target = i == 1 ? std::int64_t(double(frame) * Scale()) : frame;
        const std::int64_t dur = e.GetDurationFrames(0);
        // A target beyond reach pulls the engine back to duration − 80 only when it is before that
        // point: with duration 1000 and target 950, position 500 goes to 920, position 930 stays.
        if (dur > target + kPairLengthTolerance) {
            if (e.SeekFrame(0, target) == 1) result = 1;
        } else if (e.GetPositionFrame(0) < dur - kPairLengthTolerance) {
            if (e.SeekFrame(0, std::max<std::int64_t>(dur - kPairLengthTolerance, 0)) == 1)
                result = 1;
        }
    }
    return result;
}

int CCameraPair::SeekPlaying(int selector, std::int64_t frame) {
    const double k = Scale();
    // The combined session seeks as one, whatever the selector. Each engine accepts this seek only
    // while it is playing.
    if (combined_) return engines_[0]->SeekPlayingFrame(frame);
    if (selector != kPairBoth)
        return engines_[selector]->SeekPlayingFrame(
            selector == kPairRear ? std::int64_t(double(frame) * k) : frame);
    int r = 0;
    for (int i = 0; i < 2; ++i)
        if (engines_[i]->Opened() &&
            engines_[i]->SeekPlayingFrame(i == 1 ? std::int64_t(double(frame) * k) : frame) == 1)
            r = 1;
    return r;
}

CMovieEngine& CCameraPair::ReferenceEngine() {
    if (combined_) return *engines_[0];
    // The engine with telemetry leads; engine 1 leads only when engine 0 has none and engine 1 is
    // open.
    if (engines_[0]->TelemetryLoaded() || !engines_[1]->Opened()) return *engines_[0];
    return *engines_[1];
}

std::int64_t CCameraPair::GetPositionFrame(int selector) {
    if (combined_) return engines_[0]->GetPositionFrame(selector == kPairRear ? 1 : 0);
    CMovieEngine& e = selector == kPairBoth ? ReferenceEngine() : *engines_[selector & 1];
    const std::int64_t f = e.GetPositionFrame(0);
    // Engine-0 frames and -1 (no position) pass through; engine-1 frames are divided by k: 150 at
    // k = 0.5 reads as 300.
    if (f < 0 || e.Index() == 0) return f;
    const double k = Scale();
    return k > 0 ? std::int64_t(double(f) / k) : f;
}

std::int64_t CCameraPair::GetDurationFrames(int selector) {
    if (combined_) return engines_[0]->GetDurationFrames(selector == kPairRear ? 1 : 0);
    CMovieEngine& e = selector == kPairBoth ? ReferenceEngine() : *engines_[selector & 1];
    const std::int64_t f = e.GetDurationFrames(0);
    // Same conversion as GetPositionFrame; the engines report 0 rather than -1 when they cannot.
    if (e.Index() == 0) return f;
    const double k = Scale();
    return k > 0 ? std::int64_t(double(f) / k) : f;
}

float CCameraPair::GetFrameInterval(int selector) {
    if (combined_) return engines_[0]->GetFrameInterval(selector == kPairRear ? 1 : 0);
    CMovieEngine& e = selector == kPairBoth ? ReferenceEngine() : *engines_[selector & 1];
    // Not converted: the chosen engine's own interval in milliseconds.
    return e.GetFrameInterval(0);
}

int CCameraPair::SetRateCode(int code) {
    // Both engines get the code whether or not they have a file open.
    engines_[0]->SetRateCode(code);
    engines_[1]->SetRateCode(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 1;
}

int CCameraPair::SetVolume(int level) {
    engines_[0]->SetEngineVolume(level);
    engines_[1]->SetEngineVolume(level);
    return 1;
}

// Passes the surface index to the engine call and asks for both surfaces in combined mode; in
// two-file mode the index is always 0.
#define PER_SURFACE(call) \
    ForSelector(          \
        selector, [&](CMovieEngine& e, int i) { return e.call; }, true)

int CCameraPair::SetDisplayModel(int selector, int model) {
    return PER_SURFACE(SetDisplayModel(i, model));
}
int CCameraPair::DragModelView(int selector, float dx, float dy, float zoom) {
    return PER_SURFACE(DragModelView(i, dx, dy, zoom));
}
int CCameraPair::CommitSphereDrag(int selector) { return PER_SURFACE(CommitSphereDrag(i)); }
int CCameraPair::ToggleMirror(int selector) { return PER_SURFACE(ToggleMirror(i)); }
int CCameraPair::SetModelAspect(int selector, int numerator, int denominator) {
    return PER_SURFACE(SetModelAspect(i, numerator, denominator));
}
int CCameraPair::ResetSphereView(int selector) { return PER_SURFACE(ResetSphereView(i)); }
int CCameraPair::SetFrameSkipMode(int selector, int mode) {
    return PER_SURFACE(SetFrameSkipMode(i, mode));
}
int CCameraPair::EnablePresenter(int selector, bool on) {
    return PER_SURFACE(EnablePresenter(i, on));
}
int CCameraPair::RefreshWindow(int selector) { return PER_SURFACE(RefreshWindow(i)); }
int CCameraPair::SetAspectMode(int selector, int mode) {
    return PER_SURFACE(SetAspectMode(i, mode));
}
int CCameraPair::SetZoom(int selector, int centreX, int centreY, int offsetX, int offsetY,
                         float zoom, bool keepAspect) {
    return PER_SURFACE(SetZoom(i, centreX, centreY, offsetX, offsetY, zoom, keepAspect));
}
int CCameraPair::SaveStill(int selector, const std::string& path, int quality) {
    // false: in combined mode selector 2 saves only surface 0's picture.
    return ForSelector(
        selector, [&](CMovieEngine& e, int i) { return e.SaveStill(i, path, quality); }, false);
}
int CCameraPair::GetVideoSize(int selector, int* width, int* height) {
    return ForSelector(
        selector, [&](CMovieEngine& e, int i) { return e.GetVideoSize(i, width, height); }, false);
}

void CCameraPair::SetFamily(Family family) {
    engines_[0]->SetFamily(family);
    engines_[1]->SetFamily(family);
}

int CCameraPair::LoadTelemetry(int selector, const std::string& path) {
    // Combined: the selector is ignored and the telemetry goes to engine 0.
    if (combined_) return engines_[0]->LoadTelemetry(path);
    return ForSelector(
        selector, [&](CMovieEngine& e, int) { return e.LoadTelemetry(path); }, false);
}

int CCameraPair::UnloadTelemetry(int selector) {
    if (combined_) return engines_[0]->UnloadTelemetry();
    return ForSelector(
        selector, [&](CMovieEngine& e, int) { return e.UnloadTelemetry(); }, false);
}

}  // namespace quillar
