// The host's readers of a module's property list and terminology, on bytes built here by
// hand (little-endian numbers, byte-reversed codes, length-prefixed texts), and on the
// real module's resources.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "app/plugin_module.h"
#include "app/property_list.h"
#include "app/terminology.h"

using namespace ondex;

namespace {

// Builds a byte image in the layout the host's readers take: numbers little-endian, four-letter
// codes reversed, texts prefixed by a single length byte. Each call appends to the end and returns
// the builder, so a resource is written as one chain in reading order.
class Bytes {
public:
    Bytes& I16(int16_t v) {
        b_.push_back(static_cast<uint8_t>(v));
        b_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& I32(int32_t v) {
        // Shifting the unsigned copy emits the low byte first, so I32(1) appends 01 00 00 00 and
        // negative values shift without sign fill.
        for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // Code("8BIM") appends 'M', 'I', 'B', '8'.
    Bytes& Code(const char (&c)[5]) { // stored reversed
        for (int i = 3; i >= 0; --i) b_.push_back(static_cast<uint8_t>(c[i]));
        return *this;
    }
    Bytes& Text(const std::string& s) {
        // Text("Shore") takes six bytes: 5, then the five letters; an empty text is the single
        // byte 0.
        b_.push_back(static_cast<uint8_t>(s.size()));
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& U8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Bytes& Align(size_t n) {
        while (b_.size() % n) b_.push_back(0);
        return *this;
    }
    Bytes& Append(const Bytes& o) {
        b_.insert(b_.end(), o.b_.begin(), o.b_.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return b_; }
    size_t Size() const { return b_.size(); }

private:
    std::vector<uint8_t> b_;
};

// One property: vendor code, key, a zero word, the padded data length, then the data.
// Text("Shore") is six bytes, so it is padded to eight and its length field says 8.
Bytes PropertyBytes(const char (&key)[5], const Bytes& data) {
    Bytes padded = data;
    padded.Align(4);
    Bytes p;
    p.Code("8BIM").Code(key).I32(0).I32(static_cast<int32_t>(padded.Size())).Append(padded);
    return p;
}

Bytes PropertyListBytes() {
    Bytes fici;
    // Seven four-byte records; the test below reads the second byte as outputHandling and the
    // third as flags1, which is 9 only in record 1.
    for (int i = 0; i < 7; ++i) fici.U8(1).U8(2).U8(i == 1 ? 9 : 1).U8(0);
    Bytes list;
    // Version 1 and a count of nine, matching the nine properties appended below.
    list.I32(1).I32(9);
    list.Append(PropertyBytes("kind", Bytes().Code("8BFM")));
    list.Append(PropertyBytes("name", Bytes().Text("Lake...")));
    list.Append(PropertyBytes("catg", Bytes().Text("Shore")));
    // Major version in the high half and minor in the low: 0x00040001 gives 4 and 1.
    list.Append(PropertyBytes("vers", Bytes().I32(4 << 16 | 1)));
    list.Append(PropertyBytes("wx86", Bytes().Text("EntryMain")));
    // Zero word, class code, event code, resource id, then the scope text, in the order the test
    // reads them back from info.terminology.
    list.Append(PropertyBytes("hstm", Bytes().I32(0).Code("Abcd").Code("Efgh").I16(16001).Text("Shore Lake")));
    list.Append(PropertyBytes("mode", Bytes().U8(0x50).U8(0x30).U8(0).U8(0)));
    // The trailing blank is part of the text and must survive the reading.
    list.Append(PropertyBytes("enbl", Bytes().Text("RGBMode ")));
    list.Append(PropertyBytes("fici", fici));
    return list;
}

// One suite, one event with two parameters whose names have odd and even lengths, and an
// enumeration: the alignment after each text group shows whether the reader keeps step.
Bytes TerminologyBytes() {
    Bytes t;
    // After the two bytes and two zero words, the last number is a count of one, matching the
    // single suite the test finds.
    t.U8(1).U8(0).I16(0).I16(0).I16(1);
    // The eight header bytes plus Text("Shore") (6) and Text("Lake") (5) reach offset 19, so
    // Align(2) inserts one byte before the suite's code.
    t.Text("Shore").Text("Lake").Align(2).Code("Abcd").I16(1).I16(1).I16(1);
    t.Text("Lake").Text("Draws a lake").Align(2).Code("Abcd").Code("Efgh").Code("null").Text("").Align(2).I16(0);
    // The direct parameter's type and flags, then two parameters; every earlier step leaves an
    // even offset.
    t.Code("#ImR").Text("").Align(2).I16(static_cast<int16_t>(0xB000)).I16(2);
    // Text("depth") is six bytes from an even offset, so this Align adds nothing; Text("mood")
    // below is five bytes and gets one pad byte.
    t.Text("depth").Align(2).Code("dpth").Code("long").Text("depth").Align(2).I16(static_cast<int16_t>(0x8000));
    t.Text("mood").Align(2).Code("MOOD").Code("MDty").Text("mood").Align(2).I16(static_cast<int16_t>(0xA000));
    t.I16(0).I16(0).I16(1);
    // The enumeration's id is the type code the mood parameter names, and it holds two items.
    t.Code("MDty").I16(2);
    t.Text("calm").Align(2).Code("MD01").Text("").Align(2);
    t.Text("stormy").Align(2).Code("MD02").Text("").Align(2);
    return t;
}

} // namespace

// Parsing only splits the list into properties; ReadFilterInfo then turns them into the filter's
// fields.
TEST(HostResources, PropertyListGivesTheFilter) {
    const Bytes b = PropertyListBytes();
    PropertyList list;
    std::string error;
    ASSERT_TRUE(ParsePropertyList(b.Get().data(), b.Size(), &list, &error)) << error;
    EXPECT_EQ(list.version, 1);
    ASSERT_EQ(list.properties.size(), 9u);
    EXPECT_EQ(list.properties[0].vendor, FOURCC('8', 'B', 'I', 'M'));
    FilterInfo info;
    ASSERT_TRUE(ReadFilterInfo(list, &info, &error)) << error;
    EXPECT_EQ(info.kind, FOURCC('8', 'B', 'F', 'M'));
    EXPECT_EQ(info.name, "Lake...");
    EXPECT_EQ(info.category, "Shore");
    EXPECT_EQ(info.versionMajor, 4);
    EXPECT_EQ(info.versionMinor, 1);
    EXPECT_EQ(info.entryPoint, "EntryMain");
    ASSERT_TRUE(info.terminology);
    EXPECT_EQ(info.terminology->classId, FOURCC('A', 'b', 'c', 'd'));
    EXPECT_EQ(info.terminology->eventId, FOURCC('E', 'f', 'g', 'h'));
    EXPECT_EQ(info.terminology->resourceId, 16001);
    EXPECT_EQ(info.terminology->scope, "Shore Lake");
    // 0x50: grey (1) and RGB (3); 0x30: Gray16 (10) and RGB48 (11).
    EXPECT_EQ(info.modes, (std::vector<int>{1, 3, 10, 11}));
    EXPECT_EQ(info.enableExpression, "RGBMode ");
    ASSERT_TRUE(info.cases);
    EXPECT_EQ((*info.cases)[0].outputHandling, 2);
    EXPECT_EQ((*info.cases)[1].flags1, 9);
}

TEST(HostResources, DamagedPropertyListsAreRefusedNotOverread) {
    const Bytes b = PropertyListBytes();
    // Cut anywhere before the last property's data ends: a clean refusal each time.
    for (size_t n = 0; n + 4 < b.Size(); ++n) {
        PropertyList list;
        std::string error;
        EXPECT_FALSE(ParsePropertyList(b.Get().data(), n, &list, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
    Bytes huge;
    // The property claims 1000 data bytes while only two follow.
    huge.I32(1).I32(1).Code("8BIM").Code("name").I32(0).I32(1000).Text("x");
    PropertyList list;
    std::string error;
    EXPECT_FALSE(ParsePropertyList(huge.Get().data(), huge.Size(), &list, &error));
    EXPECT_NE(error.find("'name' runs past the end"), std::string::npos) << error;

    // A list holding only a kind parses, yet is refused as a filter because it names no entry
    // point.
    Bytes noEntry;
    noEntry.I32(1).I32(1).Append(PropertyBytes("kind", Bytes().Code("8BFM")));
    ASSERT_TRUE(ParsePropertyList(noEntry.Get().data(), noEntry.Size(), &list, &error));
    FilterInfo info;
    EXPECT_FALSE(ReadFilterInfo(list, &info, &error));
    EXPECT_NE(error.find("no entry point"), std::string::npos) << error;
}

TEST(HostResources, TerminologyGivesNamesKeysAndEnumerations) {
    const Bytes b = TerminologyBytes();
    Terminology t;
    std::string error;
    ASSERT_TRUE(ParseTerminology(b.Get().data(), b.Size(), &t, &error)) << error;
    ASSERT_EQ(t.suites.size(), 1u);
    EXPECT_EQ(t.suites[0].name, "Shore");
    const TermEvent* e = t.FindEvent(FOURCC('A', 'b', 'c', 'd'), FOURCC('E', 'f', 'g', 'h'));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->description, "Draws a lake");
    EXPECT_EQ(e->directType, FOURCC('#', 'I', 'm', 'R'));
    EXPECT_EQ(e->directFlags, 0xB000);
    ASSERT_EQ(e->parameters.size(), 2u);
    EXPECT_EQ(e->parameters[0].name, "depth");
    EXPECT_EQ(e->parameters[0].key, FOURCC('d', 'p', 't', 'h'));
    EXPECT_EQ(e->parameters[0].type, typeInteger);
    EXPECT_EQ(e->parameters[1].name, "mood");
    EXPECT_EQ(e->parameters[1].flags, 0xA000);
    const TermEnumeration* mood = t.FindEnumeration(FOURCC('M', 'D', 't', 'y'));
    ASSERT_NE(mood, nullptr);
    ASSERT_EQ(mood->items.size(), 2u);
    EXPECT_EQ(mood->items[1].name, "stormy");
    EXPECT_EQ(mood->items[1].code, FOURCC('M', 'D', '0', '2'));

    // Each strict prefix, empty included, must be refused.
    for (size_t n = 0; n < b.Size(); ++n) {
        Terminology cut;
        EXPECT_FALSE(ParseTerminology(b.Get().data(), n, &cut, &error)) << n;
    }
}

// The module built beside this test, read as the host reads it.
TEST(HostResources, RealModuleDescribesItself) {
    std::string error;
    // ONDEX_PLUGIN_FILE names the module the build places beside the test.
    std::unique_ptr<PluginModule> module = PluginModule::Open(ONDEX_PLUGIN_FILE, &error);
    ASSERT_TRUE(module) << error;
    const FilterInfo& info = module->Info();
    EXPECT_EQ(info.name, "Ondex...");
    EXPECT_EQ(info.category, "Varnholt");
    EXPECT_EQ(info.entryPoint, "ENTRYPOINT");
    EXPECT_EQ(info.versionMajor, 4);
    EXPECT_EQ(info.modes, (std::vector<int>{1, 3}));
    ASSERT_TRUE(info.cases);
    // Every case record of the real module has flags1 set to 1.
    for (const FilterCaseInfo& c : *info.cases) EXPECT_EQ(c.flags1, 1);
    const TermEvent* event = module->Event(&error);
    ASSERT_NE(event, nullptr) << error;
    ASSERT_EQ(event->parameters.size(), 18u);
    EXPECT_EQ(event->parameters[13].name, "glue");
    EXPECT_EQ(event->parameters[17].name, "Y center");
    EXPECT_EQ(event->parameters[17].type, typeFloat);
    // The glue parameter's type is a code that names an enumeration in the module's terminology.
    const TermEnumeration* glue = module->Terms(&error)->FindEnumeration(event->parameters[13].type);
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(glue->items.size(), 60u);
    EXPECT_EQ(glue->items.back().code, FOURCC('G', 'L', '6', '2'));
}
