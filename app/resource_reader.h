// resource_reader.h - a bounds-checked cursor over resource bytes.
//
// Resource numbers are little-endian; four-character codes are stored as little-endian
// 32-bit values, so they read back as the code itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondex {

class ResourceReader {
public:
    ResourceReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool U8(uint8_t* v);
    bool I16(int16_t* v);
    bool U16(uint16_t* v);
    bool I32(int32_t* v);
    bool Code(uint32_t* v);
    bool PascalString(std::string* s); // length byte, then the characters
    bool Skip(size_t count);
    bool AlignTo(size_t multiple); // relative to the start of the data
    size_t Remaining() const { return n_ - pos_; }
    const uint8_t* Here() const { return p_ + pos_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace ondex
