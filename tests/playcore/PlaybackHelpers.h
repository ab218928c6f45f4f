#pragma once
// Shared pieces of the playback tests: a frame sink that reads the frame mark of every picture
// it is given, a presenter stand-in, and the expected picture for a position.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "playcore/PresenterControl.h"
#include "playcore/media/VideoFrame.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::test {

using SteadyClock = std::chrono::steady_clock;

// Records the frame mark of each presented picture and when it came.
class MarkSink : public media::FrameSink {
  public:
    explicit MarkSink(bool fisheye) : fisheye_(fisheye) {}
    struct Shown {
        int mark;
        std::int64_t position;  // the frame's presentation time (100 ns)
        SteadyClock::time_point at;
        int width, height;
    };
    void Present(media::VideoFramePtr f) override {
        const AVFrame* p = f->picture.get();
        const int mark =
            mkcard::ReadFrameMark(p->data[0], p->linesize[0], p->width, p->height, fisheye_);
        std::lock_guard lock(m_);
        shown_.push_back({mark, f->position100ns, SteadyClock::now(), p->width, p->height});
    }
    void Flush() override {
        std::lock_guard lock(m_);
        ++flushes_;
    }
    std::vector<Shown> Take() {
        std::lock_guard lock(m_);
        auto v = std::move(shown_);
        shown_.clear();
        return v;
    }
    std::vector<Shown> Peek() {
        std::lock_guard lock(m_);
        return shown_;
    }
    int LastMark() {
        std::lock_guard lock(m_);
        return shown_.empty() ? -2 : shown_.back().mark;
    }
    int Flushes() {
        std::lock_guard lock(m_);
        return flushes_;
    }

  private:
    bool fisheye_;
    std::mutex m_;
    std::vector<Shown> shown_;
    int flushes_ = 0;
};

// A presenter that keeps what it is told, for checking what the engine passes through.
class FakePresenter : public PresenterControl {
  public:
    void SetDisplayState(const DisplayState& s) override {
        std::lock_guard lock(m_);
        state = s;
        ++stateSets;
    }
    DisplayState GetDisplayState() override {
        std::lock_guard lock(m_);
        return state;
    }
    bool SetDisplayModel(int model) override {
        std::lock_guard lock(m_);
        if (model < 1 || model > 5) return false;
        state.model = model;
        return true;
    }
    int DragModelView(float, float, float) override { return 1; }
    void CommitSphereDrag() override {}
    int ToggleMirror() override {
        std::lock_guard lock(m_);
        mirrored = !mirrored;
        return mirrored ? 1 : 0;
    }
    bool SetModelAspect(int, int) override { return true; }
    void ResetSphereView() override {}
    void SetFrameSkipMode(int mode) override {
        std::lock_guard lock(m_);
        frameSkip = mode;
    }
    void EnableDrawing(bool on) override {
        std::lock_guard lock(m_);
        drawing = on;
    }
    bool DrawingEnabled() const override {
        std::lock_guard lock(m_);
        return drawing;
    }
    bool Refresh() override { return true; }
    void SurfaceSize(int* w, int* h) const override {
        *w = surfaceWidth;
        *h = surfaceHeight;
    }
    void SetDestinationRect(const Rect& r, bool keep) override {
        std::lock_guard lock(m_);
        dest = r;
        keepAspect = keep;
    }
    ViewRect GetModelViewRect() override { return {}; }
    bool GrabImage(std::vector<std::uint8_t>*, int*, int*) override { return false; }

    mutable std::mutex m_;
    DisplayState state;
    int stateSets = 0;
    bool mirrored = false;
    bool drawing = true;
    int frameSkip = -1;
    int surfaceWidth = 640, surfaceHeight = 360;
    Rect dest;
    bool keepAspect = false;
};

// The picture a held session shows at `position` (100 ns) for frames `deltaUs` apart: the last
// one whose time is at most position + ¾ frame .
inline int ExpectedMark(std::int64_t position, std::uint32_t deltaUs, int frames) {
    const std::int64_t frame100 = std::int64_t(deltaUs) * 10;
    const std::int64_t limit = position + 3 * (frame100 / 4);
    std::int64_t i = limit / frame100;
    if (i >= frames) i = frames - 1;
    return int(i < 0 ? 0 : i);
}

}  // namespace quillar::test
