/*
 * Tests the relaunch helpers. SelfCommandLine reads back the running test's own arguments.
 * SpawnDetached starts a program that outlives its caller and reports when the program cannot
 * start. The relaunch probe, found through QUILLAR_BUILD_DIR, shows that a relaunched process gets
 * its arguments unchanged, empty ones included. A detached process cannot be waited on, so results
 * come back through files that the spawned programs write under a .part name and then rename into
 * place.
 */
#include "platform/Relaunch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/TempDir.h"
#include "platform/ScopedEnv.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits up to ten seconds for a file written by a detached process.
bool WaitForFile(const fs::path& file) {
    // 200 tries 50 ms apart give the ten seconds; writers rename a finished .part file into place,
    // so once the file exists its content is complete.
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Relaunch, SelfCommandLineIsThisProcessArgv) {
    std::vector<std::string> args = SelfCommandLine();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("platform_relaunch_test"), std::string::npos) << args[0];
}

TEST(Relaunch, SpawnDetachedRunsProgramWithArguments) {
    test::TempDir dir;
    fs::path out = dir / "out.txt";
    std::string error;
    ASSERT_TRUE(SpawnDetached(
        "/bin/sh",
        {"sh", "-c", "printf '%s|%s' \"$0\" \"$1\" > \"$2\".part && mv \"$2\".part \"$2\"",
         "arg one", "two", out.string()},
        &error))
        << error;
    // "sh -c script a b c" puts a into $0.
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadText(out), "arg one|two");
    // The intermediate process has been reaped: no child of ours is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Relaunch, SpawnDetachedReportsProgramThatCannotStart) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(SpawnDetached(dir / "no-such-program", {"no-such-program"}, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // An empty argument list is refused as well, even for a program that exists.
    EXPECT_FALSE(SpawnDetached("/bin/true", {}, &error));
}

TEST(Relaunch, ProgramStartsAgainWithSameArguments) {
    const char* buildDir = std::getenv("QUILLAR_BUILD_DIR");
    if (!buildDir) GTEST_SKIP() << "run through ctest";
    fs::path probe = fs::path(buildDir) / "tests" / "platform" / "relaunch_probe";
    ASSERT_TRUE(fs::exists(probe));
    test::TempDir dir;
    fs::path out = dir / "argv.txt";
    test::ScopedEnv env("QUILLAR_PROBE_OUT", out.string());
    std::string error;
    ASSERT_TRUE(SpawnDetached(probe, {probe.string(), "--first", "with space", ""}, &error))
        << error;
    ASSERT_TRUE(WaitForFile(out));
    // The probe relaunches itself once and the relaunched copy writes one argument per line, so
    // the final empty line shows the empty argument survived both launches.
    EXPECT_EQ(ReadText(out), probe.string() + "\n--first\nwith space\n\n");
}

}  // namespace
}  // namespace quillar
