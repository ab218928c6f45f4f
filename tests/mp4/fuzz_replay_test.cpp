// Replays the committed corpus of the box-reader fuzz target through the same entry point, so
// that the sanitizer build checks every seed and every fixed crash on each run. Seeds named
// ok-kv20-* / ok-kv21-* must open in their family; bad-* must fail in both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mp4/Mp4Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quillar {
namespace {

TEST(FuzzCorpus, EverySeedReplaysCleanly) {
    const char* source = std::getenv("QUILLAR_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path corpus = std::filesystem::path(source) / "mp4" / "fuzz" / "corpus";
    int files = 0, good = 0, bad = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << name;
        ++files;

        auto opens = [&](Family family) {
            return OpenMovie(std::make_unique<MemorySource>(bytes), family) != nullptr;
        };
        if (name.starts_with("ok-kv20-")) {
            EXPECT_TRUE(opens(Family::KV20)) << name;
            ++good;
        } else if (name.starts_with("ok-kv21-")) {
            EXPECT_TRUE(opens(Family::KV21)) << name;
            ++good;
        } else if (name.starts_with("bad-")) {
            EXPECT_FALSE(opens(Family::KV20)) << name;
            EXPECT_FALSE(opens(Family::KV21)) << name;
            ++bad;
        }
    }
    EXPECT_GE(good, 5);
    EXPECT_GE(bad, 7);
    EXPECT_GE(files, good + bad);
}

}  // namespace
}  // namespace quillar
