// The output side of joins and splits: range copies through the kernel and the buffered path,
// and output files that appear under their name only when complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "mp4/BoxTreeWriter.h"
#include "mp4/StreamCopy.h"

namespace quillar {
namespace {

// A linear congruential generator keeps the top 8 bits of each 32-bit state. The bytes are
// deterministic, so tests rebuild expected data by calling Pattern again instead of storing it.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Names in the folder, so a test can see that no temporary file stayed behind.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // Sorting keeps comparisons independent of the directory iteration order.
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The source is a little over 5 MiB, so 4 MiB + 5 bytes from the odd offset 13 fits inside it.
// That same range goes through both the kernel and the buffered path. The last byte alone and a
// zero-length copy cover the edges; for length 0 only "head" must remain.
TEST(StreamCopy, CopiesRangesThroughBothPaths) {
    test::TempDir dir;
    const std::string data = Pattern(5 * 1024 * 1024 + 77);
    WriteFile(dir / "src", data);
    int in = ::open((dir / "src").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    struct Case {
        uint64_t offset, length;
        bool kernel;
    };
    for (Case c : {Case{0, data.size(), true}, Case{13, 4 * 1024 * 1024 + 5, true},
                   Case{13, 4 * 1024 * 1024 + 5, false}, Case{data.size() - 1, 1, false},
                   Case{7, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length) +
                     (c.kernel ? " kernel" : " buffered"));
        int out = ::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, "head", 4), 4);  // the copy lands at the current position
        CopyResult r = c.kernel ? CopyFileRange(in, c.offset, c.length, out)
                                : detail::BufferedCopyRange(in, c.offset, c.length, out, nullptr);
        ::close(out);
        EXPECT_EQ(r, CopyResult::kOk);
        EXPECT_EQ(ReadFile(dir / "dst"), "head" + data.substr(c.offset, c.length));
    }
    ::close(in);
}

// 500 + 501 ends one byte past the 1000-byte source, so both paths must report kFailed instead of
// copying short. A flag that is already false cancels even a range that fits.
TEST(StreamCopy, ShortSourceFailsAndClearedFlagCancels) {
    test::TempDir dir;
    WriteFile(dir / "src", Pattern(1000));
    int in = ::open((dir / "src").c_str(), O_RDONLY);
    int out = ::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(CopyFileRange(in, 500, 501, out), CopyResult::kFailed);
    EXPECT_EQ(detail::BufferedCopyRange(in, 500, 501, out, nullptr), CopyResult::kFailed);
    std::atomic<bool> running{false};
    EXPECT_EQ(CopyFileRange(in, 0, 10, out, &running), CopyResult::kCancelled);
    ::close(in);
    ::close(out);
}

// Open writes under a temporary name, and out.MP4 appears only after Commit. The header size 8 +
// 100 = 108 = 0x6c is written big-endian as the first four bytes. Copying 100 bytes from offset
// 200 moves Position to 108, and the payload is bytes 200 to 299 of the 300-byte pattern.
TEST(BoxOutput, AppearsOnlyWhenCommitted) {
    test::TempDir dir;
    WriteFile(dir / "media", Pattern(300));
    {
        BoxOutput out;
        ASSERT_TRUE(out.Open(dir / "out.MP4"));
        EXPECT_TRUE(std::filesystem::exists(out.temporary()));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.MP4"));
        ASSERT_TRUE(out.WriteBoxHeader(8 + 100, "mdat"));
        ASSERT_TRUE(out.CopyFrom(dir / "media", 200, 100));
        EXPECT_EQ(out.Position(), 108u);
        ASSERT_TRUE(out.Commit());
    }
    std::string expected = std::string("\0\0\0\x6c", 4) + "mdat" + Pattern(300).substr(200);
    EXPECT_EQ(ReadFile(dir / "out.MP4"), expected);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"media", "out.MP4"}));
}

// A CopyFrom from a missing file fails the output for good: later Write and Commit fail too. The
// old out.MP4 keeps its contents, and the temporary is gone. A second output dropped without
// Commit leaves nothing either.
TEST(BoxOutput, FailureLeavesTheOldFileAndNoTemporary) {
    test::TempDir dir;
    WriteFile(dir / "out.MP4", "previous");
    {
        BoxOutput out;
        ASSERT_TRUE(out.Open(dir / "out.MP4"));
        out.Write("new bytes");
        EXPECT_FALSE(out.CopyFrom(dir / "missing", 0, 10));
        EXPECT_FALSE(out.Ok());
        EXPECT_FALSE(out.Write("more"));  // errors are sticky
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ(ReadFile(dir / "out.MP4"), "previous");
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"out.MP4"}));
    {
        BoxOutput out;  // dropped without a commit
        ASSERT_TRUE(out.Open(dir / "other.MP4"));
        out.Write("abc");
    }
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"out.MP4"}));
}

// A volume that runs out of space mid-copy: the file-size limit makes write and
// copy_file_range fail the way a full card does.
TEST(BoxOutput, WriteErrorMidCopyIsAFailure) {
    test::TempDir dir;
    WriteFile(dir / "media", Pattern(3 * 1024 * 1024));
    // Lowering RLIMIT_FSIZE to 1 MiB makes writes past that size fail. SIGXFSZ, which would
    // otherwise end the process, is ignored so that the calls return errors instead. Both the
    // limit and the handler are restored right after the copies, before the checks.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool copied, committed;
    {
        BoxOutput out;
        ASSERT_TRUE(out.Open(dir / "out.MP4"));
        copied = out.CopyFrom(dir / "media", 0, 3 * 1024 * 1024);
        committed = out.Commit();
    }
    CopyResult whole = CopyWholeFile(dir / "media", dir / "copy.MP4");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(committed);
    EXPECT_EQ(whole, CopyResult::kFailed);
    // Only media remains: neither failed output nor any temporary file stays behind.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"media"}));
}

// 70000 bytes replace the three-byte target while the source stays intact. A missing source fails
// and creates no c.MP4.
TEST(CopyWholeFile, ReplacesTheTargetAndLeavesTheSource) {
    test::TempDir dir;
    WriteFile(dir / "a.MP4", Pattern(70000));
    WriteFile(dir / "b.MP4", "old");
    ASSERT_EQ(CopyWholeFile(dir / "a.MP4", dir / "b.MP4"), CopyResult::kOk);
    EXPECT_EQ(ReadFile(dir / "b.MP4"), Pattern(70000));
    EXPECT_EQ(ReadFile(dir / "a.MP4"), Pattern(70000));
    EXPECT_EQ(CopyWholeFile(dir / "none.MP4", dir / "c.MP4"), CopyResult::kFailed);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"a.MP4", "b.MP4"}));
}

}  // namespace
}  // namespace quillar
