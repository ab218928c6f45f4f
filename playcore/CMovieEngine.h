#pragma once
// CMovieEngine: one playback unit (one camera). It accepts or refuses a recorder movie, opens
// it in a CPlayer, drives it (play, hold, seek by frame number, rate, volume), places the
// picture in its surfaces, passes display-model commands to the presenters and owns the
// telemetry of the open file.
//
// Frame numbers: the engine counts in ticks of its frame interval, an integer number of
// milliseconds computed from the movie's own sample tables (33 ms for 30 fps, 66 ms for 15 fps).
// Position p (100-ns units) is frame p / (interval × 10 000), truncated; frame f is at
// interval × f × 10 000. Telemetry's frame map uses the same unit.
//
// Results: 1 success, 0 failure, 2 (EngineOpen only) a file the engine does not support.
// Operations that need the session return 0 at once until the player reports ready.
//
// Threads: every operation takes the engine lock for its whole duration and is meant for the
// user-interface thread; the player's events arrive on the EventSink given at construction.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mp4/Family.h"
#include "mp4/TelemetryHolder.h"
#include "playcore/DisplayState.h"
#include "playcore/SphereModel.h"
#include "playcore/media/AudioOutput.h"
#include "playcore/media/CPlayer.h"

namespace quillar {

class EventSink;

// Result of the frame-rate probe of a movie's sample tables.
struct FrameProbe {
    int result = 0;                // 1 probed, 0 failed (a track without entries), 2 unsupported
    int tracks = 0;                // tracks probed (every track but the last)
    float intervalMs[2] = {0, 0};  // integer milliseconds per frame of tracks 0 and 1
    float durationS[2] = {0, 0};   // seconds of tracks 0 and 1
};
// The probe: for every track but the last, total = Σ count × delta and samples = Σ count over
// its "stts"; duration = total / 1 000 000 s, interval = (total ÷ samples) ÷ 1000 ms (integer
// divisions). A track without entries or without samples fails the probe (0); a track of at
// most 2.0 s whose integer frame rate is not 15 makes the file unsupported (2).
FrameProbe ProbeFrameRate(const std::string& path);

// Rate of a rate code (1, 2, 4, -2, -4; others 1.0), for a player that cannot play backwards.
float RateOfCode(int code);

class CMovieEngine {
  public:
    struct Window {
        float zoom = 0;  // 0: no zoom rectangle
        int centreX = 0, centreY = 0;
        int offsetX = 0, offsetY = 0;
        Rect picture;          // the computed picture rectangle
        int aspectMode = 0;    // 0 stretch to the surface, 1 keep the picture's aspect
        float intervalMs = 0;  // frame interval of the corresponding video track
        float durationS = 0;   // duration of that track
    };

    // index: 0 front engine, 1 rear engine. `events` receives the player's messages (tagged
    // with the index); `audio` makes the sound output of each open (empty: no sound).
    // `lockCounter` (optional) counts threads waiting for or holding an engine or telemetry
    // lock.
    CMovieEngine(int index, EventSink* events, media::AudioOutputFactory audio,
                 std::atomic<int>* lockCounter = nullptr);
    ~CMovieEngine();
    CMovieEngine(const CMovieEngine&) = delete;
    CMovieEngine& operator=(const CMovieEngine&) = delete;

    int Index() const { return index_; }

    // The product family of the files this engine opens (where their telemetry lies). The
    // caller sets it when the source is chosen; the operations without a family argument use it.
    void SetFamily(Family family);
    Family GetFamily() const;

    // The recorder-movie test (telemetry end marker), under the engine lock.
    int IsRecorderMovie(const std::string& path);
    int IsRecorderMovie(const std::string& path, Family family);
    // The two surfaces used by the next open (window 0: the engine's own camera, or the front
    // picture of a combined file; window 1: the rear picture of a combined file).
    int SetVideoWindows(media::VideoSlot window0, media::VideoSlot window1);
    // The file holds both pictures (engine 0 alone plays it). Read by the next open.
    int SetCombinedMode(bool combined);

    // Probes, then opens `path`. 1 opened (the ready message follows), 0 failed, 2 unsupported.
    int EngineOpen(int index, const std::string& path);
    // Reads both display states back, closes the session; play state 0.
    int EngineClose();
    int EnginePlay();
    int EnginePause();
    // Holds the picture (not cleared); play state 1.
    int EngineStop();
    int SeekPlayingFrame(std::int64_t frame);
    int SeekFrame(int index, std::int64_t frame);
    // -1 when the clock cannot be read (or nothing is open).
    std::int64_t GetPositionFrame(int index);
    std::int64_t GetDurationFrames(int index);
    float GetFrameInterval(int index);
    float GetStreamFrameDuration(int index);
    int GetVideoSize(int index, int* width, int* height);

    // 1, 2, 4, -2, -4; -1 toggles ×0.5 / ×1. Every rate but ×1 is silent.
    int SetRateCode(int code);
    int RateCode();
    int SetEngineVolume(int level);

    int SetAspectMode(int index, int mode);
    int SetZoom(int index, int centreX, int centreY, int offsetX, int offsetY, float zoom,
                bool keepAspect);
    int DragModelView(int index, float dx, float dy, float zoom);
    int CommitSphereDrag(int index);
    int ToggleMirror(int index);
    int SetDisplayModel(int index, int model);
    int SetModelAspect(int index, int numerator, int denominator);
    int ResetSphereView(int index);
    int SetFrameSkipMode(int index, int mode);
    int EnablePresenter(int index, bool on);
    int RefreshWindow(int index);
    // JPEG of the current picture of surface `index`; 1 only when the file exists afterwards
    // with a non-zero size.
    int SaveStill(int index, const std::string& path, int quality = 90);

    // Telemetry of the open file (see TelemetryHolder); the frame map uses this engine's
    // frame numbers of window 0.
    int LoadTelemetry(const std::string& path);
    int LoadTelemetry(const std::string& path, Family family);
    int UnloadTelemetry();
    bool TelemetryLoaded() const { return telemetryLoaded_.load(); }
    TelemetryHolder& Telemetry() { return telemetry_; }

    // 0 nothing open, 1 stopped, 2 playing, 3 paused.
    int PlayState() const;
    // Used by the camera pair (play without starting, see CCameraPair::Play).
    void SetPlayState(int state);
    bool Opened() const;
    void ResetOpened();
    bool HasRear() const;
    // The window records and display blocks (tests, the still capture).
    Window WindowRecord(int index) const;
    DisplayState DisplayBlock(int index) const;
    media::CPlayer* Player() { return player_.get(); }

  private:
    bool Ready() const;  // player exists and reported ready; caller holds the lock
    int PlaceLocked(int index, bool keepAspect);
    PresenterControl* PresenterLocked(int index) const;

    const int index_;
    EventSink* events_;
    media::AudioOutputFactory audio_;
    std::atomic<int>* lockCounter_;
    mutable std::recursive_mutex lock_;
    media::VideoSlot slots_[2];
    Window windows_[2];
    DisplayState blocks_[2];
    bool combined_ = false;
    Family family_ = Family::KV21;
    int volume_ = 0;
    int rateCode_ = 1;
    int playState_ = 0;
    bool opened_ = false;
    bool hasRear_ = false;
    int frameSkip_ = 0;
    std::atomic<bool> telemetryLoaded_{false};
    std::unique_ptr<media::CPlayer> player_;
    TelemetryHolder telemetry_;
};

}  // namespace quillar
