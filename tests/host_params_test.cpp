// Factory settings, glue codes, and the scripting descriptor read at start and
// written at finish.
#include <cmath>
#include <cstring>
#include <limits>

#include "host/parameter_table.h"
#include "host/water_params.h"
#include "tests/host_fixture.h"

using testhost::DescItem;
using testhost::Enum;
using testhost::Int;
using testhost::Real;
using testhost::TestHost;

namespace {

// Packs a four-character literal with FOURCC; the array reference binds only to literals of
// exactly four characters plus the terminator, and constexpr lets it fill constant tables.
constexpr uint32_t K(const char (&s)[5]) { return FOURCC(s[0], s[1], s[2], s[3]); }

// Descriptor order and types, written out independently of the code under test.
struct KeyType {
    uint32_t key, type;
};
// Expected key and type of every written item, in order: thirteen integers, the glue enumeration
// at index 13, two more integers, and two floats at indices 16 and 17.
const KeyType kWrittenOrder[18] = {
    {K("0001"), typeInteger}, {K("0002"), typeInteger},    {K("0003"), typeInteger}, {K("0004"), typeInteger},
    {K("0005"), typeInteger}, {K("0006"), typeInteger},    {K("0007"), typeInteger}, {K("0008"), typeInteger},
    {K("0009"), typeInteger}, {K("0010"), typeInteger},    {K("0011"), typeInteger}, {K("0012"), typeInteger},
    {K("0013"), typeInteger}, {K("GLUE"), typeEnumerated}, {K("0015"), typeInteger}, {K("0016"), typeInteger},
    {K("0017"), typeFloat},   {K("0018"), typeFloat},
};

// A full run with the descriptor given; returns what finish wrote.
std::vector<DescItem> RunWith(TestHost& host, const std::vector<DescItem>& items) {
    // DontDisplay lets the run go through without a dialog; the items returned are read from the
    // descriptor handle that finish left with the host.
    host.SetDescriptor(items, plugInDialogDontDisplay);
    EXPECT_EQ(host.Run(), noErr);
    return host.Items(host.descriptor().descriptor);
}

// Returns the first item with the key, or nullptr when none has it.
const DescItem* Find(const std::vector<DescItem>& items, uint32_t key) {
    for (const DescItem& i : items)
        if (i.key == key) return &i;
    return nullptr;
}

} // namespace

TEST(FactoryDefaults, SetEveryStoredValueAndLeaveColourEight) {
    StoredSettings s;
    // Filling with 0xAB first means any field the defaults skip keeps a recognisable pattern
    // instead of a lucky zero.
    std::memset(&s, 0xAB, sizeof s);
    ApplyFactoryDefaults(&s);
    const WaterParams& w = s.water;
    const int32_t ints[] = {w.rippleHeight, w.horizon,    w.perspective, w.rippleUndulation, w.rippleSize,
                            w.offset,       w.waviness,   w.blur,        w.complexity,       w.altitude,
                            w.glue,         w.brilliance, w.randomSeed};
    // Same order as the fields gathered above, so index 10 is glue with default 1 and index 12 is
    // the random seed with 21.
    const int32_t expectedInts[] = {33, 60, 57, 40, 0, 0, 40, 25, 50, 50, 1, 42, 21};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ints[i], expectedInts[i]) << "field " << i;
    EXPECT_EQ(w.xCenter, 0.5f);
    EXPECT_EQ(w.yCenter, 0.2f);

    const uint16_t palette[7][3] = {{257, 514, 771},       {27632, 33553, 40133}, {3289, 5921, 18421},
                                    {58339, 51400, 37265}, {57825, 58339, 61423}, {65535, 65535, 65535},
                                    {28835, 24903, 13107}};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(s.palette[c].r, palette[c][0]) << "colour " << c + 1;
        EXPECT_EQ(s.palette[c].g, palette[c][1]) << "colour " << c + 1;
        EXPECT_EQ(s.palette[c].b, palette[c][2]) << "colour " << c + 1;
    }
    // Colour eight still holds the 0xAB fill in both checked channels, so the defaults set only
    // the first seven colours.
    EXPECT_EQ(s.palette[7].r, 0xABAB);
    EXPECT_EQ(s.palette[7].b, 0xABAB);

    const int32_t settings[19] = {50, 80, 80, 0, 30, 4, 50, 0, 0, 50, 4, 50, 0, 0, 57, 0, 50, 100, 0};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(s.setting[i], settings[i]) << "setting " << i + 1;

    EXPECT_EQ(s.lightDir[0], -0.68f);
    EXPECT_EQ(s.lightDir[1], -0.68f);
    // With x and y at -0.68 the z part makes a unit vector: sqrt(1 - 2 x 0.4624) = sqrt(0.0752),
    // about 0.2742, which times 100 truncates to 27.
    EXPECT_NEAR(s.lightDir[2], std::sqrt(1.0 - 2.0 * 0.68 * 0.68), 1e-6);
    EXPECT_EQ(static_cast<int>(s.lightDir[2] * 100), 27); // as a settings file stores it
    EXPECT_EQ(s.furtherFloats[0], 0.0f);
    EXPECT_EQ(s.furtherFloats[1], -1.0f);
    EXPECT_EQ(s.furtherFloats[2], 0.0f);
}

// Codes GL01 to GL62 map to their two-digit number; anything else, including GL00, GL63, a space
// or letter among the digits, a wrong prefix, '<NO>' and a code from the quality enumeration,
// gives 0 and is reported unrecognised.
TEST(GlueCodes, ConvertBothWays) {
    struct Case {
        uint32_t code;
        int32_t mode;
        bool recognised;
    };
    const Case cases[] = {{K("GL01"), 1, true},  {K("GL09"), 9, true},  {K("GL10"), 10, true}, {K("GL60"), 60, true},
                          {K("GL61"), 61, true}, {K("GL62"), 62, true}, {K("GL00"), 0, false}, {K("GL63"), 0, false},
                          {K("GL1 "), 0, false}, {K("GLx1"), 0, false}, {K("GX01"), 0, false}, {K("<NO>"), 0, false},
                          {K("IQr1"), 0, false}};
    for (const Case& c : cases) {
        // Preset to the opposite of the expected answer, so the check only passes if the call
        // writes the flag.
        bool recognised = !c.recognised;
        EXPECT_EQ(GlueCodeToMode(c.code, &recognised), c.mode) << std::hex << c.code;
        EXPECT_EQ(recognised, c.recognised) << std::hex << c.code;
    }
    EXPECT_EQ(GlueModeToCode(1), K("GL01"));
    EXPECT_EQ(GlueModeToCode(47), K("GL47"));
    EXPECT_EQ(GlueModeToCode(62), K("GL62"));
    // Modes outside 1 to 62 all go out as '<NO>', the same code that reads back as unrecognised.
    for (int32_t mode : {0, 63, -1, 100}) EXPECT_EQ(GlueModeToCode(mode), K("<NO>")) << mode;
    // Round trip over every valid mode; passing nullptr shows the flag pointer may be left out.
    for (int32_t mode = 1; mode <= 62; ++mode) EXPECT_EQ(GlueCodeToMode(GlueModeToCode(mode), nullptr), mode);
}

// The enumeration type picks the table: IQty accepts IQr2 but neither IQr4 nor a glue code, GLty
// accepts the same GL02 the glue functions do, and value 0 has no code in IQty.
TEST(GlueCodes, QualityEnumerationIsKnownToo) {
    int32_t v = -1;
    EXPECT_TRUE(EnumCodeToValue(K("IQty"), K("IQr2"), &v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(EnumCodeToValue(K("IQty"), K("IQr4"), &v));
    EXPECT_FALSE(EnumCodeToValue(K("IQty"), K("GL02"), &v));
    EXPECT_TRUE(EnumCodeToValue(K("GLty"), K("GL02"), &v));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(EnumValueToCode(K("IQty"), 3), K("IQr3"));
    EXPECT_EQ(EnumValueToCode(K("IQty"), 0), K("<NO>"));
    EXPECT_EQ(EnumValueToCode(K("GLty"), 62), K("GL62"));
}

TEST(Descriptor, OnlyHorizonGivenLeavesEverythingElseAtFactoryValues) {
    TestHost host(6, 5, plugInModeRGBColor, 8, 3);
    // Prepare runs first so the parameter block exists and can be dirtied before the run reads the
    // descriptor.
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    ParamBlock& p = host.Params();
    p.s.water.blur = 99; // values a previous run left behind
    p.s.water.glue = 17;
    p.s.water.xCenter = 0.9f;
    p.s.palette[0] = Rgb16{1000, 2000, 3000};
    p.s.palette[3] = Rgb16{1, 2, 3};
    p.s.setting[17] = 5;

    // Key 0005 is the horizon, whose factory value is 60.
    const auto written = RunWith(host, {Int(K("0005"), 77)});
    // Every other field checked below is back at its factory value from the defaults test, not at
    // what the previous run left.
    EXPECT_EQ(p.s.water.horizon, 77);
    EXPECT_EQ(p.s.water.blur, 25);
    EXPECT_EQ(p.s.water.glue, 1);
    EXPECT_EQ(p.s.water.xCenter, 0.5f);
    EXPECT_EQ(p.s.palette[0].r, 257);
    EXPECT_EQ(p.s.palette[3].r, 58339);
    EXPECT_EQ(p.s.setting[17], 100);
    ASSERT_NE(Find(written, K("0005")), nullptr);
    EXPECT_EQ(Find(written, K("0005"))->integer, 77);
}

TEST(Descriptor, FinishWritesAllEighteenKeysInOrder) {
    TestHost host(6, 5, plugInModeRGBColor, 8, 3);
    // Glue goes in as an enumeration with code GL33, the centres as reals, and key 0016 as 1999.
    const auto written = RunWith(host, {Int(K("0001"), 10), Int(K("0002"), 20), Int(K("0003"), 30), Int(K("0004"), 4),
                                        Int(K("0005"), 5), Int(K("0006"), 6), Int(K("0007"), 7), Int(K("0008"), 8),
                                        Int(K("0009"), 9), Int(K("0010"), 10), Int(K("0011"), 11), Int(K("0012"), 12),
                                        Int(K("0013"), 13), Enum(K("GLUE"), K("GLty"), K("GL33")), Int(K("0015"), 15),
                                        Int(K("0016"), 1999), Real(K("0017"), 0.25), Real(K("0018"), 0.75)});
    ASSERT_EQ(written.size(), 18u);
    // Entries 13, 16 and 17 are never compared, because only items typed typeInteger are checked
    // against this list.
    const int32_t ints[18] = {10, 20, 30, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 15, 1999, 0, 0};
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(written[i].key, kWrittenOrder[i].key) << i;
        EXPECT_EQ(written[i].type, kWrittenOrder[i].type) << i;
        if (written[i].type == typeInteger) {
            EXPECT_EQ(written[i].integer, ints[i]) << i;
        }
    }
    EXPECT_EQ(written[13].enumType, K("GLty"));
    EXPECT_EQ(written[13].enumValue, K("GL33"));
    EXPECT_EQ(written[16].real, 0.25);
    EXPECT_EQ(written[17].real, 0.75);
    // GL33 read at start became mode 33 in the stored block.
    EXPECT_EQ(host.Params().s.water.glue, 33);
    // After finish the record info is plugInDialogOptional, whatever the descriptor arrived with.
    EXPECT_EQ(host.descriptor().recordInfo, plugInDialogOptional);
}

TEST(Descriptor, WaterColourIsScaledIn16BitsAndBack) {
    struct Case {
        int32_t given;
        uint16_t stored;
        int32_t written;
    };
    // The stored channel is the given byte shifted left eight: 1 gives 256, 128 gives 32768, 255
    // gives 65280; writing shifts right eight, so each value returns unchanged.
    const Case cases[] = {{255, 65280, 255}, {0, 0, 0}, {1, 256, 1}, {128, 32768, 128}};
    for (const Case& c : cases) {
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        const auto written = RunWith(host, {Int(K("0001"), c.given), Int(K("0003"), c.given)});
        EXPECT_EQ(host.Params().s.palette[0].r, c.stored) << c.given;
        EXPECT_EQ(host.Params().s.palette[0].b, c.stored) << c.given;
        // Green is not given, so it keeps its factory value 514.
        EXPECT_EQ(host.Params().s.palette[0].g, 514) << c.given;
        EXPECT_EQ(Find(written, K("0001"))->integer, c.written);
        EXPECT_EQ(Find(written, K("0002"))->integer, 2); // 514 >> 8
    }
}

// Writing keeps only the top byte of a channel: 65535 and 65280 both go out as 255, while 255 goes
// out as 0; glue 62 and 1 get their codes and 0 goes out as '<NO>'.
TEST(Descriptor, FullChannelIsWrittenAs255AndGlueExtremesAsCodes) {
    struct Case {
        uint16_t channel;
        int32_t glue;
        int32_t writtenChannel;
        uint32_t writtenGlue;
    };
    const Case cases[] = {{65535, 62, 255, K("GL62")}, {65280, 0, 255, K("<NO>")}, {255, 1, 0, K("GL01")}};
    for (const Case& c : cases) {
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        host.offerDescriptors = false; // nothing read: the block keeps what we put there
        host.Offer();
        ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
        host.Params().s.palette[0].g = c.channel;
        host.Params().s.water.glue = c.glue;
        // Descriptors are offered again before finish so it has write procedures to write through;
        // start and continue are never called here.
        host.offerDescriptors = true;
        host.Offer();
        ASSERT_EQ(host.Call(filterSelectorFinish), noErr);
        const auto written = host.Items(host.descriptor().descriptor);
        EXPECT_EQ(Find(written, K("0002"))->integer, c.writtenChannel);
        EXPECT_EQ(Find(written, K("GLUE"))->enumValue, c.writtenGlue);
    }
}

TEST(Descriptor, UnknownGlueCodeGivesModeZeroAndCentresBecomeSingleFloats) {
    TestHost host(6, 5, plugInModeRGBColor, 8, 3);
    // GLzz has the GL prefix but no digits, so it is unrecognised.
    const auto written =
        RunWith(host, {Enum(K("GLUE"), K("GLty"), K("GLzz")), Real(K("0017"), 0.3), Real(K("0018"), -1.7)});
    // An unrecognised glue code stores mode 0, which finish writes back as '<NO>'.
    EXPECT_EQ(host.Params().s.water.glue, 0);
    EXPECT_EQ(host.Params().s.water.xCenter, 0.3f);
    EXPECT_EQ(host.Params().s.water.yCenter, -1.7f); // never clamped
    EXPECT_EQ(Find(written, K("GLUE"))->enumValue, K("<NO>"));
    // The centre is narrowed to float on reading, so what is written is 0.3f widened again, not
    // the 0.3 that was given.
    EXPECT_EQ(Find(written, K("0017"))->real, static_cast<double>(0.3f));
}

TEST(Descriptor, HostDescriptorIsConsumedAndReplaced) {
    TestHost host(6, 5, plugInModeRGBColor, 8, 3);
    host.SetDescriptor({Int(K("0005"), 40)}, plugInDialogDontDisplay);
    const Handle given = host.descriptor().descriptor;
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    ASSERT_EQ(host.Call(filterSelectorStart), noErr);
    // By the end of start the given descriptor is no longer one of the host's blocks and the field
    // is cleared, so no stale handle is left behind.
    EXPECT_EQ(host.BlockOf(given), nullptr);
    EXPECT_EQ(host.descriptor().descriptor, nullptr);

    // An arbitrary non-null token and a different record info, so the checks after finish show
    // that finish sets both itself.
    host.descriptor().token = reinterpret_cast<Handle>(&host);
    host.descriptor().recordInfo = plugInDialogRequired;
    // Delivers and processes pieces until the host has no rectangle left to ask for.
    while (!testhost::Empty(host.rec.inRect)) {
        host.Deliver();
        ASSERT_EQ(host.Call(filterSelectorContinue), noErr);
    }
    ASSERT_EQ(host.Call(filterSelectorFinish), noErr);
    EXPECT_NE(host.descriptor().descriptor, nullptr);
    EXPECT_EQ(host.descriptor().token, nullptr);
    EXPECT_EQ(host.descriptor().recordInfo, plugInDialogOptional);
    EXPECT_EQ(host.liveHandles(), 3); // globals, parameters, the new descriptor
}

TEST(Descriptor, CloseErrorsOtherThanMissingParameterFailTheStart) {
    // Each pair is what the host's close-read returns and what the run must end with:
    // errMissingParameter is treated like noErr, other codes fail the run.
    const std::pair<OSErr, OSErr> cases[] = {{errMissingParameter, noErr}, {noErr, noErr}, {-1, -1}, {-50, -50}};
    for (const auto& [closeResult, expected] : cases) {
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        host.closeReadResult = closeResult;
        host.SetDescriptor({Int(K("0005"), 40)}, plugInDialogDontDisplay);
        EXPECT_EQ(host.Run(), expected) << closeResult;
        // Even when the close fails, the horizon read before it has already been stored.
        EXPECT_EQ(host.Params().s.water.horizon, 40);
        EXPECT_EQ(host.liveBuffers(), 0);
    }
}

TEST(Descriptor, IncompleteProceduresSkipScriptingBothWays) {
    // Each lambda spoils one part of the scripting procedures, on the reading or the writing side;
    // a fault on either side must stop both reading and writing.
    const std::function<void(TestHost&)> breakages[] = {
        [](TestHost& h) { h.descriptor().descriptorParametersVersion = 1; },
        [](TestHost& h) { h.descriptor().readDescriptorProcs->numReadDescriptorProcs = 17; },
        [](TestHost& h) { h.descriptor().readDescriptorProcs->readDescriptorProcsVersion = 1; },
        [](TestHost& h) { h.descriptor().readDescriptorProcs->getPinnedUnitFloatProc = nullptr; },
        [](TestHost& h) { h.descriptor().writeDescriptorProcs->numWriteDescriptorProcs = 15; },
        [](TestHost& h) { h.descriptor().writeDescriptorProcs->putScopedObjectProc = nullptr; },
        [](TestHost& h) { h.descriptor().readDescriptorProcs = nullptr; },
    };
    int n = 0;
    for (const auto& breakIt : breakages) {
        SCOPED_TRACE(n++);
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        host.SetDescriptor({Int(K("0005"), 77)}, plugInDialogDontDisplay);
        const Handle given = host.descriptor().descriptor;
        breakIt(host);
        EXPECT_EQ(host.Run(), noErr);
        // 60 is the factory horizon, so the 77 in the descriptor was never read, even when only a
        // write procedure was missing.
        EXPECT_EQ(host.Params().s.water.horizon, 60);
        // The host's descriptor is neither consumed nor replaced.
        EXPECT_EQ(host.descriptor().descriptor, given);
    }
}

TEST(Descriptor, PlayInformationDecidesTheDialog) {
    struct Case {
        int16_t playInfo;
        uint32_t hostSig;
        int32_t expected;
    };
    // 7 marks "left as it was".
    const Case cases[] = {{plugInDialogDontDisplay, K("TEST"), 0},
                          {plugInDialogDisplay, K("TEST"), 1},
                          {plugInDialogSilent, K("TEST"), 0},
                          {plugInDialogDisplay, K("PSP8"), 7},
                          {plugInDialogDontDisplay, K("PSP9"), 7}};
    for (const Case& c : cases) {
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        host.rec.hostSig = c.hostSig;
        host.SetDescriptor({Int(K("0005"), 77)}, c.playInfo);
        // Globals are assembled by hand so ReadScriptingParameters runs alone, outside a host
        // cycle; p starts value-initialised, so a horizon of 0 means nothing was read.
        FilterGlobals g{};
        ParamBlock p{};
        int16_t result = 0;
        g.record = &host.rec;
        g.params = &p;
        g.result = &result;
        p.showDialog = 7;
        EXPECT_EQ(ReadScriptingParameters(&g), c.expected) << c.playInfo << " " << std::hex << c.hostSig;
        // The dialog field is -1 in every case, whether or not the descriptor was read.
        EXPECT_EQ(p.readDialogField, -1);
        // With either PSP signature nothing is read and the dialog flag keeps 7; otherwise the
        // horizon 77 arrives and the flag is 1 only for Display.
        EXPECT_EQ(p.s.water.horizon, c.expected == 7 ? 0 : 77);
        EXPECT_EQ(result, noErr);
    }
}

namespace {

// Values a row is given before it goes out through the descriptor and back: the
// edges of what its storage holds (offset by the row's index, so that two rows
// sharing one field would show), or the ends of the row's range.
enum class Pick { Lowest, Highest, RangeMin, RangeMax };

// Sets the row's field for one pick. Lowest and Highest use the edges of the storage type, moved
// inward by the row index; RangeMin and RangeMax use the row's min and max. Enumerated rows take 0
// for Lowest, the value an unknown code reads as.
void Put(const ParameterSpec& p, int row, Pick pick, StoredSettings* s) {
    const bool low = pick == Pick::Lowest || pick == Pick::RangeMin;
    const bool edge = pick == Pick::Lowest || pick == Pick::Highest;
    const double end = low ? p.min : p.max;
    switch (p.storage) {
    case ParamStorage::Integer:
        // Row 3 with Lowest gets INT32_MIN + 3, with Highest INT32_MAX - 3.
        IntegerField(p, *s) = !edge ? static_cast<int32_t>(end)
                              : low ? std::numeric_limits<int32_t>::min() + row
                                    : std::numeric_limits<int32_t>::max() - row;
        break;
    case ParamStorage::Enumerated:
        // 0 is what an unknown code reads as, and it goes out as '<NO>'
        IntegerField(p, *s) = pick == Pick::Lowest ? 0 : static_cast<int32_t>(end);
        break;
    case ParamStorage::Float: {
        // ldexp halves FLT_MAX once per row index, so row 0 gets FLT_MAX itself and row 2 a
        // quarter of it; each float row gets a distinct magnitude a float still holds exactly.
        const float big = std::ldexp(std::numeric_limits<float>::max(), -row);
        FloatField(p, *s) = !edge ? static_cast<float>(end) : low ? -big : big;
        break;
    }
    case ParamStorage::Channel: {
        // whole multiples of 256: the descriptor carries the top eight bits
        const int top = !edge ? static_cast<int>(end) : low ? row : 255 - row;
        ChannelField(p, *s) = static_cast<uint16_t>(top << 8);
        break;
    }
    }
}

// Bytes to compare for a field: two for a 16-bit channel, four for the integer and float fields.
size_t StoredSize(ParamStorage s) { return s == ParamStorage::Channel ? sizeof(uint16_t) : 4; }

} // namespace

// For each pick every row is set, written out through the descriptor, then read into a second
// block that starts zeroed; the items must follow the table's order, keys and types, and the read
// block must equal the written one.
TEST(ParameterTable, DescriptorWrittenAndReadBackGivesEveryFieldBack) {
    for (Pick pick : {Pick::Lowest, Pick::Highest, Pick::RangeMin, Pick::RangeMax}) {
        SCOPED_TRACE(static_cast<int>(pick));
        TestHost host(6, 5, plugInModeRGBColor, 8, 3);
        FilterGlobals g{};
        ParamBlock written{}, read{};
        int16_t result = 0;
        g.record = &host.rec;
        g.result = &result;
        for (int i = 0; i < kParameterCount; ++i) Put(kParameters[i], i, pick, &written.s);

        g.params = &written;
        WriteScriptingParameters(&g);
        ASSERT_EQ(result, noErr);
        const auto items = host.Items(host.descriptor().descriptor);
        ASSERT_EQ(items.size(), static_cast<size_t>(kParameterCount));
        for (int i = 0; i < kParameterCount; ++i) {
            const ParameterSpec& p = kParameters[i];
            EXPECT_EQ(items[i].key, p.key) << p.name;
            // Enumerated rows go out as typeEnumerated carrying the row's type as the enumeration
            // type; every other row's item type is the row's type itself.
            if (p.storage == ParamStorage::Enumerated) {
                EXPECT_EQ(items[i].type, typeEnumerated) << p.name;
                EXPECT_EQ(items[i].enumType, p.type) << p.name;
            } else {
                EXPECT_EQ(items[i].type, p.type) << p.name;
            }
        }

        g.params = &read;
        // DontDisplay, so the read goes ahead and returns 0 rather than asking for a dialog.
        host.descriptor().playInfo = plugInDialogDontDisplay;
        EXPECT_EQ(ReadScriptingParameters(&g), 0);
        ASSERT_EQ(result, noErr);
        // Whole blocks, not fields found through the table: a row that missed its field,
        // or two rows on one, leaves a field at its factory value.
        EXPECT_EQ(std::memcmp(&read.s.water, &written.s.water, sizeof(WaterParams)), 0);
        EXPECT_EQ(std::memcmp(&read.s.palette[0], &written.s.palette[0], sizeof(Rgb16)), 0);
        // Comparing through the table's own field addresses covers fields outside the two blocks
        // compared above.
        for (const ParameterSpec& p : kParameters) {
            EXPECT_EQ(std::memcmp(FieldAddress(p, &read.s), FieldAddress(p, &written.s), StoredSize(p.storage)), 0)
                << p.name;
        }
    }
}
