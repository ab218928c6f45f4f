/*
 * Plays interleaved 16-bit sound through a QAudioSink that is created, driven and deleted only on
 * a private QThread. Every sink operation except the volume change is a blocking queued call, so
 * the caller waits until it is done. Write appends bytes to RingDevice under its mutex, and the
 * sink pulls them in readData; each pull samples the played position again. While the sink runs,
 * PlayedFrames carries that sample forward with the steady clock. Start does nothing until Open
 * has succeeded, and Close, Reset and the destructor drop all queued bytes.
 */
#include "playcore/ui/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace quillar::ui {
namespace {

using Clock = std::chrono::steady_clock;

// The sound written by the session, pulled by the sink on its thread.
class RingDevice : public QIODevice {
  public:
    std::mutex mutex;
    std::deque<char> bytes;
    // Upper limit on queued bytes, set by Open to a quarter second of sound; Write never fills
    // past it.
    std::size_t capacity = 0;
    std::function<void()> onRead;  // runs on the sink's thread after each read

    // Gives the sink at most maxSize bytes from the front of the queue, and 0 when the queue is
    // empty; the position callback runs after the lock is released.
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 n = 0;
        {
            std::lock_guard lock(mutex);
            n = std::min<qint64>(maxSize, qint64(bytes.size()));
            std::copy_n(bytes.begin(), n, data);
            bytes.erase(bytes.begin(), bytes.begin() + n);
        }
        if (onRead) onRead();
        return n;
    }
    // The sink only reads from this device; sound enters through QtAudioOutput::Write, which
    // appends to bytes directly.
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override {
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        // Counts the queued bytes plus whatever the QIODevice base class still holds in its own
        // buffer.
        return qint64(bytes.size()) + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }
};

}  // namespace

struct QtAudioOutput::Impl {
    QThread thread;
    // Because home has `thread` as its affinity, invokeMethod on it runs the lambdas on that
    // thread.
    QObject* home = nullptr;  // lives on `thread`; the sink's parent
    QAudioSink* sink = nullptr;
    RingDevice device;
    media::AudioFormat format;
    // Two bytes per Int16 sample times the channel count; it stays 2 until Open sets it.
    int bytesPerFrame = 2;
    bool started = false;  // start() called since the last reset
    float volume = 1.0f;
    // Played position, sampled on the sink's thread: processed µs at a steady time.
    std::atomic<std::int64_t> processedUs{0};
    std::atomic<std::int64_t> sampledAtNs{0};
    std::atomic<bool> running{false};

    template <class Fn>
    void OnSinkThread(Fn fn) {
        // Waits until fn has finished on the sink thread, so it must not be called from that
        // thread itself, where a blocking queued call deadlocks.
        QMetaObject::invokeMethod(home, fn, Qt::BlockingQueuedConnection);
    }
    void Sample() {
        if (!sink) return;
        // processedUSecs counts what the sink handed to the device; what still sits in the
        // device buffer has not been heard yet.
        const qint64 buffered = std::max<qint64>(0, sink->bufferSize() - sink->bytesFree());
        // Example: 48000 Hz stereo (4 bytes a frame) with 19200 bytes buffered gives 4800 frames,
        // which is 100000 µs; the max(1, …) guards avoid a division by zero before Open.
        const qint64 bufferedUs =
            buffered / std::max(1, bytesPerFrame) * 1'000'000 / std::max(1, format.sampleRate);
        // Clamped at 0, for the case where the buffered time exceeds the processed time.
        processedUs = std::max<qint64>(0, sink->processedUSecs() - bufferedUs);
        sampledAtNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
    }
};

QtAudioOutput::QtAudioOutput() : impl_(std::make_unique<Impl>()) {
    impl_->home = new QObject;
    impl_->home->moveToThread(&impl_->thread);
    impl_->thread.start();
    // The callback captures this and runs on the sink thread whenever the sink reads from the
    // device.
    impl_->device.onRead = [this] { impl_->Sample(); };
}

QtAudioOutput::~QtAudioOutput() {
    // Close deletes the sink, a child of home, before home itself is deleted on its own thread and
    // the thread is quit and joined.
    Close();
    QMetaObject::invokeMethod(
        impl_->home, [h = impl_->home] { delete h; }, Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

bool QtAudioOutput::Open(const media::AudioFormat& format) {
    // Any earlier sink is torn down first, so Open can be called again with a new format.
    Close();
    const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
    // With no default device, or a rate or channel count of zero or less, Open returns false and
    // the object stays closed.
    if (dev.isNull() || format.sampleRate <= 0 || format.channels <= 0) return false;
    QAudioFormat f;
    f.setSampleRate(format.sampleRate);
    f.setChannelCount(format.channels);
    f.setSampleFormat(QAudioFormat::Int16);
    if (!dev.isFormatSupported(f)) return false;
    impl_->format = format;
    impl_->bytesPerFrame = 2 * format.channels;
    // Example: 48000 Hz stereo gives 12000 frames × 4 bytes = 48000 bytes of room.
    impl_->device.capacity = std::size_t(format.sampleRate / 4) * std::size_t(impl_->bytesPerFrame);
    bool ok = false;
    impl_->OnSinkThread([&] {
        impl_->sink = new QAudioSink(dev, f, impl_->home);
        impl_->sink->setVolume(impl_->volume);
        impl_->device.open(QIODevice::ReadOnly);
        ok = impl_->sink->error() == QAudio::NoError;
    });
    // When the sink reports an error it is torn down at once, so sink is null again.
    if (!ok) Close();
    return ok;
}

void QtAudioOutput::Close() {
    impl_->OnSinkThread([&] {
        if (impl_->sink) {
            impl_->sink->stop();
            delete impl_->sink;
            impl_->sink = nullptr;
        }
        impl_->device.close();
    });
    std::lock_guard lock(impl_->device.mutex);
    impl_->device.bytes.clear();
    impl_->started = false;
    impl_->running = false;
}

void QtAudioOutput::Start() {
    impl_->OnSinkThread([&] {
        if (!impl_->sink) return;
        // The first Start after Open or Reset starts the sink pulling from the device, counting
        // from zero; every later Start resumes a suspended sink.
        if (!impl_->started) {
            impl_->processedUs = 0;
            impl_->sink->start(&impl_->device);
            impl_->started = impl_->sink->error() == QAudio::NoError;
        } else {
            impl_->sink->resume();
        }
        impl_->Sample();
    });
    // running follows started, so after a failed start PlayedFrames does not move the position
    // forward.
    impl_->running = impl_->started;
}

void QtAudioOutput::Stop() {
    impl_->OnSinkThread([&] {
        // Only a started sink is suspended, and the sample taken here holds the position at the
        // pause.
        if (impl_->sink && impl_->started) impl_->sink->suspend();
        impl_->Sample();
    });
    impl_->running = false;
}

void QtAudioOutput::Reset() {
    impl_->OnSinkThread([&] {
        // The sink is stopped instead of suspended, so the next Start calls start() again from
        // position zero.
        if (impl_->sink && impl_->started) impl_->sink->stop();
        impl_->started = false;
    });
    std::lock_guard lock(impl_->device.mutex);
    impl_->device.bytes.clear();
    impl_->processedUs = 0;
    impl_->running = false;
}

std::size_t QtAudioOutput::FreeFrames() const {
    std::lock_guard lock(impl_->device.mutex);
    const std::size_t held = impl_->device.bytes.size();
    const std::size_t cap = impl_->device.capacity;
    // Example: with capacity 48000, 40000 bytes held and 4 bytes a frame, 2000 frames are free.
    return held >= cap ? 0 : (cap - held) / std::size_t(impl_->bytesPerFrame);
}

std::size_t QtAudioOutput::Write(const std::int16_t* samples, std::size_t frames) {
    // Only the frames that fit are taken, and the returned count tells the caller how many of its
    // frames are left to write again.
    const std::size_t n = std::min(frames, FreeFrames());
    const auto* p = reinterpret_cast<const char*>(samples);
    std::lock_guard lock(impl_->device.mutex);
    impl_->device.bytes.insert(impl_->device.bytes.end(), p,
                               p + n * std::size_t(impl_->bytesPerFrame));
    return n;
}

std::int64_t QtAudioOutput::PlayedFrames() const {
    // -1 while no sink is open.
    if (!impl_->sink) return -1;
    std::int64_t us = impl_->processedUs;
    if (impl_->running) {
        // Between two samples the sink plays on in real time.
        const std::int64_t nowNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
        // The time carried forward is capped at 100 ms, so a sink that stops reading cannot push
        // the position far past its last sample.
        us += std::clamp<std::int64_t>((nowNs - impl_->sampledAtNs) / 1000, 0, 100'000);
    }
    // Example: 1500000 µs at 48000 Hz gives 72000 frames.
    return us * impl_->format.sampleRate / 1'000'000;
}

void QtAudioOutput::SetVolume(float volume) {
    impl_->volume = std::clamp(volume, 0.0f, 1.0f);
    // The clamped value is kept for sinks made later by Open; the current sink, if there is one,
    // is updated through home's thread.
    QMetaObject::invokeMethod(impl_->home, [this, v = impl_->volume] {
        if (impl_->sink) impl_->sink->setVolume(v);
    });
}

media::AudioOutputFactory QtAudioOutput::Factory() {
    return [] { return std::make_unique<QtAudioOutput>(); };
}

}  // namespace quillar::ui
