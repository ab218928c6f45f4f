#pragma once
// What the recording flow needs from the two movie engines and the layer that pairs them: open a
// recording (front and rear file, or one combined file), drive it by camera selector (0 front,
// 1 rear, 2 both), read its position, duration and rate, and load its telemetry. Positions and
// durations are the engine's frame numbers (ticks of its integer-millisecond frame interval,
// those of the front engine when both play).
//
// The window adapts the real engines to this; the flow's tests use a stand-in.
//
// Threads: every call from the user-interface thread, except PrefetchTelemetry, which the
// telemetry loader and the prefetch of the next recording call from their own threads.
#include <cstdint>
#include <string>

namespace quillar::flow {

class CameraPair {
public:
  virtual ~CameraPair() = default;

  // Opens a recording; the engines later report each stream as opened (and at its end as ended)
  // through the window, tagged with `attempt`. Returns 1 on success, 0 on failure, 2 when a
  // file is not supported (too short).
  virtual int Open(const std::string& front, const std::string& rear, bool combined, std::uint64_t attempt) = 0;
  // Unloads the telemetry and closes both engines.
  virtual void Close() = 0;

  // Starts playing; false when it could not start.
  virtual bool Play(int selector) = 0;
  virtual void Pause(int selector) = 0;
  // Stops (the picture is held).
  virtual void Stop(int selector) = 0;
  // Held seek: the frame is shown and the play state does not change.
  virtual void Seek(int selector, std::int64_t frame) = 0;
  // Seek while playing (keeps both pictures aligned after a rate change).
  virtual void SeekPlaying(int selector, std::int64_t frame) = 0;

  virtual int PlayState(int selector) = 0;              // 0 closed, 1 stopped, 2 playing, 3 paused
  virtual std::int64_t Position(int selector) = 0;      // −1 when the clock cannot be read
  virtual std::int64_t Duration(int selector) = 0;      // in frames; 0 when nothing is open
  virtual double FrameIntervalMs(int selector) = 0;     // 0 when not known
  virtual int RateCode(int selector) = 0;               // 0 when the engine is not available
  virtual bool CanPlayBackwards(int selector) = 0;
  // Sets the rate code on every open engine (−1 toggles ×0.5 and ×1).
  virtual void SetRateCode(int code) = 0;
  virtual void SetVolume(int level) = 0;                // 0..65535; silent at every rate but ×1
  // Frame-skip mode (the operating mode) of the open engines.
  virtual void SetFrameSkipMode(int mode) = 0;

  // Loads the telemetry of the open recording (front file, else rear file); a prefetched set
  // for the same path is taken over. False when it cannot be read.
  virtual bool LoadTelemetry(const std::string& front, const std::string& rear) = 0;
  // Reads a recording's telemetry ahead (any thread); empty paths cancel a running prefetch.
  virtual void PrefetchTelemetry(const std::string& front, const std::string& rear) = 0;
};

}  // namespace quillar::flow
