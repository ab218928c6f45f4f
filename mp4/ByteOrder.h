#pragma once
// Big-endian loads from byte buffers. Every number inside an MP4 box and inside the telemetry
// block is big-endian. The caller checks that the bytes are there.
#include <cstdint>

namespace quillar {

inline uint16_t LoadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((uint16_t{p[0]} << 8) | uint16_t{p[1]});
}
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace quillar
