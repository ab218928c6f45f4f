// The Qt Multimedia sound output: without an output device it refuses to open (the session then
// plays silently); with one, written sound is played and its position advances in real time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAudioDevice>
#include <QMediaDevices>

#include <chrono>
#include <thread>
#include <vector>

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
        written += out.Write(silence.data() + (written % 8000), std::min<std::size_t>(800, out.FreeFrames()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::int64_t played = out.PlayedFrames();
    EXPECT_GT(played, 16000 * 3 / 10);
    EXPECT_LE(played, std::int64_t(written));
}

}  // namespace
}  // namespace quillar
