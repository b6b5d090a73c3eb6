// Descriptors: the host's typed store, its byte form in handles, the read and write
// procedures a filter calls, recorded actions in JSON and --set against a terminology.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/action_file.h"
#include "app/descriptor_procs.h"
#include "app/descriptor_store.h"
#include "app/parameter_binding.h"

using namespace ondex;

namespace {

constexpr uint32_t kA = FOURCC('0', '0', '0', '1');
constexpr uint32_t kB = FOURCC('0', '0', '1', '7');
// kGlueType is the enumeration type shared by the Enumerated values and by the terminology's glue
// enumeration. The settings test matches on it.
constexpr uint32_t kGlue = FOURCC('G', 'L', 'U', 'E');
constexpr uint32_t kGlueType = FOURCC('G', 'L', 't', 'y');

// Holds one item of each kind the store carries, six in all; the byte-form test checks that count.
// The text keeps an embedded NUL, so its length must travel with it rather than stop at a
// terminator. The subnormal minimum checks that the smallest positive double survives bytes and
// JSON unchanged.
Descriptor EveryKind() {
    Descriptor d;
    d.Put(kA, DescriptorValue::Integer(-7));
    d.Put(kB, DescriptorValue::Float(0.20000000298023224));
    d.Put(kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '6', '2')));
    d.Put(FOURCC('f', 'l', 'a', 'g'), DescriptorValue::Boolean(true));
    d.Put(FOURCC('n', 'a', 'm', 'e'), DescriptorValue::Text(std::string("lake\0side", 9)));
    d.Put(FOURCC('t', 'i', 'n', 'y'), DescriptorValue::Float(std::numeric_limits<double>::denorm_min()));
    return d;
}

} // namespace

// The round trip must give an equal descriptor. Every prefix from 0 bytes up to one byte short,
// and the form with one extra zero byte, must parse to nothing at all.
TEST(HostDescriptor, BytesRoundTripAndRejectDamage) {
    const Descriptor d = EveryKind();
    const std::vector<uint8_t> bytes = SerializeDescriptor(d);
    const std::optional<Descriptor> back = ParseDescriptor(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
    // Every shorter prefix, and any trailing byte, is refused rather than half read.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(ParseDescriptor(bytes.data(), n)) << n;
    // One appended zero byte is enough to be refused, so the parser must use up the buffer
    // exactly.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ParseDescriptor(longer.data(), longer.size()));
    // Numbers are big-endian: the count of six sits in the last byte of the second word.
    EXPECT_EQ(bytes[7], 6);
}

// kA is replaced last but stays first. The replacement may also change its kind, here from Integer
// to Float, without adding a third item.
TEST(HostDescriptor, PuttingAKeyAgainReplacesItInPlace) {
    Descriptor d;
    d.Put(kA, DescriptorValue::Integer(1));
    d.Put(kB, DescriptorValue::Integer(2));
    d.Put(kA, DescriptorValue::Float(3.5));
    ASSERT_EQ(d.Items().size(), 2u);
    EXPECT_EQ(d.Items()[0].key, kA);
    EXPECT_EQ(d.Items()[0].value, DescriptorValue::Float(3.5));
}

// What a filter sees through the procedures, in the order it reads.
TEST(HostDescriptor, ReadProceduresWalkTheDescriptor) {
    // The procedure calls below take no service argument. So both Activation objects are kept
    // alive for the whole test, and the handles come from the same HandleService.
    HandleService handles;
    DescriptorService service(handles);
    HandleService::Activation h(handles);
    DescriptorService::Activation a(service);
    ReadDescriptorProcs* r = service.ReadProcs();
    // A filter finds out how many entries the table holds from this count, so it must match the
    // table.
    ASSERT_EQ(r->numReadDescriptorProcs, 18);

    Handle desc = service.ToHandle(EveryKind());
    const uint32_t keys[] = {kA, kB, 0};
    // The zero-terminated key list names the keys the filter expects. Closing the token reports
    // any that the walk never met.
    PIReadDescriptor token = r->openReadDescriptorProc(desc, keys);
    ASSERT_NE(token, nullptr);
    uint32_t key = 0, type = 0;
    int32_t flags = -1;

    // Each getKeyProc call moves to the next item in the descriptor's own order. The value getters
    // below all read that current item.
    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    EXPECT_EQ(key, kA);
    EXPECT_EQ(type, typeInteger);
    int32_t i = 0;
    EXPECT_EQ(r->getIntegerProc(token, &i), noErr);
    EXPECT_EQ(i, -7);
    // The pinned read clamps -7 into 0..10 and still returns noErr, giving the lower bound 0.
    EXPECT_EQ(r->getPinnedIntegerProc(token, 0, 10, &i), noErr);
    EXPECT_EQ(i, 0);
    double f = 0;
    EXPECT_EQ(r->getFloatProc(token, &f), noErr); // a whole number reads as a number
    EXPECT_EQ(f, -7.0);

    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    // A failed read of the wrong type does not move the token. The float read that follows still
    // gets the same item.
    EXPECT_EQ(r->getIntegerProc(token, &i), errWrongType); // but not the other way round
    EXPECT_EQ(r->getFloatProc(token, &f), noErr);
    EXPECT_EQ(f, 0.20000000298023224);

    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    EXPECT_EQ(type, typeEnumerated);
    uint32_t e = 0;
    EXPECT_EQ(r->getEnumeratedProc(token, &e), noErr);
    EXPECT_EQ(e, FOURCC('G', 'L', '6', '2'));

    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    uint8_t b = 0;
    EXPECT_EQ(r->getBooleanProc(token, &b), noErr);
    EXPECT_EQ(b, 1);

    // The text comes back as a new handle that the caller owns and must dispose of. The Pascal
    // form of the same item reports length 9, NUL included.
    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    Handle text = nullptr;
    ASSERT_EQ(r->getTextProc(token, &text), noErr);
    const std::vector<uint8_t> bytes = handles.Bytes(text);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("lake\0side", 9));
    handles.Dispose(text);
    uint8_t pascal[256] = {};
    EXPECT_EQ(r->getStringProc(token, pascal), noErr);
    EXPECT_EQ(pascal[0], 9);
    // These two getters return errNotImplemented for any item. They are tried here on text.
    EXPECT_EQ(r->getUnitFloatProc(token, &type, &f), errNotImplemented);
    EXPECT_EQ(r->getCountProc(token, &e), errNotImplemented);

    // The sixth item, the subnormal float, is skipped unread. The next call returns false because
    // the walk has ended.
    ASSERT_TRUE(r->getKeyProc(token, &key, &type, &flags));
    ASSERT_FALSE(r->getKeyProc(token, &key, &type, &flags));
    EXPECT_EQ(r->closeReadDescriptorProc(token), noErr);
    // After the close no read token stays registered with the service.
    EXPECT_EQ(service.OpenTokens(), 0u);

    // A key the filter expects but the descriptor lacks.
    const uint32_t wanted[] = {kA, FOURCC('0', '0', '0', '5'), 0};
    // The second wanted key is absent from EveryKind. Draining every key and then closing gives
    // errMissingParameter instead of noErr.
    token = r->openReadDescriptorProc(desc, wanted);
    while (r->getKeyProc(token, &key, &type, &flags)) {}
    EXPECT_EQ(r->closeReadDescriptorProc(token), errMissingParameter);
    // Nothing to read from a handle that is not a descriptor.
    Handle junk = handles.FromBytes({1, 2, 3});
    // Three bytes that do not parse, and a null handle, both give a null token instead of an empty
    // walk.
    EXPECT_EQ(r->openReadDescriptorProc(junk, keys), nullptr);
    EXPECT_EQ(r->openReadDescriptorProc(nullptr, keys), nullptr);
}

TEST(HostDescriptor, WriteProceduresBuildADescriptorHandle) {
    HandleService handles;
    DescriptorService service(handles);
    HandleService::Activation h(handles);
    DescriptorService::Activation a(service);
    WriteDescriptorProcs* w = service.WriteProcs();
    // The write table carries its own count, separate from the read table's 18.
    ASSERT_EQ(w->numWriteDescriptorProcs, 16);

    PIWriteDescriptor token = w->openWriteDescriptorProc();
    ASSERT_NE(token, nullptr);
    const double x = 0.3;
    EXPECT_EQ(w->putIntegerProc(token, kA, 255), noErr);
    EXPECT_EQ(w->putFloatProc(token, kB, &x), noErr);
    EXPECT_EQ(w->putEnumeratedProc(token, kGlue, kGlueType, FOURCC('G', 'L', '1', '2')), noErr);
    // A zero boolean is stored as false.
    EXPECT_EQ(w->putBooleanProc(token, FOURCC('f', 'l', 'a', 'g'), 0), noErr);
    Handle text = handles.FromBytes({'a', 'b'});
    EXPECT_EQ(w->putTextProc(token, FOURCC('n', 'a', 'm', 'e'), text), noErr);
    const uint8_t pascal[] = {3, 'x', 'y', 'z'};
    // The Pascal string's length byte 3 selects "xyz". It is stored as Text, like the handle
    // written by putTextProc.
    EXPECT_EQ(w->putStringProc(token, FOURCC('s', 't', 'r', ' '), pascal), noErr);
    // The refused puts add no item. kB keeps the Float(0.3) written earlier, as the expected
    // descriptor shows.
    EXPECT_EQ(w->putUnitFloatProc(token, kB, 0, &x), errNotImplemented);
    EXPECT_EQ(w->putCountProc(token, kB, 1), errNotImplemented);
    Handle out = nullptr;
    // Closing hands back the built descriptor as a handle. The token is then spent, so the second
    // close below fails.
    ASSERT_EQ(w->closeWriteDescriptorProc(token, &out), noErr);
    EXPECT_EQ(w->closeWriteDescriptorProc(token, &out), filterBadParameters); // closed once only

    Descriptor expected;
    expected.Put(kA, DescriptorValue::Integer(255));
    expected.Put(kB, DescriptorValue::Float(0.3));
    expected.Put(kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '1', '2')));
    expected.Put(FOURCC('f', 'l', 'a', 'g'), DescriptorValue::Boolean(false));
    expected.Put(FOURCC('n', 'a', 'm', 'e'), DescriptorValue::Text("ab"));
    expected.Put(FOURCC('s', 't', 'r', ' '), DescriptorValue::Text("xyz"));
    // FromHandle reads the handle back into the typed store for comparison with the descriptor
    // built directly.
    EXPECT_EQ(service.FromHandle(out), expected);
}

// 0.1 has no exact binary form, and INT32_MIN is the edge of the integer range. The JSON must keep
// every digit and the sign for the round trip to compare equal.
TEST(HostDescriptor, RecordedActionsRoundTripExactly) {
    RecordedAction action{"Ondex...", EveryKind()};
    action.descriptor.Put(FOURCC('0', '0', '1', '8'), DescriptorValue::Float(0.1));
    action.descriptor.Put(FOURCC('b', 'i', 'g', ' '), DescriptorValue::Integer(std::numeric_limits<int32_t>::min()));
    std::string json, error;
    ASSERT_TRUE(ActionToJson(
        action, [](uint32_t key) { return key == kA ? "water red" : ""; }, &json, &error));
    // The name callback's text is written as the item's "name" field.
    EXPECT_NE(json.find("\"name\":\"water red\""), std::string::npos);
    RecordedAction back;
    ASSERT_TRUE(ActionFromJson(json, &back, &error)) << error;
    EXPECT_EQ(back.filter, "Ondex...");
    EXPECT_EQ(back.descriptor, action.descriptor);

    // JSON has no spelling for NaN, so writing fails. A null name callback is passed here.
    RecordedAction nan{"x", {}};
    nan.descriptor.Put(kB, DescriptorValue::Float(std::nan("")));
    EXPECT_FALSE(ActionToJson(nan, nullptr, &json, &error));
}

TEST(HostDescriptor, RecordedActionErrorsSayWhatIsWrong) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{", "not valid JSON"},
        {"{\"descriptor\": []}", "no \"ondexAction\""},
        {"{\"ondexAction\": 2, \"descriptor\": []}", "version 2"},
        {"{\"ondexAction\": 1}", "no \"descriptor\""},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"00001\", \"type\": \"long\", \"value\": 1}]}",
         "item 1 has no four-character"},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"0001\", \"type\": \"obj \", \"value\": 1}]}",
         "item 1 has no \"type\""},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 2147483648}]}",
         "does not fit its type long"},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 1.5}]}",
         "does not fit"},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"GLUE\", \"type\": \"enum\", \"value\": \"GL01\"}]}",
         "does not fit its type enum"},
        {"{\"ondexAction\": 1, \"descriptor\": [{\"key\": \"0001\", \"type\": \"long\"}]}", "has no \"value\""},
    };
    // Each case must fail, and its error must contain the reason fragment. For example, "00001"
    // has five characters, so it is not a four-character key. 2147483648 is one past INT32_MAX,
    // and 1.5 is not whole, so neither fits long.
    for (const Case& c : cases) {
        RecordedAction action;
        std::string error;
        EXPECT_FALSE(ActionFromJson(c.json, &action, &error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
    // A hostile nesting is turned away before the parser recurses into it.
    const std::string deep =
        "{\"ondexAction\": 1, \"descriptor\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    RecordedAction action;
    std::string error;
    // 50000 open brackets exceed the 64-level limit. The error names that limit.
    EXPECT_FALSE(ActionFromJson(deep, &action, &error));
    EXPECT_NE(error.find("nested more than 64 levels"), std::string::npos) << error;
    // Brackets inside strings are text, not nesting.
    const std::string quoted =
        "{\"ondexAction\": 1, \"filter\": \"" + std::string(100, '[') + "\", \"descriptor\": []}";
    // A hundred '[' inside the filter string must not count toward the nesting limit, so the
    // action parses.
    EXPECT_TRUE(ActionFromJson(quoted, &action, &error)) << error;
}

TEST(HostDescriptor, SettingsFollowTheTerminology) {
    Terminology terms;
    TermSuite suite;
    // The three listed values are matched by name. The good cases show that case does not matter
    // and that '_' and '-' stand for a space.
    TermEnumeration glue{kGlueType,
                         {{"normal", FOURCC('G', 'L', '0', '1'), ""},
                          {"linear light", FOURCC('G', 'L', '1', '7'), ""},
                          {"screendim", FOURCC('G', 'L', '6', '2'), ""}}};
    suite.enumerations.push_back(glue);
    TermEvent event;
    // The 'UntF' type of "angle" is refused by ApplySettings as "cannot be set".
    event.parameters = {{"horizon", FOURCC('0', '0', '0', '5'), typeInteger, "", 0},
                        {"glue", kGlue, kGlueType, "", 0},
                        {"X center", kB, typeFloat, "", 0},
                        {"mirror", FOURCC('m', 'i', 'r', 'r'), typeBoolean, "", 0},
                        {"angle", FOURCC('a', 'n', 'g', 'l'), FOURCC('U', 'n', 't', 'F'), "", 0}};
    suite.events.push_back(event);
    terms.suites.push_back(suite);

    // The callback names only mode 61. Every other number gives an empty name, so "anterior"
    // matches nothing.
    const UnlistedItemName unlisted = [](int mode) { return mode == 61 ? std::string("posterior") : std::string(); };
    struct Good {
        const char* setting;
        uint32_t key;
        DescriptorValue value;
    } good[] = {
        {"horizon=55", FOURCC('0', '0', '0', '5'), DescriptorValue::Integer(55)},
        {"HORIZON=3", FOURCC('0', '0', '0', '5'), DescriptorValue::Integer(3)},
        {"horizon=0", FOURCC('0', '0', '0', '5'), DescriptorValue::Integer(0)},
        {"horizon=100", FOURCC('0', '0', '0', '5'), DescriptorValue::Integer(100)},
        {"glue=Linear_Light", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '1', '7'))},
        {"glue=linear-light", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '1', '7'))},
        {"glue=62", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '6', '2'))},
        {"glue=1", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '0', '1'))},
        {"glue=GL17", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '1', '7'))},
        // Modes the enumeration leaves out, by number and by the name the module gives them.
        {"glue=61", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '6', '1'))},
        {"glue=2", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '0', '2'))},
        {"glue=Posterior", kGlue, DescriptorValue::Enumerated(kGlueType, FOURCC('G', 'L', '6', '1'))},
        {"X center=-2.5", kB, DescriptorValue::Float(-2.5)},
        {"x_center=0.3", kB, DescriptorValue::Float(0.3)},
        {"X center=1e-2", kB, DescriptorValue::Float(0.01)},
        {"mirror=yes", FOURCC('m', 'i', 'r', 'r'), DescriptorValue::Boolean(true)},
    };
    // Each setting is applied alone to an empty descriptor, and only its own key is checked.
    for (const Good& g : good) {
        Descriptor d;
        std::string error;
        // The numbered glue cases show how a number maps to a code: 2 becomes GL02 and 61 becomes
        // GL61, two decimal digits after "GL", even where the enumeration lists no such value.
        ASSERT_TRUE(ApplySettings(terms.suites[0].events[0], terms, {g.setting}, &d, &error, unlisted))
            << g.setting << error;
        ASSERT_NE(d.Find(g.key), nullptr) << g.setting;
        EXPECT_EQ(*d.Find(g.key), g.value) << g.setting;
    }

    struct Bad {
        const char* setting;
        const char* reason;
    } bad[] = {
        {"horizon", "expected NAME=VALUE"},
        {"=5", "expected NAME=VALUE"},
        {"height=5", "no parameter \"height\""},
        {"horizo=5", "no parameter \"horizo\""},
        {"glue=linear", "no value \"linear\""},
        {"horizon=5.5", "not a whole number"},
        {"horizon=99999999999", "not a whole number"},
        {"horizon=", "not a whole number"},
        {"glue=63", "glue takes 1..62, not 63"},
        {"glue=0", "glue takes 1..62, not 0"},
        {"glue=anterior", "no value \"anterior\""},
        {"glue=sparkle", "no value \"sparkle\""},
        {"HORIZON=-3", "horizon takes 0..100, not -3"},
        {"horizon=101", "horizon takes 0..100, not 101"},
        {"X center=inf", "not a finite number"},
        {"X center=nan", "not a finite number"},
        {"X center=0.3x", "not a finite number"},
        {"mirror=maybe", "not true or false"},
        {"angle=3", "cannot be set"},
    };
    // A prefix such as "horizo" or "linear" must match no name. Values past the int32 range, like
    // 99999999999, are reported as not whole, not as out of range.
    for (const Bad& b : bad) {
        Descriptor d;
        std::string error;
        EXPECT_FALSE(ApplySettings(terms.suites[0].events[0], terms, {b.setting}, &d, &error, unlisted)) << b.setting;
        EXPECT_NE(error.find(b.reason), std::string::npos) << b.setting << " -> " << error;
    }
}
