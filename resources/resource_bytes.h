// resource_bytes.h - builds resource bytes in the layout the host on this platform
// reads: little-endian numbers, four-character codes byte-reversed, strings with one
// length byte and no terminator.
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"

class ResourceBytes {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void I16(int16_t v) {
        uint8_t b[2];
        PutLE16(b, static_cast<uint16_t>(v));
        bytes_.insert(bytes_.end(), b, b + 2);
    }
    void I32(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void Code(uint32_t fourcc) { Word(fourcc); }
    void Text(std::string_view s) {
        assert(s.size() <= 255 && "a length byte holds at most 255");
        U8(static_cast<uint8_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    void Append(const std::vector<uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    // Zero bytes up to the next multiple of n, counted from the first byte.
    void Align(size_t n) {
        while (bytes_.size() % n) bytes_.push_back(0);
    }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void Word(uint32_t v) {
        uint8_t b[4];
        PutLE32(b, v);
        bytes_.insert(bytes_.end(), b, b + 4);
    }
    std::vector<uint8_t> bytes_;
};
