/*
 * Converts Descriptor values to and from the big-endian byte form laid out in the header, and
 * keeps a Descriptor as its items in first-put order. SerializeDescriptor writes the magic, the
 * item count and each item's key, type and payload. ParseDescriptor reads the same fields through
 * a bounds-checked Reader and accepts only a complete descriptor whose types are all stored ones,
 * with no bytes left over.
 */
#include "app/descriptor_store.h"

#include <cstring>

#include "platform/byte_order.h"

namespace ondex {

namespace {

constexpr uint32_t kMagic = FOURCC('O', 'D', 'S', 'C');
// A text longer than this is not a parameter but a damaged handle.
constexpr uint32_t kMaxText = 1u << 24;

void Append32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    PutBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void Append64(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t b[8];
    PutBE64(b, v);
    out.insert(out.end(), b, b + 8);
}

// Cursor over a byte range; a read that lacks bytes fails without moving. pos_ never passes n_, so
// n_ - pos_ cannot wrap around.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Read32(uint32_t* v) {
        if (n_ - pos_ < 4) return false;
        *v = GetBE32(p_ + pos_);
        pos_ += 4;
        return true;
    }
    bool Read64(uint64_t* v) {
        if (n_ - pos_ < 8) return false;
        *v = GetBE64(p_ + pos_);
        pos_ += 8;
        return true;
    }
    bool Read8(uint8_t* v) {
        if (n_ - pos_ < 1) return false;
        *v = p_[pos_++];
        return true;
    }
    bool ReadBytes(size_t count, std::string* out) {
        if (n_ - pos_ < count) return false;
        out->assign(reinterpret_cast<const char*>(p_ + pos_), count);
        pos_ += count;
        return true;
    }
    bool AtEnd() const { return pos_ == n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace

DescriptorValue DescriptorValue::Integer(int32_t v) {
    DescriptorValue d;
    d.type = typeInteger;
    d.integer = v;
    return d;
}

DescriptorValue DescriptorValue::Float(double v) {
    DescriptorValue d;
    d.type = typeFloat;
    d.number = v;
    return d;
}

DescriptorValue DescriptorValue::Enumerated(uint32_t type, uint32_t value) {
    DescriptorValue d;
    d.type = typeEnumerated;
    d.enumType = type;
    d.enumValue = value;
    return d;
}

DescriptorValue DescriptorValue::Boolean(bool v) {
    DescriptorValue d;
    d.type = typeBoolean;
    d.boolean = v;
    return d;
}

DescriptorValue DescriptorValue::Text(std::string v) {
    DescriptorValue d;
    d.type = typeText;
    d.text = std::move(v);
    return d;
}

bool DescriptorValue::operator==(const DescriptorValue& o) const {
    if (type != o.type) return false;
    switch (type) {
    case typeInteger: return integer == o.integer;
    // Bitwise, so that a replayed value is the very value that was recorded.
    case typeFloat: return std::memcmp(&number, &o.number, sizeof number) == 0;
    case typeEnumerated: return enumType == o.enumType && enumValue == o.enumValue;
    case typeBoolean: return boolean == o.boolean;
    case typeText: return text == o.text;
    // A type outside the five stored ones compares unequal, even to itself.
    default: return false;
    }
}

// Linear scan, so each Put costs one pass over the items.
void Descriptor::Put(uint32_t key, DescriptorValue value) {
    for (DescriptorItem& item : items_) {
        if (item.key == key) {
            item.value = std::move(value);
            return;
        }
    }
    items_.push_back({key, std::move(value)});
}

const DescriptorValue* Descriptor::Find(uint32_t key) const {
    for (const DescriptorItem& item : items_)
        if (item.key == key) return &item.value;
    return nullptr;
}

// The five types that SerializeDescriptor and ParseDescriptor have payloads for.
bool IsStoredType(uint32_t type) {
    return type == typeInteger || type == typeFloat || type == typeEnumerated || type == typeBoolean ||
           type == typeText;
}

std::vector<uint8_t> SerializeDescriptor(const Descriptor& d) {
    std::vector<uint8_t> out;
    Append32(out, kMagic);
    Append32(out, static_cast<uint32_t>(d.Items().size()));
    for (const DescriptorItem& item : d.Items()) {
        const DescriptorValue& v = item.value;
        Append32(out, item.key);
        Append32(out, v.type);
        // A value of any other type gets no payload after its key and type, and ParseDescriptor
        // rejects such bytes.
        switch (v.type) {
        case typeInteger: Append32(out, static_cast<uint32_t>(v.integer)); break;
        case typeFloat: {
            uint64_t bits;
            // The bit pattern is written as is, so NaNs and negative zero come back exactly.
            std::memcpy(&bits, &v.number, sizeof bits);
            Append64(out, bits);
            break;
        }
        case typeEnumerated:
            Append32(out, v.enumType);
            Append32(out, v.enumValue);
            break;
        case typeBoolean: out.push_back(v.boolean ? 1 : 0); break;
        case typeText:
            Append32(out, static_cast<uint32_t>(v.text.size()));
            out.insert(out.end(), v.text.begin(), v.text.end());
            break;
        }
    }
    return out;
}

std::optional<Descriptor> ParseDescriptor(const uint8_t* bytes, size_t size) {
    Reader in(bytes, size);
    uint32_t magic, count;
    // Too few bytes for the header, or a wrong magic, reject the whole input.
    if (!in.Read32(&magic) || magic != kMagic || !in.Read32(&count)) return std::nullopt;
    Descriptor d;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key, type;
        if (!in.Read32(&key) || !in.Read32(&type)) return std::nullopt;
        DescriptorValue v;
        v.type = type;
        switch (type) {
        case typeInteger: {
            uint32_t raw;
            if (!in.Read32(&raw)) return std::nullopt;
            v.integer = static_cast<int32_t>(raw);
            break;
        }
        case typeFloat: {
            uint64_t bits;
            if (!in.Read64(&bits)) return std::nullopt;
            std::memcpy(&v.number, &bits, sizeof bits);
            break;
        }
        case typeEnumerated:
            if (!in.Read32(&v.enumType) || !in.Read32(&v.enumValue)) return std::nullopt;
            break;
        case typeBoolean: {
            uint8_t b;
            // Only 0 and 1 are accepted, so every bool serializes back to the byte it came from.
            if (!in.Read8(&b) || b > 1) return std::nullopt;
            v.boolean = b != 0;
            break;
        }
        case typeText: {
            uint32_t length;
            // The length limit is checked before ReadBytes, so a damaged length can't ask for a
            // huge string; ReadBytes then also fails if fewer bytes remain.
            if (!in.Read32(&length) || length > kMaxText || !in.ReadBytes(length, &v.text)) return std::nullopt;
            break;
        }
        default: return std::nullopt;
        }
        // A key repeated in the bytes keeps its first position and takes the last value.
        d.Put(key, std::move(v));
    }
    // Any byte after the counted items makes the whole descriptor invalid.
    if (!in.AtEnd()) return std::nullopt;
    return d;
}

} // namespace ondex
