#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "mp4/BlockReadSource.h"
#include "common/TempDir.h"

namespace quillar {
namespace {

TEST(BlockReadSource, ViewsMatchTheFileWithinAcrossAndPastPieces) {
    test::TempDir dir("blocks");
    const std::uint64_t block = 16 * BlockReadSource::kPageSize;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(3 * block + 1000));
    std::mt19937 rng(5);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::ofstream(dir / "f.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    auto source = BlockReadSource::Open((dir / "f.bin").string());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Size(), bytes.size());
    struct Range {
        std::uint64_t offset, length, expected;
    };
    const std::uint64_t size = bytes.size();
    const Range ranges[] = {
        {0, 8, 8},                           // inside the first block
        {block - 4, 8, 8},                   // across a block boundary
        {10, 2 * block + 5, 2 * block + 5},  // across three blocks
        {size - 8, 8, 8},                    // the last bytes
        {size - 8, 100, 8},                  // clamped to the end
        {size, 8, 0},                        // at the end
        {size + 5, 8, 0},                    // beyond it
        {block, 0, 0},
    };
    std::vector<std::span<const std::uint8_t>> views;
    source->Prefetch(block + 100, 50);  // a piece in the middle, read whole
    for (const auto& r : ranges) {
        auto view = source->View(r.offset, r.length);
        ASSERT_EQ(view.size(), r.expected) << r.offset;
        for (std::size_t i = 0; i < view.size(); ++i)
            ASSERT_EQ(view[i], bytes[static_cast<std::size_t>(r.offset) + i])
                << r.offset << "+" << i;
        views.push_back(view);
    }
    // Earlier views stay valid while later ones are read.
    EXPECT_EQ(views[0][0], bytes[0]);
    EXPECT_EQ(views[1][7], bytes[static_cast<std::size_t>(block + 3)]);
    EXPECT_FALSE(BlockReadSource::Open((dir / "missing").string()));
    EXPECT_FALSE(BlockReadSource::Open(dir.path().string()));  // a folder
}

}  // namespace
}  // namespace quillar
