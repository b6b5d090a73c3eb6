/*
 * Holds the filter's factory settings, maps enumeration values to and from their four-character
 * codes, and moves the parameter block through the host's scripting descriptor.
 * ReadScriptingParameters is used at the start step: it checks the descriptor procedures, fills
 * the block with factory values, then lets each key the host delivers overwrite its field through
 * ReadOneKey. WriteScriptingParameters is used at the finish step: it puts every table parameter
 * into a new descriptor and replaces the host's old one with it. Both use the enumeration
 * converters, so a mode written as a code reads back as the same mode.
 */
#include "host/water_params.h"

#include <cmath>

#include "host/filter_globals.h"
#include "render/glue.h"

namespace {

constexpr uint32_t kSigPSP8 = FOURCC('P', 'S', 'P', '8');
constexpr uint32_t kSigPSP9 = FOURCC('P', 'S', 'P', '9');

// Factory palette, colours 1 to 7 (colour 8 has no factory value).
constexpr Rgb16 kFactoryPalette[7] = {
    {257, 514, 771},       {27632, 33553, 40133}, {3289, 5921, 18421},   {58339, 51400, 37265},
    {57825, 58339, 61423}, {65535, 65535, 65535}, {28835, 24903, 13107},
};

// Settings 1 to 19 in settings-file order.
constexpr int32_t kFactorySettings[kSettingCount] = {50, 80, 80, 0, 30, 4, 50, 0,   0, 50,
                                                     4,  50, 0,  0, 57, 0, 50, 100, 0};

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// 'GLnn': nn as a number, or -1.
int32_t GlueNumber(uint32_t code) {
    // FOURCC puts its first character in the high byte, so the top sixteen bits hold 'GL' and the
    // low two bytes hold the digits: 'GL07' gives tens '0' and units '7', so mode 7.
    if ((code & 0xFFFF0000u) != FOURCC('G', 'L', 0, 0)) return -1;
    uint32_t tens = (code >> 8) & 0xFF, units = code & 0xFF;
    if (!IsDigit(tens) || !IsDigit(units)) return -1;
    return static_cast<int32_t>((tens - '0') * 10 + (units - '0'));
}

} // namespace

void ApplyFactoryDefaults(StoredSettings* s) {
    WaterParams& w = s->water;
    w.rippleHeight = 33;
    w.horizon = 60;
    w.perspective = 57;
    w.rippleUndulation = 40;
    w.rippleSize = 0;
    w.offset = 0;
    w.waviness = 40;
    w.blur = 25;
    w.complexity = 50;
    w.altitude = 50;
    w.glue = 1;
    w.brilliance = 42;
    w.randomSeed = 21;
    w.xCenter = 0.5f;
    w.yCenter = 0.2f;
    // Only indices 0 to 6 are written, so palette index 7 keeps whatever it held.
    for (int i = 0; i < 7; ++i) s->palette[i] = kFactoryPalette[i];
    for (int i = 0; i < kSettingCount; ++i) s->setting[i] = kFactorySettings[i];
    // The light direction is a unit vector: 0.68 squared is 0.4624, twice that is 0.9248, and z =
    // sqrt(0.0752), about 0.274.
    const float xy = 0.68f;
    s->lightDir[0] = -xy;
    s->lightDir[1] = -xy;
    s->lightDir[2] = std::sqrt(1.0f - 2.0f * (xy * xy));
    s->furtherFloats[0] = 0.0f;
    s->furtherFloats[1] = -1.0f;
    s->furtherFloats[2] = 0.0f;
}

void ApplyFactoryDefaults(ParamBlock* p) { ApplyFactoryDefaults(&p->s); }

int32_t GlueCodeToMode(uint32_t code, bool* recognised) {
    int32_t mode = GlueNumber(code);
    // Any number outside 1..kGlueModeCount, including a non-digit code's -1, is reported as not
    // recognised and returned as 0.
    bool known = mode >= 1 && mode <= kGlueModeCount;
    if (recognised) *recognised = known;
    return known ? mode : 0;
}

uint32_t GlueModeToCode(int32_t mode) {
    if (mode < 1 || mode > kGlueModeCount) return kNoEnumCode;
    // Mode 12 gives 'G', 'L', '1', '2'; GlueNumber reverses this.
    return FOURCC('G', 'L', '0' + mode / 10, '0' + mode % 10);
}

bool EnumCodeToValue(uint32_t type, uint32_t code, int32_t* value) {
    bool known = false;
    int32_t v = 0;
    if (type == kGlueEnumType) {
        v = GlueCodeToMode(code, &known);
    } else if (type == kQualityEnumType) {
        // The low byte is the digit: 'IQr2' gives 2. The upper three bytes must be 'IQr', or the
        // code is unknown.
        const int32_t digit = static_cast<int32_t>(code & 0xFF) - '0';
        known = (code & 0xFFFFFF00u) == FOURCC('I', 'Q', 'r', 0) && digit >= 1 && digit <= 3;
        v = known ? digit : 0;
    }
    // An unknown type or code still writes 0 to value, so the caller's field is always
    // overwritten.
    if (value) *value = v;
    return known;
}

uint32_t EnumValueToCode(uint32_t type, int32_t value) {
    if (type == kGlueEnumType) return GlueModeToCode(value);
    if (type == kQualityEnumType && value >= 1 && value <= 3) return FOURCC('I', 'Q', 'r', '0' + value);
    return kNoEnumCode;
}

bool DescriptorProcsUsable(const FilterRecord* r) {
    const PIDescriptorParameters* d = r ? r->descriptorParameters : nullptr;
    if (!d || d->descriptorParametersVersion != kCurrentDescriptorParametersVersion) return false;
    const ReadDescriptorProcs* rp = d->readDescriptorProcs;
    const WriteDescriptorProcs* wp = d->writeDescriptorProcs;
    // The counts are checked before any pointer below is read, so a table reporting fewer
    // procedures than the fields tested is rejected first.
    if (!rp || rp->readDescriptorProcsVersion != kCurrentReadDescriptorProcsVersion || rp->numReadDescriptorProcs < 18)
        return false;
    if (!wp || wp->writeDescriptorProcsVersion != kCurrentWriteDescriptorProcsVersion ||
        wp->numWriteDescriptorProcs < 16)
        return false;
    bool readAll = rp->openReadDescriptorProc && rp->closeReadDescriptorProc && rp->getKeyProc && rp->getIntegerProc &&
                   rp->getFloatProc && rp->getUnitFloatProc && rp->getBooleanProc && rp->getTextProc &&
                   rp->getAliasProc && rp->getEnumeratedProc && rp->getClassProc && rp->getSimpleReferenceProc &&
                   rp->getObjectProc && rp->getCountProc && rp->getStringProc && rp->getPinnedIntegerProc &&
                   rp->getPinnedFloatProc && rp->getPinnedUnitFloatProc;
    bool writeAll = wp->openWriteDescriptorProc && wp->closeWriteDescriptorProc && wp->putIntegerProc &&
                    wp->putFloatProc && wp->putUnitFloatProc && wp->putBooleanProc && wp->putTextProc &&
                    wp->putAliasProc && wp->putEnumeratedProc && wp->putClassProc && wp->putSimpleReferenceProc &&
                    wp->putObjectProc && wp->putCountProc && wp->putStringProc && wp->putScopedClassProc &&
                    wp->putScopedObjectProc;
    return readAll && writeAll;
}

bool ReadingDescriptorUsable(const FilterRecord* r) {
    // Reading also refuses these two host signatures; writing uses only DescriptorProcsUsable, so
    // those hosts are still given a descriptor at finish.
    return r && r->hostSig != kSigPSP8 && r->hostSig != kSigPSP9 && DescriptorProcsUsable(r);
}

namespace {

// The descriptor handle belongs to the host's handle services; without a dispose
// procedure we can only let go of it.
void DropHostDescriptor(const FilterRecord* r, PIDescriptorParameters* d) {
    // Disposed only when the host supplies disposeProc; in every case the pointer is cleared so it
    // is not used again.
    if (d->descriptor && r->handleProcs && r->handleProcs->disposeProc) r->handleProcs->disposeProc(d->descriptor);
    d->descriptor = nullptr;
}

void ReadOneKey(StoredSettings* s, const ReadDescriptorProcs* rp, PIReadDescriptor token, uint32_t key) {
    const ParameterSpec* p = FindParameter(key);
    // A key that is not in the parameter table is skipped; getKeyProc moves on to the next key.
    if (!p) return;
    int32_t v = 0;
    uint32_t code = 0;
    double real = 0.0;
    switch (p->storage) {
    case ParamStorage::Integer:
        // A failed read leaves the field as it was, which after ReadScriptingParameters is the
        // factory value.
        if (rp->getIntegerProc(token, &v) == noErr) IntegerField(*p, *s) = v;
        break;
    case ParamStorage::Enumerated:
        // an unrecognised code stores 0, which no value of ours has
        if (rp->getEnumeratedProc(token, &code) == noErr) {
            EnumCodeToValue(p->type, code, &v);
            IntegerField(*p, *s) = v;
        }
        break;
    case ParamStorage::Float:
        if (rp->getFloatProc(token, &real) == noErr) FloatField(*p, *s) = static_cast<float>(real);
        break;
    case ParamStorage::Channel:
        // v x 256 in 16 bits, without clamping: the reader takes values as given
        if (rp->getIntegerProc(token, &v) == noErr)
            ChannelField(*p, *s) = static_cast<uint16_t>(static_cast<uint32_t>(v) << 8);
        break;
    }
}

} // namespace

int32_t ReadScriptingParameters(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    p->readDialogField = -1;
    // Without usable procedures the block keeps its settings and the earlier show-dialog decision
    // stands.
    if (!ReadingDescriptorUsable(r)) return p->showDialog;

    PIDescriptorParameters* d = r->descriptorParameters;
    const ReadDescriptorProcs* rp = d->readDescriptorProcs;
    uint32_t keys[kParameterCount + 1] = {}; // zero-terminated
    for (int i = 0; i < kParameterCount; ++i) keys[i] = kParameters[i].key;

    // If the host cannot open the descriptor, nothing is read or disposed, but the dialog decision
    // below is still taken from playInfo.
    if (PIReadDescriptor token = rp->openReadDescriptorProc(d->descriptor, keys)) {
        // Factory values go in first, so any key the descriptor lacks ends with its factory value
        // rather than a previous run's setting.
        ApplyFactoryDefaults(p);
        uint32_t key = 0, type = 0;
        int32_t flags = 0;
        while (rp->getKeyProc(token, &key, &type, &flags)) ReadOneKey(&p->s, rp, token, key);
        OSErr err = rp->closeReadDescriptorProc(token);
        DropHostDescriptor(r, d);
        // A missing parameter is not treated as an error; any other close error is passed back to
        // the host as the call's result.
        if (err != noErr && err != errMissingParameter) *g->result = err;
    }
    // 1 only when the host asks for the dialog to be displayed; every other play mode runs without
    // it.
    return d->playInfo == plugInDialogDisplay ? 1 : 0;
}

void WriteSettingsToDescriptor(const ParamBlock* p, const WriteDescriptorProcs* w, PIWriteDescriptor token) {
    const StoredSettings& s = p->s;
    for (const ParameterSpec& spec : kParameters) {
        switch (spec.storage) {
        case ParamStorage::Integer: w->putIntegerProc(token, spec.key, IntegerField(spec, s)); break;
        case ParamStorage::Enumerated:
            // A mode outside the known range is written as kNoEnumCode, which the reader turns
            // back into 0.
            w->putEnumeratedProc(token, spec.key, spec.type, EnumValueToCode(spec.type, IntegerField(spec, s)));
            break;
        case ParamStorage::Float: {
            // The stored float is widened to double, because putFloatProc takes a pointer to a
            // double.
            const double v = FloatField(spec, s);
            w->putFloatProc(token, spec.key, &v);
            break;
        }
        // The inverse of the reader's shift: 51200 is written as 200. The low byte is dropped, so
        // 51455 also writes 200.
        case ParamStorage::Channel: w->putIntegerProc(token, spec.key, ChannelField(spec, s) >> 8); break;
        }
    }
}

void WriteScriptingParameters(FilterGlobals* g) {
    FilterRecord* r = g->record;
    if (!DescriptorProcsUsable(r)) return;
    PIDescriptorParameters* d = r->descriptorParameters;
    const WriteDescriptorProcs* w = d->writeDescriptorProcs;
    PIWriteDescriptor token = w->openWriteDescriptorProc();
    // If no write token is obtained, the host's descriptor and the call's result are left
    // unchanged.
    if (!token) return;
    WriteSettingsToDescriptor(g->params, w, token);
    // The old descriptor is disposed before the new one takes its place, so the host is left
    // holding only the new handle.
    DropHostDescriptor(r, d);
    Handle written = nullptr;
    OSErr err = w->closeWriteDescriptorProc(token, &written);
    d->descriptor = written;
    // The host may record the step and, on replay, offer the dialog as optional.
    d->recordInfo = plugInDialogOptional;
    d->token = nullptr;
    *g->result = err;
}
