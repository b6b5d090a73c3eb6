// fuzz_support.h - what the fuzz targets share: the tests' buffer procs, and a cursor
// that splits one input into numbers and length-prefixed pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plugin_api.h"
#include "tests/settings_fixture.h"

namespace fuzz {

// Buffers of exactly the size asked for, so that the address sanitizer sees any overrun.
inline BufferProcs* MallocBufferProcs() {
    static BufferProcs procs{2, 5, fixture::Allocate, fixture::Lock, fixture::Unlock, fixture::Free, fixture::Space};
    return &procs;
}

// Reads past the end give zeros and empty pieces, so every input means something.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    uint8_t U8() { return pos_ < n_ ? p_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    // A piece of at most `limit` bytes, its length in the two bytes before it.
    std::vector<uint8_t> Piece(size_t limit = 65535) {
        size_t length = U16();
        if (length > limit) length = limit;
        if (length > n_ - pos_) length = n_ - pos_;
        std::vector<uint8_t> piece(p_ + pos_, p_ + pos_ + length);
        pos_ += length;
        return piece;
    }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> rest(p_ + pos_, p_ + n_);
        pos_ = n_;
        return rest;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace fuzz
