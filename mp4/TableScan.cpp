/*
 * Finds the largest value and the sum of a run of big-endian 32-bit words. It uses AVX2 on x86-64
 * processors that report it and four-way unrolled scalar loops otherwise. Both paths give the same
 * result, and an empty run gives 0.
 */
#include "mp4/TableScan.h"

#include <algorithm>

#include "mp4/ByteOrder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QUILLAR_TABLE_AVX2 1
#endif

namespace quillar {

namespace detail {

uint32_t LargestBE32Scalar(const uint8_t* p, uint64_t count) {
    // Four running maxima, so that one comparison need not wait for the one before.
    uint32_t m[4] = {0, 0, 0, 0};
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], LoadBE32(p + 4 * (i + k)));
    for (; i < count; ++i) m[0] = std::max(m[0], LoadBE32(p + 4 * i));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

uint64_t SumBE32Scalar(const uint8_t* p, uint64_t count) {
    // Four 64-bit sums, so neither overflow nor one long chain of dependent additions limits the
    // loop.
    uint64_t s[4] = {0, 0, 0, 0};
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) s[k] += LoadBE32(p + 4 * (i + k));
    for (; i < count; ++i) s[0] += LoadBE32(p + 4 * i);
    return s[0] + s[1] + s[2] + s[3];
}

}  // namespace detail

namespace {

#if defined(QUILLAR_TABLE_AVX2)
#define QUILLAR_AVX2 __attribute__((target("avx2")))

QUILLAR_AVX2 __m256i LoadSwapped(const uint8_t* p) {
    // Reverses the bytes inside each 4-byte lane, turning eight big-endian words into native
    // order; the load needs no alignment.
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), swap);
}

QUILLAR_AVX2 uint32_t LargestAvx2(const uint8_t* p, uint64_t count) {
    __m256i m = _mm256_setzero_si256();
    uint64_t i = 0;
    // With fewer than 8 words the vector stays zero and the tail loop alone decides the result.
    for (; i + 8 <= count; i += 8) m = _mm256_max_epu32(m, LoadSwapped(p + 4 * i));
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), m);
    uint32_t largest = *std::max_element(lanes, lanes + 8);
    for (; i < count; ++i) largest = std::max(largest, LoadBE32(p + 4 * i));
    return largest;
}

QUILLAR_AVX2 uint64_t SumAvx2(const uint8_t* p, uint64_t count) {
    __m256i s = _mm256_setzero_si256();  // four 64-bit sums
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = LoadSwapped(p + 4 * i);
        // Each half of the eight words is widened to 64 bits before adding, so the lanes cannot
        // overflow.
        s = _mm256_add_epi64(s, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
        s = _mm256_add_epi64(s, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < count; ++i) sum += LoadBE32(p + 4 * i);
    return sum;
}

#undef QUILLAR_AVX2

bool HasAvx2() {
    // Decided once, in a thread-safe static initialiser; __builtin_cpu_init prepares the data that
    // __builtin_cpu_supports reads.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

}  // namespace

uint32_t LargestBE32(const uint8_t* p, uint64_t count) {
#if defined(QUILLAR_TABLE_AVX2)
    // The target attribute compiles only these functions for AVX2, so they must be reached only
    // after this check.
    if (HasAvx2()) return LargestAvx2(p, count);
#endif
    return detail::LargestBE32Scalar(p, count);
}

uint64_t SumBE32(const uint8_t* p, uint64_t count) {
#if defined(QUILLAR_TABLE_AVX2)
    if (HasAvx2()) return SumAvx2(p, count);
#endif
    return detail::SumBE32Scalar(p, count);
}

}  // namespace quillar
