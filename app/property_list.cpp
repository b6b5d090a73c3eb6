/*
 * Parses a property list resource into keyed properties, then pulls the fields a host needs into
 * FilterInfo. ParsePropertyList walks the bytes with a ResourceReader and copies each property's
 * data. It commits the list only after every property has parsed. ReadFilterInfo looks properties
 * up with PropertyList::Find and decodes each payload with a fresh reader. 'kind' and the entry
 * point are required; the others keep their defaults when absent, but one that is present and
 * fails to decode fails the whole read.
 */
#include "app/property_list.h"

#include "app/four_cc.h"
#include "app/resource_reader.h"
#include "platform/plugin_api.h"

namespace ondex {

namespace {

// A property count beyond this is a damaged resource, not a plug-in.
constexpr int32_t kMaxProperties = 4096;

// Sets the error for a property whose payload would not decode, and returns false so callers can
// return its result directly.
bool Malformed(uint32_t key, std::string* error) {
    *error = "property '" + FourCCToString(key) + "' is malformed";
    return false;
}

} // namespace

// Linear scan that returns the first property with the key, so a later duplicate is never found.
// The pointer stays valid only while the properties vector is unchanged.
const Property* PropertyList::Find(uint32_t key) const {
    for (const Property& p : properties)
        if (p.key == key) return &p;
    return nullptr;
}

bool ParsePropertyList(const uint8_t* bytes, size_t size, PropertyList* list, std::string* error) {
    ResourceReader in(bytes, size);
    // Built in a local so that *list is left untouched on any failure.
    PropertyList result;
    int32_t count;
    if (!in.I32(&result.version) || !in.I32(&count)) {
        *error = "property list is shorter than its header";
        return false;
    }
    // A negative count, or one above kMaxProperties, is refused before any property is read.
    if (count < 0 || count > kMaxProperties) {
        *error = "property list claims " + std::to_string(count) + " properties";
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        Property p;
        int32_t length;
        if (!in.Code(&p.vendor) || !in.Code(&p.key) || !in.I32(&p.id) || !in.I32(&length)) {
            *error = "property " + std::to_string(i + 1) + " of " + std::to_string(count) + " is cut short";
            return false;
        }
        // Checking length against the bytes left makes the copy stay inside the buffer, and the
        // Skip that follows cannot fail.
        if (length < 0 || static_cast<size_t>(length) > in.Remaining()) {
            *error = "property '" + FourCCToString(p.key) + "' runs past the end of the list";
            return false;
        }
        p.data.assign(in.Here(), in.Here() + length);
        in.Skip(static_cast<size_t>(length));
        // The last property's padding may be missing; nothing follows it anyway.
        if (!in.AlignTo(4) && i + 1 < count) {
            *error = "property '" + FourCCToString(p.key) + "' is not padded to 4 bytes";
            return false;
        }
        result.properties.push_back(std::move(p));
    }
    *list = std::move(result);
    return true;
}

bool ReadFilterInfo(const PropertyList& list, FilterInfo* info, std::string* error) {
    FilterInfo r;
    const Property* kind = list.Find(propKind);
    if (!kind) {
        *error = "the property list has no 'kind'";
        return false;
    }
    if (!ResourceReader(kind->data.data(), kind->data.size()).Code(&r.kind)) return Malformed(propKind, error);

    if (const Property* p = list.Find(propName)) {
        if (!ResourceReader(p->data.data(), p->data.size()).PascalString(&r.name)) return Malformed(propName, error);
    }
    if (const Property* p = list.Find(propCategory)) {
        if (!ResourceReader(p->data.data(), p->data.size()).PascalString(&r.category))
            return Malformed(propCategory, error);
    }
    if (const Property* p = list.Find(propVersion)) {
        int32_t v;
        if (!ResourceReader(p->data.data(), p->data.size()).I32(&v)) return Malformed(propVersion, error);
        // Major is the high half of the 32-bit value and minor the low half: 0x00020001 reads as
        // 2.1.
        r.versionMajor = static_cast<int16_t>(static_cast<uint32_t>(v) >> 16);
        r.versionMinor = static_cast<int16_t>(v & 0xFFFF);
    }
    const Property* entry = list.Find(propEntryPoint);
    if (!entry) {
        *error = "the property list names no entry point ('wx86')";
        return false;
    }
    // An empty entry-point name counts as malformed, just as a short one does.
    if (!ResourceReader(entry->data.data(), entry->data.size()).PascalString(&r.entryPoint) || r.entryPoint.empty())
        return Malformed(propEntryPoint, error);

    if (const Property* p = list.Find(propTerminology)) {
        ResourceReader in(p->data.data(), p->data.size());
        TerminologyRef t;
        // Fields are decoded in this fixed order, and any short field fails the whole property.
        if (!in.I32(&t.version) || !in.Code(&t.classId) || !in.Code(&t.eventId) || !in.I16(&t.resourceId) ||
            !in.PascalString(&t.scope))
            return Malformed(propTerminology, error);
        r.terminology = t;
    }
    if (const Property* p = list.Find(propModes)) {
        // Two flag bytes; mode m is bit 7 - (m mod 8) of byte m / 8.
        if (p->data.size() < 2) return Malformed(propModes, error);
        // With the bytes 0x80 0x01, mode 0 (bit 7 of byte 0) and mode 15 (bit 0 of byte 1) are
        // listed. Bytes beyond the first two are ignored.
        for (int m = 0; m < 16; ++m)
            if (p->data[m / 8] & (0x80 >> (m % 8))) r.modes.push_back(m);
    }
    if (const Property* p = list.Find(propEnable)) {
        if (!ResourceReader(p->data.data(), p->data.size()).PascalString(&r.enableExpression))
            return Malformed(propEnable, error);
    }
    if (const Property* p = list.Find(propFilterCaseInfo)) {
        // Seven cases of four bytes each, taken in FilterCaseInfo field order; any further bytes
        // are ignored.
        if (p->data.size() < 7 * 4) return Malformed(propFilterCaseInfo, error);
        std::array<FilterCaseInfo, 7> cases;
        for (int i = 0; i < 7; ++i)
            cases[i] = {p->data[i * 4], p->data[i * 4 + 1], p->data[i * 4 + 2], p->data[i * 4 + 3]};
        r.cases = cases;
    }
    *info = std::move(r);
    return true;
}

} // namespace ondex
