// The property list and the terminology as a host sees them: fetched from the built
// module through its exported lookup and parsed with a reader written from the
// documented layout.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/parameter_table.h"
#include "host/water_params.h"
#include "platform/plugin_api.h"

namespace {

// Same four-character packing as in the other test files, kept local to this one.
constexpr uint32_t K(const char (&s)[5]) { return FOURCC(s[0], s[1], s[2], s[3]); }

// Loads the built module with dlopen before each test and closes it after; RTLD_NOW resolves every
// symbol at load, so an unresolved one fails in SetUp rather than mid-test.
class ModuleResources : public testing::Test {
protected:
    void SetUp() override {
        lib_ = dlopen(ONDEX_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        // Resources are fetched only through this exported lookup, by type and id, as a host would
        // fetch them.
        find_ = reinterpret_cast<PluginResourceProc>(dlsym(lib_, ONDEX_RESOURCE_SYMBOL));
        ASSERT_NE(find_, nullptr);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
    }
    // Copies the bytes into a vector, so they stay valid after TearDown unloads the module. On a
    // miss the lookup must return null and set size to 0; starting size at 12345 makes that reset
    // visible.
    std::vector<uint8_t> Resource(uint32_t type, int16_t id) {
        size_t size = 12345;
        const uint8_t* bytes = find_(type, id, &size);
        if (!bytes) {
            EXPECT_EQ(size, 0u);
            return {};
        }
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    void* lib_ = nullptr;
    PluginResourceProc find_ = nullptr;
};

// Little-endian reader with the resource conventions; every read is bounds-checked.
class Reader {
public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    // True only when every byte has been consumed, which the tests use to catch trailing data.
    bool done() const { return pos_ == b_.size(); }
    uint8_t U8() { return Need(1) ? b_[pos_++] : 0; }
    int16_t I16() {
        if (!Need(2)) return 0;
        // Low byte first: bytes 0x80 0x3E give 0x3E80, which is 16000.
        uint16_t v = static_cast<uint16_t>(b_[pos_] | b_[pos_ + 1] << 8);
        pos_ += 2;
        return static_cast<int16_t>(v);
    }
    uint32_t U32() {
        if (!Need(4)) return 0;
        uint32_t v = 0;
        // Walks from the highest byte down, so bytes 01 00 00 00 give 1.
        for (int i = 3; i >= 0; --i) v = v << 8 | b_[pos_ + i];
        pos_ += 4;
        return v;
    }
    // One length byte, then that many characters, so a text holds at most 255; a short buffer
    // yields an empty string and clears ok.
    std::string Text() {
        const size_t n = U8();
        if (!Need(n)) return {};
        std::string s(reinterpret_cast<const char*>(&b_[pos_]), n);
        pos_ += n;
        return s;
    }
    // Records are padded to even offsets; the pad byte, when present, must be zero.
    void Align2() {
        if (pos_ % 2) {
            EXPECT_EQ(U8(), 0) << "alignment byte";
        }
    }
    void Skip(size_t n) {
        if (Need(n)) pos_ += n;
    }

private:
    // Once a read runs past the end ok_ stays false, so every later read returns 0 or empty
    // without moving; loops test ok() to stop early.
    bool Need(size_t n) {
        if (pos_ + n > b_.size()) ok_ = false;
        return ok_;
    }
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// One entry of the property list: vendor and key codes, an id, and the bytes its length field
// covers.
struct Property {
    uint32_t vendor, key;
    int32_t id;
    std::vector<uint8_t> data;
};

// The parameters and enumerations of a terminology with one suite and one event; the
// fixed parts before them are skipped (another test checks them byte by byte).
struct TermParameter {
    std::string name, description;
    uint32_t key, type;
    uint16_t flags;
};
struct TermEnumeration {
    uint32_t type;
    std::vector<uint32_t> codes;
};
struct Terms {
    std::vector<TermParameter> parameters;
    std::vector<TermEnumeration> enumerations;
};

// Passes over the fixed suite and event headers by skipping their counts and codes and discarding
// their texts, then collects each parameter record and each enumeration with its codes. It assumes
// exactly one suite and one event, matching the step-by-step reads of the terminology test below.
Terms ParseTerms(Reader& r) {
    Terms t;
    r.Skip(8); // version, language, script, suite count
    r.Text();
    r.Text();
    r.Align2();
    r.Skip(10); // suite code, level, version, event count
    r.Text();
    r.Text();
    r.Align2();
    r.Skip(12); // class, event, reply type
    r.Text();
    r.Align2();
    r.Skip(6); // reply flags, direct parameter type
    r.Text();
    r.Align2();
    // The direct parameter's flags.
    r.Skip(2);
    const int count = r.I16();
    for (int i = 0; i < count && r.ok(); ++i) {
        TermParameter p;
        p.name = r.Text();
        r.Align2();
        p.key = r.U32();
        p.type = r.U32();
        p.description = r.Text();
        r.Align2();
        p.flags = static_cast<uint16_t>(r.I16());
        t.parameters.push_back(p);
    }
    // Both counts are skipped, not looped over, so this relies on there being no classes and no
    // comparisons, as the terminology test checks.
    r.Skip(4); // classes, comparisons
    const int enumerations = r.I16();
    for (int i = 0; i < enumerations && r.ok(); ++i) {
        // Entry names and descriptions are read and dropped; only the codes are kept.
        TermEnumeration e{r.U32(), {}};
        const int entries = r.I16();
        for (int j = 0; j < entries && r.ok(); ++j) {
            r.Text();
            r.Align2();
            e.codes.push_back(r.U32());
            r.Text();
            r.Align2();
        }
        t.enumerations.push_back(e);
    }
    return t;
}

} // namespace

TEST_F(ModuleResources, PropertyListHoldsNinePropertiesInOrder) {
    const std::vector<uint8_t> bytes = Resource(K("PiPL"), 16000);
    ASSERT_FALSE(bytes.empty());
    // Codes are byte-reversed: the first property's vendor and key read "MIB8" "dnik".
    ASSERT_GE(bytes.size(), 16u);
    // The first eight bytes are the list version and count, so the first property's vendor and key
    // start at offset 8.
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "MIB8dnik");

    Reader r(bytes);
    EXPECT_EQ(r.U32(), 1u); // list version
    const uint32_t count = r.U32();
    ASSERT_EQ(count, 9u);
    std::vector<Property> props;
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        // Braced initialisers are evaluated left to right, so the three reads take vendor, key and
        // id in stream order.
        Property p{r.U32(), r.U32(), static_cast<int32_t>(r.U32()), {}};
        const uint32_t length = r.U32();
        EXPECT_EQ(length % 4, 0u);
        const size_t start = r.pos();
        r.Skip(length);
        // Data is copied only when the skip stayed in bounds, so a length running past the end
        // leaves it empty instead of reading beyond the buffer.
        if (r.ok()) p.data.assign(bytes.begin() + start, bytes.begin() + start + length);
        props.push_back(p);
    }
    ASSERT_TRUE(r.ok());
    // Nothing follows the ninth property.
    EXPECT_TRUE(r.done());

    const uint32_t keys[9] = {K("kind"), K("name"), K("catg"), K("vers"), K("wx86"),
                              K("hstm"), K("mode"), K("enbl"), K("fici")};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(props[i].vendor, K("8BIM")) << i;
        EXPECT_EQ(props[i].key, keys[i]) << i;
        EXPECT_EQ(props[i].id, 0) << i;
    }

    Reader kind(props[0].data);
    EXPECT_EQ(kind.U32(), K("8BFM"));
    Reader name(props[1].data), category(props[2].data), version(props[3].data), entry(props[4].data);
    EXPECT_EQ(name.Text(), "Ondex...");
    EXPECT_EQ(category.Text(), "Varnholt");
    EXPECT_EQ(props[3].data, (std::vector<uint8_t>{0, 0, 4, 0}));
    EXPECT_EQ(entry.Text(), "ENTRYPOINT");

    Reader hstm(props[5].data);
    EXPECT_EQ(hstm.U32(), 0u);
    EXPECT_EQ(hstm.U32(), K("Kzrv"));
    EXPECT_EQ(hstm.U32(), K("Kzrv"));
    EXPECT_EQ(hstm.I16(), 16000);
    EXPECT_EQ(hstm.Text(), "Varnholt Ondex");
    EXPECT_TRUE(hstm.ok());

    EXPECT_EQ(props[6].data, (std::vector<uint8_t>{0x50, 0, 0, 0})); // greyscale and RGB

    Reader enbl(props[7].data);
    EXPECT_EQ(enbl.Text(), "( in (PSHOP_ImageMode, RGBMode, GrayScaleMode, RGB48Mode, Gray16Mode, Gray32Mode, "
                           "RGB96Mode) ) && (PSHOP_ImageMode !=  MultichannelMode) ");

    // Seven four-byte entries, each expected to be 1, 1, 1, 0.
    ASSERT_EQ(props[8].data.size(), 28u);
    for (int c = 0; c < 7; ++c) {
        const uint8_t* e = &props[8].data[c * 4];
        EXPECT_EQ(std::vector<uint8_t>(e, e + 4), (std::vector<uint8_t>{1, 1, 1, 0})) << "case " << c + 1;
    }
}

TEST_F(ModuleResources, TerminologyNamesTheEventItsParametersAndTheGlueModes) {
    const std::vector<uint8_t> bytes = Resource(K("AETE"), 16000);
    ASSERT_FALSE(bytes.empty());
    Reader r(bytes);
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.I16(), 0); // language
    EXPECT_EQ(r.I16(), 0); // script
    EXPECT_EQ(r.I16(), 1); // suites

    EXPECT_EQ(r.Text(), "Varnholt");
    EXPECT_EQ(r.Text(), "Ondex");
    r.Align2();
    EXPECT_EQ(r.U32(), K("Kzrv"));
    EXPECT_EQ(r.I16(), 1); // level
    EXPECT_EQ(r.I16(), 1); // version
    EXPECT_EQ(r.I16(), 1); // events

    EXPECT_EQ(r.Text(), "Ondex");
    EXPECT_EQ(r.Text(), "Draws lying water");
    r.Align2();
    EXPECT_EQ(r.U32(), K("Kzrv"));
    EXPECT_EQ(r.U32(), K("Kzrv"));
    EXPECT_EQ(r.U32(), K("null"));
    // The reply has an empty description.
    EXPECT_EQ(r.Text(), "");
    r.Align2();
    EXPECT_EQ(r.I16(), 0);
    EXPECT_EQ(r.U32(), K("#ImR"));
    r.Text();
    r.Align2();
    EXPECT_EQ(static_cast<uint16_t>(r.I16()), 0xB000);

    struct Param {
        const char* name;
        uint32_t key, type;
        uint16_t flags;
    };
    const Param params[18] = {
        {"water red", K("0001"), K("long"), 0x8000},
        {"water green", K("0002"), K("long"), 0x8000},
        {"water blue", K("0003"), K("long"), 0x8000},
        {"ripple height", K("0004"), K("long"), 0x8000},
        {"horizon", K("0005"), K("long"), 0x8000},
        {"perspective", K("0006"), K("long"), 0x8000},
        {"ripple undulation", K("0007"), K("long"), 0x8000},
        {"ripple size", K("0008"), K("long"), 0x8000},
        {"offset", K("0009"), K("long"), 0x8000},
        {"waviness", K("0010"), K("long"), 0x8000},
        {"blur", K("0011"), K("long"), 0x8000},
        {"complexity", K("0012"), K("long"), 0x8000},
        {"altitude", K("0013"), K("long"), 0x8000},
        {"glue", K("GLUE"), K("GLty"), 0xA000},
        {"brilliance", K("0015"), K("long"), 0x8000},
        {"random seed", K("0016"), K("long"), 0x8000},
        {"X center", K("0017"), K("doub"), 0x8000},
        {"Y center", K("0018"), K("doub"), 0x8000},
    };
    ASSERT_EQ(r.I16(), 18);
    for (const Param& p : params) {
        EXPECT_EQ(r.Text(), p.name);
        r.Align2();
        EXPECT_EQ(r.U32(), p.key) << p.name;
        EXPECT_EQ(r.U32(), p.type) << p.name;
        // Each parameter's description repeats its name.
        EXPECT_EQ(r.Text(), p.name);
        r.Align2();
        EXPECT_EQ(static_cast<uint16_t>(r.I16()), p.flags) << p.name;
    }
    EXPECT_EQ(r.I16(), 0); // classes
    EXPECT_EQ(r.I16(), 0); // comparisons
    ASSERT_EQ(r.I16(), 1); // enumerations
    EXPECT_EQ(r.U32(), K("GLty"));
    const int entries = r.I16();
    // Sixty entries although modes run to 62, since two modes are left out, as the loop below
    // spells out.
    ASSERT_EQ(entries, 60);
    std::vector<std::pair<std::string, uint32_t>> modes;
    for (int i = 0; i < entries && r.ok(); ++i) {
        std::string name = r.Text();
        r.Align2();
        const uint32_t code = r.U32();
        // Every enumeration entry carries an empty description.
        EXPECT_EQ(r.Text(), "");
        r.Align2();
        modes.emplace_back(name, code);
    }
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.done());

    const char* names[62] = {
        "normal",     "procedural +", "procedural -", "difference",  "lighten",    "darken",     "add",
        "subtract",   "multiply",     "screen",       "hard light",  "overlay",    "superlay",   "exclusion",
        "color",      "luminance",    "linear light", "pin light",   "spin light", "vivid a",    "vivid b",
        "saturation", "hue",          "similarity",   "cross",       "harsh diff", "soft light", "bright",
        "dim",        "dodge",        "burn",         "ace",         "king",       "queen",      "jack",
        "and",        "or",           "xor",          "multibright", "hot",        "cold",       "wet",
        "dry",        "up",           "down",         "wax",         "wane",       "north",      "south",
        "east",       "west",         "hard mix",     "frontal",     "parietal",   "temporal",   "occipital",
        "limbic",     "dextrous",     "sinister",     "anterior",    "posterior",  "screendim"};
    for (int i = 0; i < 60; ++i) {
        const int mode = i < 59 ? i + 1 : 62; // 60 and 61 are left out
        // The code is GL followed by two decimal digits: mode 7 gives '0' and '7', mode 62 gives
        // '6' and '2'.
        EXPECT_EQ(modes[i].second, FOURCC('G', 'L', '0' + mode / 10, '0' + mode % 10)) << mode;
        // names is indexed by mode - 1, so its entries for modes 60 and 61 are never compared.
        EXPECT_EQ(modes[i].first, names[mode - 1]) << mode;
    }
}

// Checks the terminology against the parameter table row by row in the table's order: name and
// description equal the row name, key and type match, and the flags depend on whether the row is
// enumerated. For enumerated rows the matching enumeration must be non-empty and every code must
// round-trip through the conversion functions.
TEST_F(ModuleResources, TerminologyDescribesEveryRowOfTheParameterTable) {
    const std::vector<uint8_t> bytes = Resource(K("AETE"), 16000);
    Reader r(bytes);
    const Terms terms = ParseTerms(r);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.done());

    ASSERT_EQ(terms.parameters.size(), static_cast<size_t>(kParameterCount));
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterSpec& row = kParameters[i];
        const TermParameter& term = terms.parameters[i];
        EXPECT_EQ(term.name, row.name);
        EXPECT_EQ(term.description, row.name);
        EXPECT_EQ(term.key, row.key) << row.name;
        EXPECT_EQ(term.type, row.type) << row.name;
        EXPECT_EQ(term.flags, row.storage == ParamStorage::Enumerated ? 0xA000 : 0x8000) << row.name;
        if (row.storage != ParamStorage::Enumerated) continue;

        // Every listed value of the row's enumeration is one the descriptor reader
        // takes, within the row's range, listed once.
        const TermEnumeration* e = nullptr;
        for (const TermEnumeration& candidate : terms.enumerations)
            if (candidate.type == row.type) e = &candidate;
        ASSERT_NE(e, nullptr) << row.name;
        EXPECT_FALSE(e->codes.empty());
        // Starting from INT32_MIN, the strictly increasing check makes each value appear once, in
        // ascending order.
        int32_t previous = std::numeric_limits<int32_t>::min();
        for (uint32_t code : e->codes) {
            int32_t value = 0;
            EXPECT_TRUE(EnumCodeToValue(row.type, code, &value)) << row.name << " " << std::hex << code;
            EXPECT_GE(value, row.min) << row.name;
            EXPECT_LE(value, row.max) << row.name;
            EXPECT_GT(value, previous) << row.name;
            EXPECT_EQ(EnumValueToCode(row.type, value), code) << row.name;
            previous = value;
        }
    }
}

// An unknown id, an unknown type, and a zero type with id 0 must all miss; Resource also checks
// that each miss reports size 0.
TEST_F(ModuleResources, UnknownResourcesAreAbsent) {
    EXPECT_TRUE(Resource(K("PiPL"), 16001).empty());
    EXPECT_TRUE(Resource(K("LPiP"), 16000).empty());
    EXPECT_TRUE(Resource(0, 0).empty());
}
