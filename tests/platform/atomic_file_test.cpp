#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "common/TempDir.h"

namespace quillar {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Count(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, AppearsOnlyOnCommitAndNeverLeavesItsTemporary) {
    test::TempDir dir("quillar-atomic");
    const fs::path target = dir / "out.txt";
    std::ofstream(target) << "old";

    {  // Dropped without Commit: the old file stays, the temporary goes.
        AtomicFile f;
        ASSERT_TRUE(f.Open(target)) << f.error();
        EXPECT_EQ(f.temporary().parent_path(), dir.path());
        EXPECT_TRUE(f.Write("new contents"));
        EXPECT_TRUE(fs::exists(f.temporary()));
        EXPECT_EQ(ReadAll(target), "old");
    }
    EXPECT_EQ(Count(dir.path()), 1u);

    // Two writers at once get distinct temporaries; the last Commit wins.
    AtomicFile a, b;
    ASSERT_TRUE(a.Open(target));
    ASSERT_TRUE(b.Open(target));
    EXPECT_NE(a.temporary(), b.temporary());
    EXPECT_TRUE(a.Write("from a"));
    EXPECT_TRUE(b.Write("from b"));
    EXPECT_TRUE(a.Commit()) << a.error();
    EXPECT_EQ(ReadAll(target), "from a");
    EXPECT_TRUE(b.Commit()) << b.error();
    EXPECT_EQ(ReadAll(target), "from b");
    EXPECT_EQ(Count(dir.path()), 1u);
    // A finished file has the mode of any new file, not the temporary's 0600.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // Nothing to write into, and a commit of nothing, fail with a reason.
    AtomicFile none;
    EXPECT_FALSE(none.Open(dir / "no" / "such" / "folder.txt"));
    EXPECT_NE(none.error().find("No such file"), std::string::npos) << none.error();
    EXPECT_FALSE(none.Write("x"));
    EXPECT_FALSE(none.Commit());
    // A target that is a folder cannot be replaced: the rename fails and the temporary goes.
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "folder" / "inside") << "x";
    AtomicFile onFolder;
    ASSERT_TRUE(onFolder.Open(dir / "folder"));
    EXPECT_TRUE(onFolder.Write("x"));
    EXPECT_FALSE(onFolder.Commit());
    EXPECT_NE(onFolder.error().find("rename"), std::string::npos) << onFolder.error();
    EXPECT_EQ(Count(dir.path()), 2u);
}

}  // namespace
}  // namespace quillar
