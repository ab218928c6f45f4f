// The whole-table passes give the answers of a plain loop, whatever the count (the vector path
// takes eight entries at a time and finishes the rest one by one) and wherever the extreme lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mp4/ByteOrder.h"
#include "mp4/TableScan.h"

namespace quillar {
namespace {

std::vector<uint8_t> Table(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 4 + 3);  // room past the end stays unread
    for (size_t i = 0; i < values.size(); ++i) WriteU32BE(bytes.data() + 4 * i, values[i]);
    return bytes;
}

TEST(TableScan, LargestAndSumAgreeWithAPlainLoopForEveryCount) {
    std::mt19937 random(7);
    for (size_t count : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 1800u, 4099u}) {
        std::vector<uint32_t> values(count);
        for (auto& v : values) v = random() % 200000;
        // The largest value in the last place a vector pass would leave to the scalar tail,
        // and values with the top bit set (unsigned comparison, no sign trouble).
        if (count > 0) values.back() = 0xFFFFFFF0u - static_cast<uint32_t>(count);
        if (count > 2) values[1] = 0x80000001u;
        const std::vector<uint8_t> bytes = Table(values);
        uint32_t largest = 0;
        uint64_t sum = 0;
        for (uint32_t v : values) {
            largest = std::max(largest, v);
            sum += v;
        }
        EXPECT_EQ(LargestBE32(bytes.data(), count), largest) << count;
        EXPECT_EQ(detail::LargestBE32Scalar(bytes.data(), count), largest) << count;
        EXPECT_EQ(SumBE32(bytes.data(), count), sum) << count;
        EXPECT_EQ(detail::SumBE32Scalar(bytes.data(), count), sum) << count;
    }
}

TEST(TableScan, SumDoesNotWrapAtThirtyTwoBits) {
    const std::vector<uint32_t> values(40, 0xFFFFFFFFu);
    const std::vector<uint8_t> bytes = Table(values);
    EXPECT_EQ(SumBE32(bytes.data(), values.size()), 40ull * 0xFFFFFFFFull);
}

}  // namespace
}  // namespace quillar
