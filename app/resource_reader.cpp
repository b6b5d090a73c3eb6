/*
 * Each read checks Remaining before touching the bytes and returns false when too few are left.
 * The signed reads reuse the unsigned ones and reinterpret the bits. PascalString has already
 * consumed its length byte when the characters fall short.
 */
#include "app/resource_reader.h"

#include "platform/byte_order.h"

namespace ondex {

bool ResourceReader::U8(uint8_t* v) {
    if (Remaining() < 1) return false;
    *v = p_[pos_++];
    return true;
}

bool ResourceReader::U16(uint16_t* v) {
    if (Remaining() < 2) return false;
    *v = GetLE16(p_ + pos_);
    pos_ += 2;
    return true;
}

bool ResourceReader::I16(int16_t* v) {
    uint16_t u;
    if (!U16(&u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
}

bool ResourceReader::I32(int32_t* v) {
    uint32_t u;
    if (!Code(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool ResourceReader::Code(uint32_t* v) {
    if (Remaining() < 4) return false;
    *v = GetLE32(p_ + pos_);
    pos_ += 4;
    return true;
}

bool ResourceReader::PascalString(std::string* s) {
    uint8_t length;
    if (!U8(&length) || Remaining() < length) return false;
    s->assign(reinterpret_cast<const char*>(p_ + pos_), length);
    pos_ += length;
    return true;
}

bool ResourceReader::Skip(size_t count) {
    if (Remaining() < count) return false;
    pos_ += count;
    return true;
}

// Alignment counts from the start of the data, not from an address. At position 6, AlignTo(4)
// skips 2 bytes, and it fails if that padding would run past the end.
bool ResourceReader::AlignTo(size_t multiple) {
    const size_t extra = pos_ % multiple;
    return extra == 0 || Skip(multiple - extra);
}

} // namespace ondex
