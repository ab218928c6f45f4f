#pragma once
// CPlayer: the playback session of one movie engine. It plays one movie file on FFmpeg:
//
//   demux thread ─┬─ video packets ─ decode thread ─ scheduler thread ─ FrameSink (slot 0)
//                 ├─ video packets ─ decode thread ─ scheduler thread ─ FrameSink (slot 1)
//                 └─ audio packets ─ audio thread (decode, libswresample) ─ AudioOutput
//
// Streams are placed by type: the file's first video track goes to slot 0 (the front camera's
// window), its second video track to slot 1; further video tracks are not played. The first
// audio track feeds the audio output.
//
// The clock: at ×1 with sound it is the audio output's played position; at every other rate,
// or without sound, a steady clock × rate from the position where playback started. Every rate
// but ×1 is silent.
//
// States (PlayerState) and their changes:
//   Closed ─OpenFile→ Ready → OpenPending ─(file ready)→ Stopped ─Play→ Started ─Pause→ Paused
//   Paused ─Play→ Started; end of the presentation → Stopped; CloseSession → Closing → Closed.
// Play is refused unless Paused or Stopped, Pause unless Started (InvalidRequest; nothing
// changes). Scrub and SeekPlaying need an open file (Unexpected otherwise).
//
// Hold (Pause) is rate 0 at a position: the picture of that position is shown and kept; a Scrub
// while held shows the picture of the new position. The picture shown for a position p is the
// last one whose presentation time is at most p + ¾ frame, the same rule the scheduler uses
// while playing, so holding never changes the picture on screen.
//
// Messages (PlayerEvents.h), posted to the EventSink, never sent:
//   kMsgPlayerReady   once the file is open (asynchronously after OpenFile);
//   kMsgPlayerFailed  instead of ready, when the file cannot be played even without sound;
//   kMsgPlayerEnded   200 ms after the last picture of the presentation was due, once;
//   kMsgPlayerPaused  after each hold (Pause).
// When the sound cannot be rendered (the audio output fails to open, or the sound cannot be
// decoded), the file is opened again once without sound and plays silently.
//
// Threads: every public operation may be called from the user-interface thread (or any single
// control thread); they take the player's lock. FrameSink::Present and Flush are called on the
// scheduler threads; events are posted from the player's own threads.
#include <cstdint>
#include <memory>
#include <string>

#include "playcore/DisplayState.h"
#include "playcore/ModelBase.h"
#include "playcore/SphereModel.h"
#include "playcore/media/AudioOutput.h"

namespace quillar {
class EventSink;
class PresenterControl;
}  // namespace quillar

namespace quillar::media {

class FrameSink;

enum class PlayerState : std::int32_t {
    Closed = 0,
    Ready = 1,        // session made, no file yet
    OpenPending = 2,  // file being opened, not ready
    Started = 3,
    Paused = 4,   // held at rate 0
    Stopped = 5,  // ready, or the presentation ended
    Closing = 6,
};

enum class PlayerResult {
    Ok,
    InvalidRequest,  // the operation is not allowed in the current state
    Unexpected,      // no file open
    NoTarget,        // the slot, presenter or audio output needed is absent
    Failed,          // the file cannot be opened or read
};

// One video slot: where its frames go and the presenter that draws them (either may be null:
// a slot without a sink consumes its frames, counting them as presented).
struct VideoSlot {
    FrameSink* sink = nullptr;
    PresenterControl* presenter = nullptr;
};

// Figures of one video stream, for the engine and for tests.
struct StreamInfo {
    bool present = false;
    int width = 0, height = 0;
    double frameDuration = 0;  // seconds per frame from the stream's frame rate; 0 unknown
    bool interlaced = false;
};

// Counters of one scheduler since the last open, for tests and the benchmark.
struct SchedulerStats {
    std::int64_t presented = 0;  // frames handed to the sink (or counted as presented)
    std::int64_t late = 0;       // presented more than a quarter frame after their time
    std::int64_t dropped = 0;    // decoded and not presented (thinning, flush)
    std::int64_t skipped = 0;    // packets not decoded (thinning)
};

class CPlayer {
  public:
    // engineIndex: 0 or 1, carried in every event. `events` must outlive the player; `audio`
    // makes the output for each open (empty: play without sound).
    CPlayer(int engineIndex, VideoSlot slot0, VideoSlot slot1, EventSink* events,
            AudioOutputFactory audio);
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // The two display-state blocks owned by the engine: block k goes to the presenter of slot k
    // when a file opens.
    void SetDisplayStateBlocks(DisplayState* block0, DisplayState* block1);

    // Closes any open file, then opens `path` in the background: Ok with the state OpenPending,
    // then kMsgPlayerReady (state Stopped) or kMsgPlayerFailed (state Closed). `combined`: the
    // file holds both cameras (engine 0 then plays the rear picture too; see HasRear).
    PlayerResult OpenFile(const std::string& path, bool combined = false);
    PlayerResult Play();
    PlayerResult Pause();
    // Shows the picture at `position` (100-ns units) and holds it; the state is not changed.
    PlayerResult Scrub(std::int64_t position);
    // Plays from `position` at the stored rate; state Started.
    PlayerResult SeekPlaying(std::int64_t position);
    // 0..65535; re-applied after every pause. NoTarget (nothing stored) without sound.
    PlayerResult SetVolume(int level);
    // The clock in 100-ns units: 0 before anything played, -1 when it cannot be read.
    std::int64_t GetPosition() const;
    // Always safe; the state becomes Closed.
    void CloseSession();

    // The stored rate and thinning flag, applied by the next Play, SeekPlaying, Pause or Scrub.
    void SetRate(float rate, bool thinning);
    float Rate() const;
    // Stored for the presenters (2: every second frame drawn).
    void SetFrameSkipMode(int mode);

    // Copies the display state of the presenter of `slot` into *out (left default when the
    // slot or its presenter is absent) and into the engine's block of that slot.
    PlayerResult ReadDisplayState(int slot, DisplayState* out);
    // Re-applies the model of the presenter of `slot` and redraws it. NoTarget without one.
    PlayerResult RefreshPresenter(int slot);
    // The source rectangle of the active display model of slot 0 (zeros when there is none).
    PlayerResult GetModelViewRect(ViewRect* out);
    PlayerResult SetDestinationRect(int slot, const Rect& rect, bool keepAspect);

    PlayerState State() const;
    // True from the ready message until the file is closed: the engine's test before every
    // operation that needs the session.
    bool IsReady() const;
    bool HasRear() const;
    int VideoStreamCount() const;
    bool HasSound() const;  // sound is being rendered for the open file
    // Length of the presentation in 100-ns units (0 without a file).
    std::int64_t Duration() const;
    StreamInfo Stream(int slot) const;
    SchedulerStats Stats(int slot) const;
    PresenterControl* Presenter(int slot) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillar::media
