#pragma once
// The camera pair: the layer between the main window and the two movie engines. A recording
// has its front and rear pictures either in two files (engine 0 plays the front file, engine 1
// the rear file) or in one combined file (engine 0 alone plays it, one surface per picture).
// The pair hides the difference: every operation takes a camera selector, 0 front, 1 rear,
// 2 both.
//
// Frame numbers are those of engine 0. With two files open, engine 1's frame numbers are
// engine 0's scaled by k = interval0 / interval1 (1.0 unless both intervals are positive).
//
// Results as the engines': 1 success, 0 failure, 2 (Open) unsupported file. With selector 2 in
// two-file mode an operation succeeds when either engine does. Threads: the user-interface
// thread.
#include <cstdint>
#include <string>

#include "playcore/CMovieEngine.h"

namespace quillar {

inline constexpr int kPairFront = 0;
inline constexpr int kPairRear = 1;
inline constexpr int kPairBoth = 2;

// Frames within which two movies count as equally long, and the margin kept before the end of
// the shorter one when seeking or starting near its end.
inline constexpr std::int64_t kPairLengthTolerance = 80;
inline constexpr std::int64_t kPairEndMargin = 100;

class CCameraPair {
  public:
    CCameraPair(CMovieEngine& front, CMovieEngine& rear) : engines_{&front, &rear} {}

    // Decided from the selected recording's file name each time a recording is selected.
    void SetCombinedMode(bool combined);
    bool Combined() const { return combined_; }

    // Opens a recording: the front path in engine 0 and the rear path in engine 1 (either may
    // be empty), or the combined path (`front`) in engine 0 with both surfaces. A 2 from any
    // engine is returned at once. 1 when at least one file opened.
    int Open(const std::string& front, const std::string& rear);
    int Close();

    int Play(int selector);
    int Pause(int selector);
    int Stop(int selector);
    // Held seek to engine-0 frame `frame`; with both cameras, an engine whose duration is not
    // beyond frame + 80 goes to max(duration − 80, 0) instead.
    int Seek(int selector, std::int64_t frame);
    // The same, but an engine already at or after duration − 80 is left where it is.
    int SeekForward(int selector, std::int64_t frame);
    int SeekPlaying(int selector, std::int64_t frame);
    // Read-outs in engine-0 frames; selector 2 reads the reference engine.
    std::int64_t GetPositionFrame(int selector);
    std::int64_t GetDurationFrames(int selector);
    float GetFrameInterval(int selector);
    // Engine 0 with its telemetry loaded, else engine 1 (two-file mode); engine 0 when combined.
    CMovieEngine& ReferenceEngine();
    // k = interval0 / interval1 when both files are open and both intervals are positive.
    double Scale() const;

    // Every created engine; then waits 100 ms.
    int SetRateCode(int code);
    int SetVolume(int level);

    // Per-surface commands: the selector picks the engine (two files) or the surface (combined).
    int SetDisplayModel(int selector, int model);
    int DragModelView(int selector, float dx, float dy, float zoom);
    int CommitSphereDrag(int selector);
    int ToggleMirror(int selector);
    int SetModelAspect(int selector, int numerator, int denominator);
    int ResetSphereView(int selector);
    int SetFrameSkipMode(int selector, int mode);
    int EnablePresenter(int selector, bool on);
    int RefreshWindow(int selector);
    int SetAspectMode(int selector, int mode);
    int SetZoom(int selector, int centreX, int centreY, int offsetX, int offsetY, float zoom,
                bool keepAspect);
    int SaveStill(int selector, const std::string& path, int quality = 90);
    int GetVideoSize(int selector, int* width, int* height);

    // Both engines' product family (see CMovieEngine::SetFamily).
    void SetFamily(Family family);
    int LoadTelemetry(int selector, const std::string& path);
    int UnloadTelemetry(int selector);

    CMovieEngine& Engine(int i) { return *engines_[i & 1]; }

  private:
    // Calls fn(engine, surfaceIndex) for what the selector addresses; 1 when any call gave 1.
    template <class Fn>
    int ForSelector(int selector, Fn fn, bool bothSurfacesWhenCombined);
    bool Created(int i) const { return engines_[i]->Opened(); }

    CMovieEngine* engines_[2];
    bool combined_ = false;
};

}  // namespace quillar
