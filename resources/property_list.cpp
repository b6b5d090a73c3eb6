// The plug-in property list, 'PiPL' 16000: how the host learns what this module is.
//
// Byte layout (numbers little-endian; a "code" is a four-character code stored as a
// little-endian 32-bit value, so '8BIM' appears as the bytes "MIB8"; a "text" is one
// length byte followed by that many characters, no terminator):
//
//   int32  list version            1
//   int32  property count          9
//   then per property:
//     code   vendor                '8BIM'
//     code   key
//     int32  id                    0
//     int32  length L              data length rounded up to a multiple of 4
//     L bytes data, zero-padded
//
// Property data:
//   'kind'  code '8BFM'
//   'name'  text "Ondex..."
//   'catg'  text "Varnholt"
//   'vers'  int32 (major << 16) | minor = 4.0
//   'wx86'  text "ENTRYPOINT"
//   'hstm'  int32 version 0, code class 'Kzrv', code event 'Kzrv',
//           int16 terminology id 16000, text scope "Varnholt Ondex"
//   'mode'  4 bytes of flags: byte 0 bit 7 - m for image mode m = 0..7, byte 1
//           bit 15 - m for m = 8..15, bytes 2 and 3 zero (greyscale and RGB: 50 00 00 00)
//   'enbl'  text: the enable expression
//   'fici'  7 filter cases x 4 bytes: input handling, output handling, flags 1, flags 2
#include <span>

#include "platform/plugin_api.h"
#include "resources/resource_bytes.h"
#include "resources/resource_table.h"

namespace {

constexpr uint32_t kVendor = FOURCC('8', 'B', 'I', 'M');
constexpr uint32_t kSuiteCode = FOURCC('K', 'z', 'r', 'v');
constexpr int kFilterCases = 7;

constexpr char kEnableExpression[] = "( in (PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode, "
                                     "Gray32Mode, RGB96Mode) ) && (PSHOP_ImageMode !=  MultichannelMode) ";

void Property(ResourceBytes& list, uint32_t key, const ResourceBytes& data) {
    const size_t padded = (data.Size() + 3) & ~size_t{3};
    list.Code(kVendor);
    list.Code(key);
    list.I32(0);
    list.I32(static_cast<int32_t>(padded));
    list.Append(data.Bytes());
    list.Align(4);
}

std::vector<uint8_t> BuildPropertyList() {
    ResourceBytes kind, name, category, version, entry, terminology, modes, enable, cases;
    kind.Code(FOURCC('8', 'B', 'F', 'M'));
    name.Text("Ondex...");
    category.Text("Varnholt");
    version.I32(4 << 16 | 0);
    entry.Text("ENTRYPOINT");
    terminology.I32(0);
    terminology.Code(kSuiteCode);
    terminology.Code(kSuiteCode);
    terminology.I16(kPluginResourceId);
    terminology.Text("Varnholt Ondex");
    modes.U8(0x80 >> plugInModeGrayScale | 0x80 >> plugInModeRGBColor);
    modes.U8(0);
    modes.I16(0);
    enable.Text(kEnableExpression);
    // The host need not copy the source into the destination first (flags 1 = 1).
    for (int i = 0; i < kFilterCases; ++i) {
        cases.U8(1);
        cases.U8(1);
        cases.U8(1);
        cases.U8(0);
    }

    ResourceBytes list;
    list.I32(1);
    list.I32(9);
    Property(list, propKind, kind);
    Property(list, propName, name);
    Property(list, propCategory, category);
    Property(list, propVersion, version);
    Property(list, propEntryPoint, entry);
    Property(list, propTerminology, terminology);
    Property(list, propModes, modes);
    Property(list, propEnable, enable);
    Property(list, propFilterCaseInfo, cases);
    return list.Bytes();
}

} // namespace

std::span<const uint8_t> PropertyListResource() {
    static const std::vector<uint8_t> bytes = BuildPropertyList();
    return bytes;
}
