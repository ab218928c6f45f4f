// Still capture rules: the names of both families, the cancel paths (no file, no setting
// change), the overwrite question for either file, the failure and success messages, and a
// recording without a rear picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "app/StillCapture.h"
#include "common/TempDir.h"

namespace quillar {
namespace {

// KV21 names are "Pictures-", the base, a 3-digit serial and a 6-digit frame. The rear name swaps
// the F/R letter, or adds "_R" when there is none. KV20 names keep the base and end in _M or _R.
// For example, serial 7 and frame 1234 give "007_001234".
TEST(StillNames, BothFamiliesFrontAndRear) {
    struct Case {
        bool kv21;
        std::string key;
        int serial;
        long long frame;
        std::string front, rear;
    } cases[] = {
        {true, "20240517_093005_001F.MP4", 7, 1234, "Pictures-20240517_093005_001F-007_001234.jpg",
         "Pictures-20240517_093005_001R-007_001234.jpg"},
        {true, "20240517_093005_001R.MP4", 7, 1234, "Pictures-20240517_093005_001R-007_001234.jpg",
         "Pictures-20240517_093005_001F-007_001234.jpg"},
        // Serial and frame wider than their fields: the rear still still gets its own name.
        {true, "20240517_093005_001F.MP4", 1234, 1234567, "Pictures-20240517_093005_001F-1234_1234567.jpg",
         "Pictures-20240517_093005_001R-1234_1234567.jpg"},
        {true, "clip.mp4", 1, 5, "Pictures-clip-001_000005.jpg", "Pictures-clip_R-001_000005.jpg"},
        {false, "002_093005G_M.MP4", 7, 1234, "Pictures-002_093005G_M-007_001234_M.jpg",
         "Pictures-002_093005G_M-007_001234_R.jpg"},
        {false, "/card/20240517_001/002_093005_G.MP4", 0, 0, "Pictures-002_093005_G-000_000000_M.jpg",
         "Pictures-002_093005_G-000_000000_R.jpg"},
    };
    for (const Case& c : cases) {
        // StillBaseName drops the folders and the extension, as the /card/... row shows.
        StillPaths p = BuildStillPaths("/home/u/Pictures", c.kv21, StillBaseName(c.key), c.serial, c.frame);
        EXPECT_EQ(p.front, std::filesystem::path("/home/u/Pictures") / c.front);
        EXPECT_EQ(p.rear, std::filesystem::path("/home/u/Pictures") / c.rear);
    }
    // A negative frame means the position is unreadable, and the front path is then just the
    // folder.
    StillPaths unreadable = BuildStillPaths("/home/u/Pictures", false, "x", 1, -1);
    EXPECT_EQ(unreadable.front, std::filesystem::path("/home/u/Pictures"));
    // A trailing separator on the folder does not produce a doubled separator.
    EXPECT_EQ(BuildStillPaths("/home/u/Pictures/", true, "aF", 1, 2).front,
              std::filesystem::path("/home/u/Pictures/Pictures-aF-001_000002.jpg"));
}

// Records what the window would have done; saves write small files.
struct FakeHost : StillCaptureHost {
    std::filesystem::path folder;  // returned by the browser (empty: cancel)
    // This is the answer to the overwrite question.
    bool answer = true;
    bool engineOpen = true;
    // Per-camera save results: index 0 is the front camera and index 1 the rear.
    std::array<bool, 2> saveOk{true, true};
    std::vector<std::string> log;
    // Records the folder the browser was opened at.
    std::filesystem::path browsedFrom;

    void PauseIfPlaying() override { log.push_back("pause"); }
    void SetControlsEnabled(bool e) override { log.push_back(e ? "enable" : "disable"); }
    std::filesystem::path BrowseFolder(const std::filesystem::path& start) override {
        browsedFrom = start;
        log.push_back("browse");
        return folder;
    }
    bool AskOverwrite() override {
        log.push_back("ask");
        return answer;
    }
    bool EngineOpen() override { return engineOpen; }
    // A file is written only when the save succeeds, so FilesIn counts successful saves.
    bool SaveStill(int camera, const std::filesystem::path& path) override {
        log.push_back("save" + std::to_string(camera));
        if (!saveOk[std::size_t(camera)]) return false;
        std::ofstream(path) << "jpeg";
        return true;
    }
    // Logs text and caption ids; the failure message uses caption -1.
    void ShowMessage(int text, int caption) override {
        log.push_back("message " + std::to_string(text) + "/" + std::to_string(caption));
    }
};

// Counts every entry in the folder, including sub folders.
std::size_t FilesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(StillCapture, CancelPathsLeaveNoFileAndNoSetting) {
    test::TempDir dir("stillflow");
    SettingsStore settings(dir / "config");
    std::filesystem::create_directories(dir / "out");
    ASSERT_TRUE(settings.Write("FOLDERPATH", "SNAPSHOT_FOLDER", "/before"));
    StillCaptureRequest req{true, "20240517_093005_001F.MP4", 7, 1234, true, true};

    FakeHost browseCancel;  // empty folder: cancelled
    EXPECT_EQ(RunStillCapture(browseCancel, settings, req), StillCaptureResult::Cancelled);
    // Browsing starts at the stored SNAPSHOT_FOLDER.
    EXPECT_EQ(browseCancel.browsedFrom, std::filesystem::path("/before"));
    // Controls are disabled before browsing and enabled again even when the user cancels.
    EXPECT_EQ(browseCancel.log, (std::vector<std::string>{"pause", "disable", "browse", "enable"}));

    // Only the rear still exists: the question is asked all the same; Cancel keeps both files.
    StillPaths p = BuildStillPaths(dir / "out", true, "20240517_093005_001F", 7, 1234);
    std::ofstream(p.rear) << "old rear";
    FakeHost askCancel;
    askCancel.folder = dir / "out";
    askCancel.answer = false;
    EXPECT_EQ(RunStillCapture(askCancel, settings, req), StillCaptureResult::Cancelled);
    EXPECT_EQ(askCancel.log, (std::vector<std::string>{"pause", "disable", "browse", "ask", "enable"}));
    // Only the old rear file remains, untouched.
    EXPECT_EQ(FilesIn(dir / "out"), 1u);
    EXPECT_FALSE(std::filesystem::exists(p.front));
    EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), "/before");

    // OK replaces them; the folder is stored only now.
    FakeHost askOk = askCancel;
    askOk.log.clear();
    askOk.answer = true;
    EXPECT_EQ(RunStillCapture(askOk, settings, req), StillCaptureResult::Saved);
    // After OK the front is saved, then the rear, then success message 49/50 is shown.
    EXPECT_EQ(askOk.log, (std::vector<std::string>{"pause", "disable", "browse", "ask", "save0", "save1",
                                                   "message 49/50", "enable"}));
    EXPECT_TRUE(std::filesystem::exists(p.front));
    // The folder is stored only after a successful save.
    EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), (dir / "out").string());
}

TEST(StillCapture, FailuresAndAMissingRearPicture) {
    test::TempDir dir("stillflow");
    SettingsStore settings(dir / "config");
    std::filesystem::create_directories(dir / "out");
    StillCaptureRequest req{false, "002_093005G_M.MP4", 3, 40, true, true};

    FakeHost frontFails;
    frontFails.folder = dir / "out";
    frontFails.saveOk = {false, true};
    EXPECT_EQ(RunStillCapture(frontFails, settings, req), StillCaptureResult::Failed);
    // When the front save fails the rear is not attempted: failure message 102 is shown and no
    // file is left.
    EXPECT_EQ(frontFails.log, (std::vector<std::string>{"pause", "disable", "browse", "save0", "message 102/-1", "enable"}));
    EXPECT_EQ(FilesIn(dir / "out"), 0u);
    EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), "");

    FakeHost rearFails = frontFails;
    rearFails.log.clear();
    rearFails.saveOk = {true, false};
    // A rear failure also fails the capture, and no folder is stored.
    EXPECT_EQ(RunStillCapture(rearFails, settings, req), StillCaptureResult::Failed);
    EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), "");

    // Without a rear picture the rear save is tried but its failure does not count.
    StillCaptureRequest noRear = req;
    noRear.hasRear = false;
    // A new frame gives new names, so files from the earlier run do not trigger the overwrite
    // question.
    noRear.frame = 41;
    EXPECT_EQ(RunStillCapture(rearFails, settings, noRear), StillCaptureResult::Saved);
    EXPECT_EQ(settings.Read("FOLDERPATH", "SNAPSHOT_FOLDER"), (dir / "out").string());

    // Unreadable position: the name is the folder itself, which fails without saving.
    StillCaptureRequest noPosition = req;
    noPosition.frame = -1;
    FakeHost unreadable;
    unreadable.folder = dir / "out";
    EXPECT_EQ(RunStillCapture(unreadable, settings, noPosition), StillCaptureResult::Failed);
    // The folder itself is never passed to a save.
    EXPECT_EQ(std::count(unreadable.log.begin(), unreadable.log.end(), "save0"), 0);

    FakeHost closed;
    closed.folder = dir / "out";
    closed.engineOpen = false;
    // A fresh frame avoids names already on disk; a closed engine still gives Failed.
    req.frame = 99;
    EXPECT_EQ(RunStillCapture(closed, settings, req), StillCaptureResult::Failed);
}

}  // namespace
}  // namespace quillar
