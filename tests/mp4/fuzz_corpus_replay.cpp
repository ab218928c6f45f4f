// Replays the committed corpus of one fuzz target (QUILLAR_FUZZ_CORPUS, relative to the source
// folder) through that target's entry point, which is compiled into this test: every seed and
// every fixed crash runs on each test run, also under the sanitizers. A fault in the entry point
// stops the test as it would stop the fuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzCorpus, EveryInputReplays) {
    const char* source = std::getenv("QUILLAR_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path corpus = std::filesystem::path(source) / QUILLAR_FUZZ_CORPUS;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++files;
    }
    EXPECT_GE(files, QUILLAR_FUZZ_MIN_INPUTS) << corpus;
}

}  // namespace
