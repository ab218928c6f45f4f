#pragma once
// Whole-table passes over the big-endian 32-bit entries of a movie's sample tables: the largest
// entry (to check every size or offset against the file at once) and the sum (a track's bytes).
// A recorder movie's tables hold thousands of entries and a scan reads thousands of movies, so
// both run eight entries at a time where the processor allows; the answers are the same.
#include <cstdint>

namespace quillar {

// The largest of `count` entries at `p` (0 for none).
uint32_t LargestBE32(const uint8_t* p, uint64_t count);
// The sum of `count` entries at `p`.
uint64_t SumBE32(const uint8_t* p, uint64_t count);

namespace detail {
// The same, one entry at a time (tests compare the two).
uint32_t LargestBE32Scalar(const uint8_t* p, uint64_t count);
uint64_t SumBE32Scalar(const uint8_t* p, uint64_t count);
}  // namespace detail

}  // namespace quillar
