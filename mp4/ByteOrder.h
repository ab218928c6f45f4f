#pragma once
// Big-endian loads and stores on byte buffers. Every number inside an MP4 box and inside the telemetry
// block is big-endian. The caller checks that the bytes are there.
#include <cstdint>

namespace quillar {

inline uint16_t LoadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((uint16_t{p[0]} << 8) | uint16_t{p[1]});
}
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The names the box writers use.
inline uint32_t ReadU32BE(const uint8_t* p) { return LoadBE32(p); }
inline uint16_t ReadU16BE(const uint8_t* p) { return LoadBE16(p); }
inline void WriteU32BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void WriteU16BE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace quillar
