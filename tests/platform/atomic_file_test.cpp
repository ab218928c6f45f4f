/*
 * Tests the helpers for writing files safely. AtomicFile stages writes in a hidden temporary
 * beside the target and renames it over the target on Commit. Temporary names carry the id of the
 * process that made them, which lets RemoveStaleTemporaries delete leftovers of dead processes.
 * FreeSpace turns a failed write into a readable cause, and the log forwards each line to whatever
 * sink SetLogSink installed. Each test works on real files in a TempDir and checks both the
 * target's bytes and how many entries the folder holds, so a stray temporary shows up as a wrong
 * count.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "common/TempDir.h"
#include "platform/FreeSpace.h"
#include "platform/Log.h"
#include "platform/TemporaryFiles.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;

// Reads a whole file byte for byte, so contents can be compared with exact strings.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the entries directly inside a folder, hidden ones included, without descending into
// subfolders; the tests use it to prove no temporary was left behind.
std::size_t Count(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, AppearsOnlyOnCommitAndNeverLeavesItsTemporary) {
    test::TempDir dir("quillar-atomic");
    const fs::path target = dir / "out.txt";
    std::ofstream(target) << "old";

    {  // Dropped without Commit: the old file stays, the temporary goes.
        // Open puts the temporary in the target's own folder, which keeps the final rename within
        // one file system.
        AtomicFile f;
        ASSERT_TRUE(f.Open(target)) << f.error();
        EXPECT_EQ(f.temporary().parent_path(), dir.path());
        EXPECT_TRUE(f.Write("new contents"));
        EXPECT_TRUE(fs::exists(f.temporary()));
        EXPECT_EQ(ReadAll(target), "old");
    }
    // Only out.txt remains: destroying an uncommitted AtomicFile deleted its temporary.
    EXPECT_EQ(Count(dir.path()), 1u);

    // Two writers at once get distinct temporaries; the last Commit wins.
    AtomicFile a, b;
    ASSERT_TRUE(a.Open(target));
    ASSERT_TRUE(b.Open(target));
    // Each Open draws a fresh temporary name, so two writers never share a file, and each Commit
    // replaces the target as a whole.
    EXPECT_NE(a.temporary(), b.temporary());
    EXPECT_TRUE(a.Write("from a"));
    EXPECT_TRUE(b.Write("from b"));
    EXPECT_TRUE(a.Commit()) << a.error();
    EXPECT_EQ(ReadAll(target), "from a");
    EXPECT_TRUE(b.Commit()) << b.error();
    EXPECT_EQ(ReadAll(target), "from b");
    // Both commits used up their temporaries by renaming them, which leaves only the target.
    EXPECT_EQ(Count(dir.path()), 1u);
    // A finished file has the mode of any new file, not the temporary's 0600.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // umask can only be read by setting it, so the test sets 0 to get the old mask and puts the
    // old mask back at once; with a mask of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // Nothing to write into, and a commit of nothing, fail with a reason.
    AtomicFile none;
    // The parent folder does not exist, so Open fails and error() carries the system's text for a
    // missing path; Write and Commit on the unopened object then return false.
    EXPECT_FALSE(none.Open(dir / "no" / "such" / "folder.txt"));
    EXPECT_NE(none.error().find("No such file"), std::string::npos) << none.error();
    EXPECT_FALSE(none.Write("x"));
    EXPECT_FALSE(none.Commit());
    // A target that is a folder cannot be replaced: the rename fails and the temporary goes.
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "folder" / "inside") << "x";
    AtomicFile onFolder;
    // Open succeeds because the temporary only needs a writable parent folder; the failure shows
    // up at Commit, when a file cannot be renamed over a folder.
    ASSERT_TRUE(onFolder.Open(dir / "folder"));
    EXPECT_TRUE(onFolder.Write("x"));
    EXPECT_FALSE(onFolder.Commit());
    EXPECT_NE(onFolder.error().find("rename"), std::string::npos) << onFolder.error();
    // Two entries remain, out.txt and the folder, so the failed Commit still removed its
    // temporary.
    EXPECT_EQ(Count(dir.path()), 2u);
}

// The process id of a child that has ended (and been reaped).
pid_t DeadPid() {
    // The child exits at once and the parent's waitpid reaps it, so the returned id names no
    // running process.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(TemporaryFiles, NamesAreShortCarryTheOwnerAndNothingElseMatches) {
    // Each call draws a new name, and the owner parsed back from it is the calling process.
    const std::string name = NewTemporaryName(".part");
    EXPECT_LT(name.size(), 48u);
    EXPECT_EQ(TemporaryNameOwner(name), ::getpid());
    EXPECT_NE(NewTemporaryName(".part"), name);
    // A valid name is a leading dot, the quillar prefix, a positive decimal pid, a dash, exactly
    // twelve lowercase hex digits and an optional short suffix that starts with a dot. Each
    // rejected case breaks one of these rules. The eleven-digit pid does not fit in pid_t, so the
    // parser has to refuse it rather than wrap.
    const struct {
        const char* name;
        std::optional<pid_t> owner;
    } cases[] = {
        {".quillar-123-0123456789ab.part", 123},
        {".quillar-7-abcdefabcdef", 7},
        {".quillar-99-abcdefabcdef.d", 99},
        {".quillar-99-abcdefabcdef.mp4", 99},
        {"quillar-99-abcdefabcdef.part", std::nullopt},     // not hidden
        {".quillar--abcdefabcdef.part", std::nullopt},      // no pid
        {".quillar-0-abcdefabcdef.part", std::nullopt},     // pid 0
        {".quillar-12x-abcdefabcdef.part", std::nullopt},
        {".quillar-12-abcdefabcdeg.part", std::nullopt},    // not hex
        {".quillar-12-ABCDEFABCDEF.part", std::nullopt},
        {".quillar-12-abcdefabcde.part", std::nullopt},     // 11 digits
        {".quillar-12-abcdefabcdefX", std::nullopt},        // suffix without a dot
        {".quillar-12-abcdefabcdef.partpart", std::nullopt},  // suffix too long
        {".quillar-12-abcdefabcdef.p/rt", std::nullopt},
        {".quillar-99999999999-abcdefabcdef.part", std::nullopt},
        {".video.mp4.part", std::nullopt},
        {"Dv_20240517_093000.csv", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TemporaryNameOwner(c.name), c.owner) << c.name;
}

TEST(TemporaryFiles, StaleOnesOfDeadProcessesGoAndNothingElse) {
    test::TempDir dir("quillar-stale");
    const fs::path folder = dir.path();
    // These two asserts guard the premise of the test: a reaped child reports as not running, and
    // the test process itself reports as running.
    const pid_t dead = DeadPid();
    ASSERT_FALSE(ProcessRuns(dead));
    ASSERT_TRUE(ProcessRuns(::getpid()));
    // Three leftovers of the dead process (a file, a folder with nested content and a symlink) sit
    // beside a file of the live process and names that only resemble temporaries.
    const std::string deadFile = ".quillar-" + std::to_string(dead) + "-0123456789ab.part";
    const std::string deadFolder = ".quillar-" + std::to_string(dead) + "-0123456789ac.d";
    const std::string deadLink = ".quillar-" + std::to_string(dead) + "-0123456789ad.mp4";
    const std::string liveFile = ".quillar-" + std::to_string(::getpid()) + "-0123456789ab.part";
    std::ofstream(folder / deadFile) << "x";
    fs::create_directories(folder / deadFolder / "inner");
    std::ofstream(folder / deadFolder / "inner" / "half.mp4") << "x";
    // A stale link is removed itself; what it points to stays.
    fs::create_directory(folder / "kept");
    std::ofstream(folder / "kept" / "target") << "keep";
    fs::create_directory_symlink(folder / "kept", folder / deadLink);
    std::ofstream(folder / liveFile) << "x";
    for (const char* other : {"movie.mp4", ".movie.mp4.part", "tempsplit0001_M.MP4"})
        std::ofstream(folder / other) << "x";

    // Exactly the three dead-process entries go: the folder goes with its contents, and the link
    // goes without being followed.
    EXPECT_EQ(RemoveStaleTemporaries(folder), 3u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{liveFile, "kept", "movie.mp4", ".movie.mp4.part",
                                           "tempsplit0001_M.MP4"}));
    EXPECT_EQ(ReadAll(folder / "kept" / "target"), "keep");
    // A folder that does not exist is not an error; it simply yields zero removals.
    EXPECT_EQ(RemoveStaleTemporaries(folder / "absent"), 0u);

    // A fresh file or folder carries this process and is never taken for stale.
    fs::path made;
    // CreateTemporaryFile returns an open descriptor and stores the chosen path in made; a
    // negative descriptor means failure.
    const int fd = CreateTemporaryFile(folder, ".mp4", made);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // An empty path from CreateTemporaryFolder means failure.
    const fs::path madeFolder = CreateTemporaryFolder(folder / "cache");
    ASSERT_FALSE(madeFolder.empty());
    EXPECT_EQ(TemporaryNameOwner(made.filename().string()), ::getpid());
    // Neither fresh entry counts as stale, because both carry the id of this process, which is
    // still running.
    EXPECT_EQ(RemoveStaleTemporaries(folder), 0u);
    EXPECT_EQ(RemoveStaleTemporaries(folder / "cache"), 0u);
    EXPECT_TRUE(fs::exists(made));
    EXPECT_TRUE(fs::is_directory(madeFolder));
}

TEST(AtomicFile, LinksAreReplacedNeverWrittenThroughAndModesKept) {
    test::TempDir dir("quillar-atomic-link");
    std::ofstream(dir / "victim") << "victim";
    fs::create_symlink(dir / "victim", dir / "out.txt");
    AtomicFile f;
    // out.txt is a symlink to victim. The temporary is a new file named for this process, so
    // Commit renames it over the link itself and victim keeps its bytes.
    ASSERT_TRUE(f.Open(dir / "out.txt")) << f.error();
    EXPECT_EQ(TemporaryNameOwner(f.temporary().filename().string()), ::getpid());
    EXPECT_TRUE(f.Write("new"));
    ASSERT_TRUE(f.Commit()) << f.error();
    EXPECT_FALSE(fs::is_symlink(dir / "out.txt"));
    EXPECT_EQ(ReadAll(dir / "out.txt"), "new");
    EXPECT_EQ(ReadAll(dir / "victim"), "victim");

    // A replaced file keeps its permissions.
    ASSERT_EQ(::chmod((dir / "out.txt").c_str(), 0640), 0);
    AtomicFile again;
    ASSERT_TRUE(again.Open(dir / "out.txt"));
    EXPECT_TRUE(again.Write("newer"));
    ASSERT_TRUE(again.Commit());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Opening removes what a dead process left beside the target, not what a live one holds.
    const std::string stale = ".quillar-" + std::to_string(DeadPid()) + "-0123456789ab.part";
    std::ofstream(dir / stale) << "half";
    AtomicFile third;
    ASSERT_TRUE(third.Open(dir / "out.txt"));
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(third.temporary()));
    // Abandon deletes the temporary without touching out.txt, which leaves two entries.
    third.Abandon();
    EXPECT_EQ(Count(dir.path()), 2u);  // victim, out.txt
}

TEST(FreeSpace, CausesOfFailedWrites) {
    test::TempDir dir("quillar-causes");
    std::ofstream(dir / "movie.mp4") << "movie";
    // value_or(0) makes an unreadable folder yield zero, so the next assert stops the test rather
    // than building cases on a missing value.
    const uint64_t free = FreeBytes(dir.path()).value_or(0);
    ASSERT_GT(free, 0u);
    const struct {
        fs::path folder;
        std::vector<fs::path> sources;
        uint64_t needed;
        // Causes are matched as prefixes through rfind(..., 0), so the figures after "not enough
        // room: " may vary. An empty expected cause requires an empty result. The room case asks
        // for 200 MB more than is free, so small changes in free space during the run cannot make
        // it fit.
        std::string cause;  // empty: none found
    } cases[] = {
        {dir.path(), {dir / "movie.mp4"}, 1024, ""},
        {dir.path(), {dir / "pulled.mp4"}, 1024, "cannot read " + (dir / "pulled.mp4").string() + ": No such file or directory"},
        {dir / "gone", {}, 1024, "cannot write into " + (dir / "gone").string() + ": No such file or directory"},
        {dir.path(), {}, free + (uint64_t{200} << 20), "not enough room: "},
    };
    for (const auto& c : cases) {
        const std::string cause = DiagnoseWriteFailure(c.folder, c.sources, c.needed);
        if (c.cause.empty())
            EXPECT_EQ(cause, "");
        else
            EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << cause;
    }
    // Needed bytes round up and free bytes round down to whole megabytes: 5 MB plus one byte shows
    // as 6, and 3 MB less one byte shows as 2.
    EXPECT_EQ(NotEnoughRoomText((uint64_t{5} << 20) + 1, (uint64_t{3} << 20) - 1),
              "not enough room: 6 MB needed, 2 MB free");
    // RoomShortfall names the folder it checked after " in ".
    EXPECT_NE(RoomShortfall(dir.path(), free + (uint64_t{200} << 20)).find(" in " + dir.path().string()),
              std::string::npos);
}

// Collects what the log writes.
class MemorySink : public LogSink {
  public:
    // Holds a reference to the caller's vector, which must outlive the sink; each line is stored
    // as the numeric level, a space and the text.
    explicit MemorySink(std::vector<std::string>& lines) : lines_(lines) {}
    void Write(LogLevel level, std::string_view line) override {
        lines_.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(line));
    }

  private:
    std::vector<std::string>& lines_;
};

TEST(Log, LinesReachTheInstalledSinkAndTheFileRotates) {
    LogError("join", "before any sink");  // no sink: dropped without harm
    std::vector<std::string> lines;
    // SetLogSink hands back the sink it replaced; the test keeps it and reinstalls it at the end,
    // so later tests log as before.
    std::unique_ptr<LogSink> previous = SetLogSink(std::make_unique<MemorySink>(lines));
    LogError("join", "cannot write /x: No space left on device");
    LogWarning("settings", "two\nlines");
    // The expected lines show error as level 2 and warning as level 1, the component joined to the
    // message by ": ", and the embedded newline turned into a space so the call stays one line.
    EXPECT_EQ(lines, (std::vector<std::string>{"2 join: cannot write /x: No space left on device",
                                               "1 settings: two lines"}));

    test::TempDir dir("quillar-log");
    const fs::path file = dir / "logs" / "quillar.log";
    // Files are capped at about 200 bytes, with two rotated copies; the checks below expect at
    // most quillar.log, .1 and .2, with the oldest lines gone.
    SetLogSink(MakeRotatingFileLogSink(file, 200, 2));
    for (int i = 0; i < 20; ++i) LogInfo("test", "line " + std::to_string(i) + std::string(30, '.'));
    SetLogSink(std::move(previous));  // closes the file
    // 20 lines of about 60 bytes in files of about 200: the newest three files remain.
    const std::string current = ReadAll(file), one = ReadAll(file.string() + ".1"),
                      two = ReadAll(file.string() + ".2");
    EXPECT_FALSE(fs::exists(file.string() + ".3"));
    // The current file holds the newest line; in the written line, the text just before the level
    // name "info" ends in Z.
    EXPECT_NE(current.find("Z info test: line 19"), std::string::npos) << current;
    EXPECT_NE(two.find("info test: line"), std::string::npos) << two;
    EXPECT_EQ((current + one + two).find("line 0."), std::string::npos);
    // The 80-byte allowance lets a rotated file pass the cap by about one line of some 60 bytes.
    EXPECT_LE(one.size(), 200u + 80u);
}

}  // namespace
}  // namespace quillar
