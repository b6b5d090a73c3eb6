// The scripting terminology, 'AETE' 16000: names and types of the event's parameters
// and of the glue-mode enumeration, so that a host can record and replay the filter
// without knowing it.
//
// Byte layout (numbers little-endian; "code" = four-character code stored as a
// little-endian 32-bit value; "text" = one length byte and the characters, no
// terminator; "align" = zero bytes up to the next even offset from the first byte):
//
//   u8 major version 1, u8 minor version 0, int16 language 0, int16 script 0
//   int16 suite count 1
//   suite:  text name "Varnholt", text description "Ondex", align,
//           code suite 'Kzrv', int16 level 1, int16 version 1,
//           int16 event count 1
//   event:  text name "Ondex", text description "Draws lying water", align,
//           code class 'Kzrv', code event 'Kzrv',
//           code reply type 'null', text reply description "", align, int16 reply flags 0,
//           code direct parameter type '#ImR', text description "", align, int16 flags 0xB000,
//           int16 parameter count 18
//   parameter (one per row of the parameter table, in its order):
//           text name, align, code key, code type, text description (= name), align,
//           int16 flags (0x8000; an enumerated parameter 0xA000)
//   suite, continued: int16 class count 0, int16 comparison count 0,
//           int16 enumeration count 1
//   enumeration: code type 'GLty', int16 entry count (the listed modes, 60)
//   entry (glue modes 1..kGlueModeCount but 60 and 61): text name, align, code 'GLnn',
//           text description "", align
#include <iterator>
#include <span>

#include "host/parameter_table.h"
#include "host/water_params.h"
#include "platform/plugin_api.h"
#include "render/glue.h"
#include "resources/resource_bytes.h"
#include "resources/resource_table.h"

namespace {

constexpr uint32_t kSuiteCode = FOURCC('K', 'z', 'r', 'v');
constexpr uint32_t kTypeImage = FOURCC('#', 'I', 'm', 'R');
constexpr uint16_t kDirectFlags = 0xB000;
constexpr uint16_t kParamFlags = 0x8000;
constexpr uint16_t kEnumParamFlags = 0xA000;

// Modes 60 and 61 are left out of the enumeration, although their codes are accepted.
constexpr int kUnlistedGlueModes[] = {60, 61};

bool GlueModeListed(int mode) {
    for (int unlisted : kUnlistedGlueModes)
        if (mode == unlisted) return false;
    return true;
}

void Flags(ResourceBytes& b, uint16_t flags) { b.I16(static_cast<int16_t>(flags)); }

std::vector<uint8_t> BuildTerminology() {
    ResourceBytes b;
    b.U8(1);
    b.U8(0);
    b.I16(0);
    b.I16(0);
    b.I16(1);

    b.Text("Varnholt");
    b.Text("Ondex");
    b.Align(2);
    b.Code(kSuiteCode);
    b.I16(1);
    b.I16(1);
    b.I16(1);

    b.Text("Ondex");
    b.Text("Draws lying water");
    b.Align(2);
    b.Code(kSuiteCode);
    b.Code(kSuiteCode);
    b.Code(typeNull);
    b.Text("");
    b.Align(2);
    Flags(b, 0);
    b.Code(kTypeImage);
    b.Text("");
    b.Align(2);
    Flags(b, kDirectFlags);

    b.I16(kParameterCount);
    for (const ParameterSpec& p : kParameters) {
        b.Text(p.name);
        b.Align(2);
        b.Code(p.key);
        b.Code(p.type);
        b.Text(p.name);
        b.Align(2);
        Flags(b, p.storage == ParamStorage::Enumerated ? kEnumParamFlags : kParamFlags);
    }

    b.I16(0);
    b.I16(0);
    b.I16(1);
    b.Code(kGlueEnumType);
    b.I16(static_cast<int16_t>(kGlueModeCount - std::size(kUnlistedGlueModes)));
    for (int mode = 1; mode <= kGlueModeCount; ++mode) {
        if (!GlueModeListed(mode)) continue;
        b.Text(GlueName(mode));
        b.Align(2);
        b.Code(GlueModeToCode(mode));
        b.Text("");
        b.Align(2);
    }
    return b.Bytes();
}

} // namespace

std::span<const uint8_t> TerminologyResource() {
    static const std::vector<uint8_t> bytes = BuildTerminology();
    return bytes;
}
