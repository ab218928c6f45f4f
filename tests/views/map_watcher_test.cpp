// The map's connection watcher: probes once a second only while active, reports the tile host
// reachable while it answers and not reachable once it is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "views/TileServer.h"
#include "views/ui/MapConnectionWatcher.h"

namespace quillar::mapview {
namespace {

using namespace std::chrono_literals;

// The watcher calls back from another thread, so the results vector is guarded by a mutex. Before
// SetActive(true) no probe is sent and reachable() stays empty.
TEST(MapConnectionWatcher, ProbesOnlyWhileActiveAndFollowsTheServer) {
    test::TileServer server("png");
    const int port = server.Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::mutex lock;
    std::vector<bool> results;
    MapConnectionWatcher w;
    w.Start(url, "", [&](bool ok) {
        std::lock_guard<std::mutex> g(lock);
        results.push_back(ok);
    });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(server.Requests("/"), 0);  // not active: no probe
    EXPECT_FALSE(w.reachable().has_value());

    w.SetActive(true);
    // Probes come about once a second, so 2.5 s of activity allows two to four.
    std::this_thread::sleep_for(2500ms);
    const int probes = server.Requests("/");
    EXPECT_GE(probes, 2);
    EXPECT_LE(probes, 4);
    EXPECT_EQ(w.reachable(), std::optional<bool>(true));

    server.Stop();
    // Within 2.2 s of the server stopping, the watcher reports the host unreachable; a restart on
    // the same port turns it back to reachable.
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(w.reachable(), std::optional<bool>(false));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_FALSE(results.empty());
        EXPECT_TRUE(results.front());
        EXPECT_FALSE(results.back());
    }

    server.Start(port);
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(w.reachable(), std::optional<bool>(true));
    w.SetActive(false);
    // The 300 ms pause lets a probe already under way finish before the count is taken.
    std::this_thread::sleep_for(300ms);
    const int after = server.Requests("/");
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(server.Requests("/"), after);
    const auto t0 = std::chrono::steady_clock::now();
    // Stop has to return within 500 ms, so it does not wait out the one-second interval.
    w.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST(MapConnectionWatcher, ProbeOfAClosedPortFails) {
    test::TileServer server("png");
    const int port = server.Start();
    server.Stop();
    // The port freed by Stop refuses the connection, so the static Probe returns false.
    EXPECT_FALSE(MapConnectionWatcher::Probe("http://127.0.0.1:" + std::to_string(port) + "/", "",
                                             nullptr, 1000));
}

}  // namespace
}  // namespace quillar::mapview
