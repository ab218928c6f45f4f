// The Qt Multimedia sound output: without an output device it refuses to open (the session then
// plays silently); with one, written sound is played and its position advances in real time.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <chrono>
#include <thread>
#include <vector>

#include "playcore/ui/PlayerEventPoster.h"
#include "playcore/ui/QtAudioOutput.h"

namespace quillar {
namespace {

TEST(QtAudioOutput, OpensOnlyWithADeviceAndPlaysInRealTime) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ui::QtAudioOutput out;
    const bool device = !QMediaDevices::defaultAudioOutput().isNull();
    const bool opened = out.Open(media::AudioFormat{16000, 1});
    EXPECT_EQ(opened, device);
    EXPECT_FALSE(out.Open(media::AudioFormat{0, 1}));
    if (!opened) {
        EXPECT_EQ(out.PlayedFrames(), -1);
        GTEST_SKIP() << "no sound output device on this machine";
    }
    std::vector<std::int16_t> silence(16000, 0);
    std::size_t written = 0;
    out.Start();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        written += out.Write(silence.data() + (written % 8000),
                             std::min<std::size_t>(800, out.FreeFrames()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::int64_t played = out.PlayedFrames();
    EXPECT_GT(played, 16000 * 3 / 10);
    EXPECT_LE(played, std::int64_t(written));
}

// Messages posted from a pipeline thread reach the target on its own thread, in order, as
// queued events; a target that is gone gets nothing.
TEST(PlayerEventPoster, DeliversQueuedEventsOnTheTargetsThread) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    struct Target : QObject {
        std::vector<std::pair<int, int>> got;
        bool onOwnThread = true;
        bool event(QEvent* e) override {
            if (e->type() != ui::PlayerMessageEvent::EventType()) return QObject::event(e);
            auto* m = static_cast<ui::PlayerMessageEvent*>(e);
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            got.emplace_back(m->message(), m->engine());
            return true;
        }
    } target;
    ui::PlayerEventPoster poster(&target);
    std::thread worker([&] {
        poster.Post(PlayerEvent{kMsgPlayerReady, 1, 0, 0});
        poster.Post(PlayerEvent{kMsgPlayerEnded, 1, 0, 0});
    });
    worker.join();
    EXPECT_TRUE(target.got.empty()) << "nothing is delivered before the event loop runs";
    QCoreApplication::processEvents();
    ASSERT_EQ(target.got.size(), 2u);
    EXPECT_EQ(target.got[0], std::make_pair(kMsgPlayerReady, 1));
    EXPECT_EQ(target.got[1], std::make_pair(kMsgPlayerEnded, 1));
    EXPECT_TRUE(target.onOwnThread);

    auto* gone = new QObject;
    ui::PlayerEventPoster late(gone);
    delete gone;
    late.Post(PlayerEvent{kMsgPlayerPaused, 0, 0, 0});  // dropped, no crash
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace quillar
