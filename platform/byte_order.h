// byte_order.h - big-endian reads and writes for every binary file of ours.
#pragma once

#include <cstddef>
#include <cstdint>

// Stores the high byte first, so PutBE16(p, 0x1234) writes 0x12 then 0x34; p must have room for
// two bytes.
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// Writes two 32-bit halves with the high half first, so all eight bytes come out most significant
// first.
inline void PutBE64(uint8_t* p, uint64_t v) {
    PutBE32(p, static_cast<uint32_t>(v >> 32));
    PutBE32(p + 4, static_cast<uint32_t>(v));
}
// The bytes promote to int before shifting, so p[0] << 8 keeps its bits; the cast trims the result
// to 16.
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
// The first word is widened before the 32-bit shift, which would be undefined on a 32-bit value.
inline uint64_t GetBE64(const uint8_t* p) { return static_cast<uint64_t>(GetBE32(p)) << 32 | GetBE32(p + 4); }

// Four-character codes in resources are stored as little-endian 32-bit values.
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// Byte 0 is least significant, so the bytes 01 02 03 04 read back as 0x04030201.
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
