#pragma once
// The viewer's sound output: Qt Multimedia's QAudioSink on the default output device.
//
// The sink lives on a thread of its own with an event loop; the session's audio thread writes
// into a ring buffer that the sink pulls from. PlayedFrames counts the frames the sink has taken
// minus those still in its device buffer. Open fails (and the session plays silently) when
// there is no output device or the device refuses the format.
#include <memory>

#include "playcore/media/AudioOutput.h"

namespace quillar::ui {

class QtAudioOutput : public media::AudioOutput {
  public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    bool Open(const media::AudioFormat& format) override;
    void Close() override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    std::size_t FreeFrames() const override;
    std::size_t Write(const std::int16_t* samples, std::size_t frames) override;
    std::int64_t PlayedFrames() const override;
    void SetVolume(float volume) override;

    // A factory for CMovieEngine / CPlayer.
    static media::AudioOutputFactory Factory();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillar::ui
