/*
 * Tests MoveToTrash against the desktop trash layout. A trashed file goes to a files folder, and a
 * matching .trashinfo under info records the percent-encoded original path and the deletion time.
 * Clashing names get a numbered form. HomeTrash points HOME and XDG_DATA_HOME at a temporary
 * folder so the home trash is private. VolumeTrash needs a second file system at /dev/shm to show
 * that a file there goes to that volume's own trash. Restoring is checked the way a desktop would
 * do it: decode the recorded path and rename the file back.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "common/TempDir.h"
#include "platform/ScopedEnv.h"

namespace quillar {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Turns each %XX into its byte; a percent sign with fewer than two characters after it is kept as
// it is.
std::string DecodePercent(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Checks a .trashinfo the way a desktop reads it and returns the decoded original path.
std::string CheckTrashInfo(const fs::path& infoFile) {
    std::string info = ReadText(infoFile);
    std::smatch m;
    // The Path value may hold only unreserved characters, slashes and percent escapes, so any
    // space or other byte left unencoded fails the match; the date has seconds and no zone.
    static const std::regex form(
        "\\[Trash "
        "Info\\]\nPath=([A-Za-z0-9%/"
        "._~-]+)\nDeletionDate=(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\n");
    EXPECT_TRUE(std::regex_match(info, m, form)) << info;
    // When the match fails only the whole-match group exists, so an empty string comes back and
    // the caller's comparison fails too.
    return m.size() > 1 ? DecodePercent(m[1].str()) : std::string();
}

// The home trash lives in a temporary XDG_DATA_HOME on the same volume as the test's files.
class HomeTrash : public ::testing::Test {
  protected:
    // Member order matters: the folders must exist before the ScopedEnv members and trash_ read
    // their paths, and on destruction the environment is restored before the folders go.
    test::TempDir home_{"quillar-home"};
    test::TempDir work_{"quillar-work"};
    ScopedEnv homeEnv_{"HOME", home_.path().string()};
    ScopedEnv dataEnv_{"XDG_DATA_HOME", (home_.path() / "data").string()};
    fs::path trash_ = home_.path() / "data" / "Trash";
};

TEST_F(HomeTrash, MovesFileWithValidInfoAndRestoresToOriginalBytes) {
    fs::create_directories(work_ / "20240101_001");
    fs::path file = work_ / "20240101_001" / "001_120000 A&M%.MP4";
    // The explicit length 12 keeps the embedded zero byte that a C string would cut off, so the
    // restore check covers every byte.
    const std::string bytes("movie\0bytes\xff", 12);
    WriteText(file, bytes);

    std::string error;
    fs::path trashed;
    ASSERT_TRUE(MoveToTrash(file, &error, &trashed)) << error;
    EXPECT_FALSE(fs::exists(file));
    // The name is kept as it is, with its spaces, ampersand and percent sign, because nothing else
    // in the trash uses it yet.
    EXPECT_EQ(trashed, trash_ / "files" / "001_120000 A&M%.MP4");
    ASSERT_TRUE(fs::exists(trash_ / "info" / "001_120000 A&M%.MP4.trashinfo"));
    std::string original = CheckTrashInfo(trash_ / "info" / "001_120000 A&M%.MP4.trashinfo");
    EXPECT_EQ(original, file.string());

    // Restore as a desktop does: move back to the recorded path.
    fs::rename(trashed, original);
    EXPECT_EQ(ReadText(file), bytes);
    struct stat st {};
    ASSERT_EQ(stat(trash_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(HomeTrash, SameNameTwiceAndStrayFilesNeverOverwrite) {
    fs::create_directories(trash_ / "files");
    fs::create_directories(trash_ / "info");
    // A leftover in files/ without its .trashinfo, and a .trashinfo without its file.
    WriteText(trash_ / "files" / "clip.2.MP4", "stray");
    WriteText(trash_ / "info" / "clip.3.MP4.trashinfo", "other");

    // Candidate names run clip.MP4, clip.2.MP4, clip.3.MP4 and so on, and a number is skipped when
    // files/ or info/ already holds it. So the second move lands on clip.4 and the third on
    // clip.5.
    std::vector<fs::path> trashed;
    for (const char* content : {"first", "second", "third"}) {
        fs::create_directories(work_ / content);
        fs::path file = work_ / content / "clip.MP4";
        WriteText(file, content);
        fs::path to;
        std::string error;
        ASSERT_TRUE(MoveToTrash(file, &error, &to)) << error;
        trashed.push_back(to);
    }
    ASSERT_EQ(trashed.size(), 3u);
    EXPECT_EQ(trashed[0].filename(), "clip.MP4");
    EXPECT_EQ(trashed[1].filename(), "clip.4.MP4");
    EXPECT_EQ(trashed[2].filename(), "clip.5.MP4");
    EXPECT_EQ(ReadText(trashed[0]), "first");
    EXPECT_EQ(ReadText(trashed[1]), "second");
    EXPECT_EQ(ReadText(trashed[2]), "third");
    EXPECT_EQ(ReadText(trash_ / "files" / "clip.2.MP4"), "stray");
    EXPECT_EQ(ReadText(trash_ / "info" / "clip.3.MP4.trashinfo"), "other");
    // The reservation for the stray name was taken back.
    EXPECT_FALSE(fs::exists(trash_ / "info" / "clip.2.MP4.trashinfo"));
    // The second move's .trashinfo records the second work folder, so each numbered copy restores
    // to where it came from.
    EXPECT_EQ(CheckTrashInfo(trash_ / "info" / "clip.4.MP4.trashinfo"),
              (work_ / "second" / "clip.MP4").string());
}

TEST_F(HomeTrash, SymlinkGoesToTrashNotItsTarget) {
    WriteText(work_ / "target.MP4", "keep");
    fs::create_symlink(work_ / "target.MP4", work_ / "link.MP4");
    ASSERT_TRUE(MoveToTrash(work_ / "link.MP4"));
    EXPECT_TRUE(fs::is_symlink(trash_ / "files" / "link.MP4"));
    EXPECT_EQ(ReadText(work_ / "target.MP4"), "keep");
}

TEST_F(HomeTrash, FailuresAreReported) {
    std::string error;
    // An empty path and a missing file both fail with a non-empty message; error is cleared in
    // between so the second check cannot pass on the first message.
    EXPECT_FALSE(MoveToTrash("", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(MoveToTrash(work_ / "missing.MP4", &error));
    EXPECT_FALSE(error.empty());
    // A trash folder that is a file cannot be used; the file stays.
    fs::create_directories(trash_.parent_path());
    // The trash path is a plain file, so no trash folders can be made there and the file being
    // trashed must stay where it was.
    WriteText(trash_, "not a folder");
    WriteText(work_ / "a.MP4", "a");
    EXPECT_FALSE(MoveToTrash(work_ / "a.MP4", &error));
    EXPECT_EQ(ReadText(work_ / "a.MP4"), "a");
}

TEST(TrashPath, PercentEncoding) {
    // A space becomes %20 and a percent sign %25. Non-ASCII bytes are each written as a %XX escape
    // in uppercase hex. The unreserved marks - _ . ~ pass through unchanged.
    EXPECT_EQ(EncodeTrashPath("/media/u/CARD 1/a%b.MP4"), "/media/u/CARD%201/a%25b.MP4");
    EXPECT_EQ(EncodeTrashPath("/x/\xe5\x8b\x95"), "/x/%E5%8B%95");
    EXPECT_EQ(EncodeTrashPath("/a-b_c.d~e"), "/a-b_c.d~e");
}

TEST(TrashPath, HomeTrashFollowsEnvironment) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv data("XDG_DATA_HOME", "/data/here");
        // An absolute XDG_DATA_HOME puts the trash in its Trash subfolder; a relative one is
        // ignored and HOME/.local/share is used instead.
        EXPECT_EQ(HomeTrashFolder(), fs::path("/data/here/Trash"));
    }
    ScopedEnv relative("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(HomeTrashFolder(), fs::path("/home/someone/.local/share/Trash"));
}

// A file on another volume goes to that volume's own trash. /dev/shm is a separate tmpfs on
// most machines; the test is skipped where it is not.
class VolumeTrash : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips unless /dev/shm is a writable folder on a different device from the home folder,
        // since only then must MoveToTrash choose a volume trash.
        struct stat shm {
        }, tmp{};
        if (stat("/dev/shm", &shm) != 0 || stat(home_.path().c_str(), &tmp) != 0 ||
            shm.st_dev == tmp.st_dev || access("/dev/shm", W_OK) != 0)
            GTEST_SKIP() << "no second writable volume at /dev/shm";
        // An existing shared .Trash would be used instead of the per-user .Trash-uid folder, and
        // this test must not change it.
        if (fs::exists("/dev/shm/.Trash"))
            GTEST_SKIP() << "/dev/shm/.Trash belongs to someone else";
        char pattern[] = "/dev/shm/quillar-vol-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ownTrash_ = "/dev/shm/.Trash-" + std::to_string(getuid());
        // The per-user trash is deleted afterwards only if this test created it; the test bodies
        // add their own trashed files to cleanup_.
        if (!fs::exists(ownTrash_)) cleanup_.push_back(ownTrash_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
        for (const fs::path& p : cleanup_) fs::remove_all(p, ec);
    }
    test::TempDir home_{"quillar-home"};
    ScopedEnv homeEnv_{"HOME", home_.path().string()};
    ScopedEnv dataEnv_{"XDG_DATA_HOME", (home_.path() / "data").string()};
    fs::path folder_;
    fs::path ownTrash_;
    std::vector<fs::path> cleanup_;
};

TEST_F(VolumeTrash, UsesTopDirTrashOfUser) {
    fs::path file = folder_ / "001_120000_A.MP4";
    WriteText(file, "card bytes");
    fs::path trashed;
    std::string error;
    ASSERT_TRUE(MoveToTrash(file, &error, &trashed)) << error;
    fs::path info = ownTrash_ / "info" / (trashed.filename().string() + ".trashinfo");
    cleanup_.push_back(trashed);
    cleanup_.push_back(info);
    // The trashed file sits in the files folder of .Trash-uid, and the home trash is never
    // created.
    EXPECT_EQ(trashed.parent_path().parent_path(), ownTrash_);
    EXPECT_EQ(ReadText(trashed), "card bytes");
    EXPECT_EQ(CheckTrashInfo(info), file.string());
    EXPECT_FALSE(fs::exists(home_.path() / "data" / "Trash"));
}

TEST_F(VolumeTrash, UsesSharedStickyTrashWhenPrepared) {
    // A shared .Trash with mode 01777 (sticky and world-writable) makes MoveToTrash use a
    // subfolder named after the uid instead of .Trash-uid.
    ASSERT_TRUE(fs::create_directory("/dev/shm/.Trash"));
    cleanup_.push_back("/dev/shm/.Trash");
    ASSERT_EQ(chmod("/dev/shm/.Trash", 01777), 0);
    fs::path file = folder_ / "clip.MP4";
    WriteText(file, "x");
    fs::path trashed;
    std::string error;
    ASSERT_TRUE(MoveToTrash(file, &error, &trashed)) << error;
    EXPECT_EQ(trashed,
              fs::path("/dev/shm/.Trash") / std::to_string(getuid()) / "files" / "clip.MP4");
}

}  // namespace
}  // namespace quillar
