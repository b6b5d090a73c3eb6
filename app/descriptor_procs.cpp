/*
 * Connects the plug-in descriptor procedure tables to Descriptor values held by a
 * DescriptorService. The tables hold free functions with no context pointer, so each one reaches
 * the service through g_service, which an Activation sets for its lifetime; with no service active
 * they answer filterBadParameters, false or nullptr. A read token holds a parsed copy of the
 * descriptor: GetKey moves its cursor, and the typed getters read the item under it. A write token
 * collects items through Put until CloseWrite serializes them into a new handle and drops the
 * token.
 */
#include "app/descriptor_procs.h"

#include <algorithm>
#include <cstring>

namespace ondex {

// Owned by the service's readers_ map; its own address is the PIReadDescriptor handed to the
// plug-in, so it stays at one place while open.
struct DescriptorService::ReadToken {
    Descriptor descriptor;
    std::vector<uint32_t> expected; // the filter's key list
    // Every key GetKey has handed out, in order; CloseRead checks the expected keys against it.
    std::vector<uint32_t> returned;
    // Index of the item GetKey will return next.
    size_t next = 0;
    // Points into the token's own descriptor items, so it is valid only while the token lives;
    // null before the first GetKey and after the last item.
    const DescriptorValue* current = nullptr;
};

struct DescriptorService::WriteToken {
    Descriptor descriptor;
};

namespace {

// The service every procedure acts on; set and restored by Activation, and cleared by the
// destructor of the service it names.
DescriptorService* g_service = nullptr;

// Shared check of the typed getters. No service, an unknown token or no current item gives
// filterBadParameters, and a value of another type gives errWrongType; only a matching item gives
// noErr and the value.
const DescriptorValue* CurrentOf(PIReadDescriptor token, uint32_t type, OSErr* err) {
    const DescriptorValue* v = g_service ? g_service->Current(token) : nullptr;
    if (!v) {
        *err = filterBadParameters;
        return nullptr;
    }
    if (v->type != type) {
        *err = errWrongType;
        return nullptr;
    }
    *err = noErr;
    return v;
}

// ---- read procedures ----
PIReadDescriptor OpenRead(Handle descriptor, const uint32_t* keys) {
    return g_service ? g_service->OpenRead(descriptor, keys) : nullptr;
}
OSErr CloseRead(PIReadDescriptor token) { return g_service ? g_service->CloseRead(token) : OSErr{filterBadParameters}; }
// The plug-in's boolean: 1 while an item was produced, 0 past the last item or for an unknown
// token.
uint8_t GetKey(PIReadDescriptor token, uint32_t* key, uint32_t* type, int32_t* flags) {
    return g_service && g_service->NextKey(token, key, type, flags) ? 1 : 0;
}
OSErr GetInteger(PIReadDescriptor token, int32_t* value) {
    OSErr err;
    const DescriptorValue* v = CurrentOf(token, typeInteger, &err);
    // The output is left untouched on any error, and a null output pointer still reports success
    // for a matching item.
    if (v && value) *value = v->integer;
    return err;
}
OSErr GetFloat(PIReadDescriptor token, double* value) {
    // Checked here rather than through CurrentOf because two stored types are accepted.
    const DescriptorValue* v = g_service ? g_service->Current(token) : nullptr;
    if (!v) return filterBadParameters;
    // A whole number is a number too; the reverse would lose the fraction.
    if (v->type == typeInteger) {
        if (value) *value = v->integer;
        return noErr;
    }
    if (v->type != typeFloat) return errWrongType;
    if (value) *value = v->number;
    return noErr;
}
// Unit floats, aliases, classes, references, objects and counts are not stored, so these
// procedures answer errNotImplemented and leave their outputs untouched.
OSErr GetUnitFloat(PIReadDescriptor, uint32_t*, double*) { return errNotImplemented; }
OSErr GetBoolean(PIReadDescriptor token, uint8_t* value) {
    OSErr err;
    const DescriptorValue* v = CurrentOf(token, typeBoolean, &err);
    if (v && value) *value = v->boolean ? 1 : 0;
    return err;
}
OSErr GetText(PIReadDescriptor token, Handle* text) {
    OSErr err;
    const DescriptorValue* v = CurrentOf(token, typeText, &err);
    if (!v) return err;
    if (!text) return filterBadParameters;
    *text = g_service->Handles().FromBytes(std::vector<uint8_t>(v->text.begin(), v->text.end()));
    return *text ? noErr : memFullErr;
}
OSErr GetAlias(PIReadDescriptor, Handle*) { return errNotImplemented; }
OSErr GetEnumerated(PIReadDescriptor token, uint32_t* value) {
    OSErr err;
    const DescriptorValue* v = CurrentOf(token, typeEnumerated, &err);
    if (v && value) *value = v->enumValue;
    return err;
}
OSErr GetClass(PIReadDescriptor, uint32_t*) { return errNotImplemented; }
OSErr GetSimpleReference(PIReadDescriptor, void*) { return errNotImplemented; }
OSErr GetObject(PIReadDescriptor, uint32_t*, Handle*) { return errNotImplemented; }
OSErr GetCount(PIReadDescriptor, uint32_t*) { return errNotImplemented; }
OSErr GetString(PIReadDescriptor token, uint8_t* pascalString) {
    OSErr err;
    const DescriptorValue* v = CurrentOf(token, typeText, &err);
    if (!v) return err;
    if (!pascalString) return filterBadParameters;
    // A Pascal string holds at most 255 bytes after its length byte, so longer text is cut short,
    // and the buffer must hold n + 1 bytes. Example: 300 bytes of text give length 255 and the
    // first 255 bytes.
    const size_t n = std::min<size_t>(v->text.size(), 255);
    pascalString[0] = static_cast<uint8_t>(n);
    std::memcpy(pascalString + 1, v->text.data(), n);
    return noErr;
}
OSErr GetPinnedInteger(PIReadDescriptor token, int32_t min, int32_t max, int32_t* value) {
    int32_t v = 0;
    const OSErr err = GetInteger(token, &v);
    // std::clamp needs min <= max, so reversed bounds leave the value unpinned. Example: 150 with
    // 0..100 gives 100; with 100..0 it stays 150.
    if (err == noErr && value) *value = min <= max ? std::clamp(v, min, max) : v;
    return err;
}
OSErr GetPinnedFloat(PIReadDescriptor token, const double* min, const double* max, double* value) {
    double v = 0;
    const OSErr err = GetFloat(token, &v);
    if (err != noErr) return err;
    // A null bound means no bound on that side; an integer item is pinned here too, since GetFloat
    // widens it.
    if (min && v < *min) v = *min;
    if (max && v > *max) v = *max;
    if (value) *value = v;
    return noErr;
}
OSErr GetPinnedUnitFloat(PIReadDescriptor, const double*, const double*, uint32_t*, double*) {
    return errNotImplemented;
}

// ---- write procedures ----
PIWriteDescriptor OpenWrite() { return g_service ? g_service->OpenWrite() : nullptr; }
OSErr CloseWrite(PIWriteDescriptor token, Handle* out) {
    return g_service ? g_service->CloseWrite(token, out) : OSErr{filterBadParameters};
}
// Every typed Put procedure ends here, so the check for an active service is made in one place;
// the value moves into the token's descriptor.
OSErr PutValue(PIWriteDescriptor token, uint32_t key, DescriptorValue v) {
    return g_service ? g_service->Put(token, key, std::move(v)) : OSErr{filterBadParameters};
}
OSErr PutInteger(PIWriteDescriptor token, uint32_t key, int32_t value) {
    return PutValue(token, key, DescriptorValue::Integer(value));
}
OSErr PutFloat(PIWriteDescriptor token, uint32_t key, const double* value) {
    // The interface passes the double by pointer; a null pointer stores nothing.
    if (!value) return filterBadParameters;
    return PutValue(token, key, DescriptorValue::Float(*value));
}
OSErr PutUnitFloat(PIWriteDescriptor, uint32_t, uint32_t, const double*) { return errNotImplemented; }
OSErr PutBoolean(PIWriteDescriptor token, uint32_t key, uint8_t value) {
    return PutValue(token, key, DescriptorValue::Boolean(value != 0));
}
OSErr PutText(PIWriteDescriptor token, uint32_t key, Handle text) {
    // The handle must be live in the service's handle table; its bytes are copied into the item,
    // and the handle itself is not kept.
    if (!g_service || !g_service->Handles().IsLive(text)) return filterBadParameters;
    const std::vector<uint8_t> bytes = g_service->Handles().Bytes(text);
    return PutValue(token, key, DescriptorValue::Text(std::string(bytes.begin(), bytes.end())));
}
OSErr PutAlias(PIWriteDescriptor, uint32_t, Handle) { return errNotImplemented; }
// The enumeration's type is stored as enumType and its value as enumValue.
OSErr PutEnumerated(PIWriteDescriptor token, uint32_t key, uint32_t type, uint32_t value) {
    return PutValue(token, key, DescriptorValue::Enumerated(type, value));
}
OSErr PutClass(PIWriteDescriptor, uint32_t, uint32_t) { return errNotImplemented; }
OSErr PutSimpleReference(PIWriteDescriptor, uint32_t, const void*) { return errNotImplemented; }
OSErr PutObject(PIWriteDescriptor, uint32_t, uint32_t, Handle) { return errNotImplemented; }
OSErr PutCount(PIWriteDescriptor, uint32_t, uint32_t) { return errNotImplemented; }
OSErr PutString(PIWriteDescriptor token, uint32_t key, const uint8_t* pascalString) {
    if (!pascalString) return filterBadParameters;
    // The first byte gives the length and exactly that many bytes follow; no terminator is looked
    // for.
    return PutValue(
        token, key,
        DescriptorValue::Text(std::string(reinterpret_cast<const char*>(pascalString + 1), pascalString[0])));
}
OSErr PutScopedClass(PIWriteDescriptor, uint32_t, uint32_t) { return errNotImplemented; }
OSErr PutScopedObject(PIWriteDescriptor, uint32_t, uint32_t, Handle) { return errNotImplemented; }

} // namespace

// 18 and 16 are the number of procedures in each table that follows. OpenRead, CloseRead,
// OpenWrite and CloseWrite are qualified with ondex:: because, inside a member initializer, the
// bare names would find this class's member functions of the same name.
DescriptorService::DescriptorService(HandleService& handles)
    : handles_(handles), readProcs_{kCurrentReadDescriptorProcsVersion,
                                    18,
                                    ondex::OpenRead,
                                    ondex::CloseRead,
                                    GetKey,
                                    GetInteger,
                                    GetFloat,
                                    GetUnitFloat,
                                    GetBoolean,
                                    GetText,
                                    GetAlias,
                                    GetEnumerated,
                                    GetClass,
                                    GetSimpleReference,
                                    GetObject,
                                    GetCount,
                                    GetString,
                                    GetPinnedInteger,
                                    GetPinnedFloat,
                                    GetPinnedUnitFloat},
      writeProcs_{kCurrentWriteDescriptorProcsVersion,
                  16,
                  ondex::OpenWrite,
                  ondex::CloseWrite,
                  PutInteger,
                  PutFloat,
                  PutUnitFloat,
                  PutBoolean,
                  PutText,
                  PutAlias,
                  PutEnumerated,
                  PutClass,
                  PutSimpleReference,
                  PutObject,
                  PutCount,
                  PutString,
                  PutScopedClass,
                  PutScopedObject} {}

DescriptorService::~DescriptorService() {
    // The global is cleared only when it still names this service, so an Activation of another
    // service is left in place.
    if (g_service == this) g_service = nullptr;
}

Handle DescriptorService::ToHandle(const Descriptor& d) { return handles_.FromBytes(SerializeDescriptor(d)); }

// nullopt both for a handle the service doesn't know and for bytes ParseDescriptor rejects.
std::optional<Descriptor> DescriptorService::FromHandle(Handle h) const {
    if (!handles_.IsLive(h)) return std::nullopt;
    const std::vector<uint8_t> bytes = handles_.Bytes(h);
    return ParseDescriptor(bytes.data(), bytes.size());
}

PIReadDescriptor DescriptorService::OpenRead(Handle descriptor, const uint32_t* keyArray) {
    std::optional<Descriptor> d = FromHandle(descriptor);
    if (!d) return nullptr;
    auto token = std::make_unique<ReadToken>();
    token->descriptor = std::move(*d);
    // The key array ends at its first zero key; a null array gives an empty expected list, and
    // CloseRead then never reports a missing key.
    for (const uint32_t* k = keyArray; k && *k; ++k) token->expected.push_back(*k);
    ReadToken* raw = token.get();
    // The map owns the token and is keyed by its own address, so one lookup by the raw token both
    // validates it and finds it.
    readers_[raw] = std::move(token);
    return raw;
}

OSErr DescriptorService::CloseRead(PIReadDescriptor token) {
    auto it = readers_.find(static_cast<ReadToken*>(token));
    if (it == readers_.end()) return filterBadParameters;
    const ReadToken& t = *it->second;
    bool missing = false;
    // Each expected key must appear among the returned keys; order and repeats don't matter.
    // Example: expected {A, B} with only A ever returned gives errMissingParameter.
    for (uint32_t key : t.expected)
        if (std::find(t.returned.begin(), t.returned.end(), key) == t.returned.end()) missing = true;
    // The token is dropped whether or not a key is missing, so it is unknown to every procedure
    // after CloseRead.
    readers_.erase(it);
    return missing ? errMissingParameter : noErr;
}

bool DescriptorService::NextKey(PIReadDescriptor token, uint32_t* key, uint32_t* type, int32_t* flags) {
    auto it = readers_.find(static_cast<ReadToken*>(token));
    if (it == readers_.end()) return false;
    ReadToken& t = *it->second;
    const std::vector<DescriptorItem>& items = t.descriptor.Items();
    // Past the end, current is cleared, so a getter called afterwards gets filterBadParameters
    // instead of the last item again.
    if (t.next >= items.size()) {
        t.current = nullptr;
        return false;
    }
    const DescriptorItem& item = items[t.next++];
    t.current = &item.value;
    t.returned.push_back(item.key);
    if (key) *key = item.key;
    if (type) *type = item.value.type;
    // No flags are kept with an item, so this is 0 for every key.
    if (flags) *flags = 0;
    return true;
}

const DescriptorValue* DescriptorService::Current(PIReadDescriptor token) const {
    auto it = readers_.find(static_cast<ReadToken*>(token));
    return it == readers_.end() ? nullptr : it->second->current;
}

PIWriteDescriptor DescriptorService::OpenWrite() {
    auto token = std::make_unique<WriteToken>();
    WriteToken* raw = token.get();
    writers_[raw] = std::move(token);
    return raw;
}

OSErr DescriptorService::CloseWrite(PIWriteDescriptor token, Handle* newDescriptor) {
    auto it = writers_.find(static_cast<WriteToken*>(token));
    // With a null output pointer the token stays open; otherwise it is closed even when no handle
    // can be made.
    if (it == writers_.end() || !newDescriptor) return filterBadParameters;
    Handle h = ToHandle(it->second->descriptor);
    writers_.erase(it);
    *newDescriptor = h;
    // A null handle from ToHandle means memFullErr, and that null handle has already been stored
    // into *newDescriptor.
    return h ? noErr : memFullErr;
}

OSErr DescriptorService::Put(PIWriteDescriptor token, uint32_t key, DescriptorValue value) {
    auto it = writers_.find(static_cast<WriteToken*>(token));
    if (it == writers_.end()) return filterBadParameters;
    // A key put again keeps its first position and takes the new value.
    it->second->descriptor.Put(key, std::move(value));
    return noErr;
}

// Activations nest: each saves the previous global and its destructor puts it back, so they must
// end in the reverse order of their creation.
DescriptorService::Activation::Activation(DescriptorService& service) : previous_(g_service) { g_service = &service; }
DescriptorService::Activation::~Activation() { g_service = previous_; }

} // namespace ondex
