// A whole filtering run through FilterHost, with a small filter module linked into this
// test: it inverts the image row by row, keeps a run counter in its parameter block and
// returns what it read from the descriptor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/filter_host.h"
#include "cli_harness.h"
#include "platform/desktop/headless.h"

using namespace ondex;

namespace {

// ---------------------------------------------------------------- the module

constexpr uint32_t kLevelKey = FOURCC('l', 'e', 'v', 'l');
// These two keys name the integers the module reads at start and writes at finish.
constexpr uint32_t kRunsKey = FOURCC('r', 'u', 'n', 's');

// Knobs read by the fake module and LoadFake at call time; the HostFilter fixture resets them
// before each test, and the HostModule tests assign them in full.
struct FakeConfig {
    bool failStart = false;
    bool drawPreview = false;
    // FakeAbi reports abiVersion and recordSize, so a case can report values that do not match the
    // host's.
    int32_t abiVersion = ONDEX_PLUGIN_ABI_VERSION;
    int32_t recordSize = static_cast<int32_t>(sizeof(FilterRecord));
    // Only the first four characters are used, as the kind written into the property list.
    const char* kind = "8BFM";
    // The symbol name that LoadFake answers with FakeEntry; the property list always names
    // "FakeEntry", so any other value leaves the declared entry point unresolved.
    const char* entryName = "FakeEntry";
    bool offersServices = false;
    ServicesAbi servicesAbi{static_cast<int32_t>(sizeof(ServicesAbi)), ONDEX_SERVICES_VERSION,
                            static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(OndexPixels)),
                            static_cast<int32_t>(sizeof(OndexPsdExport))};
    // A service symbol with this name is answered with null while the others are found.
    const char* missingService = "";
    bool previewOnHostWindow = false; // draws with platformData as the context
    int coloursToChoose = 0;          // colour picker calls at start
    bool inputBeforeOutput = false;   // promises to read no input after writing it
};
// The entry point receives only a selector, record, slot and result, so the fake's settings and
// recordings have to live in globals.
FakeConfig g_config;
// Selectors in the order the host called them: 0 about, 1 parameters, 2 prepare, 3 start, 4
// continue, 5 finish.
std::vector<int16_t> g_calls;
// Counted after each progress report; the cancel test's abort callback reads it.
int g_progressCalls = 0;
std::vector<OSErr> g_displayResults;
// For each colour-picker call, the error it returned and the RGB components after the call.
std::vector<std::pair<OSErr, std::array<int16_t, 3>>> g_chosen;

// Held in the handle stored in the entry point's slot, so the row count survives from start to
// each continue.
struct FakeGlobals {
    int32_t row;
};
// Held in the record's parameters handle; runs counts the starts, so it shows whether the host
// keeps the block between runs.
struct FakeParams {
    int32_t runs;
    int32_t level;
};

// Returns the one-row rectangle of filter-relative row number row across the full width, in top,
// left, bottom, right order; for a top of 0, row 2 is {2, left, 3, right}.
PlugRect RowRect(const FilterRecord* r, int32_t row) {
    return {r->filterRect.top + row, r->filterRect.left, r->filterRect.top + row + 1, r->filterRect.right};
}

void RequestRow(FilterRecord* r, int32_t row) {
    r->inRect = r->outRect = RowRect(r, row);
    r->inLoPlane = r->outLoPlane = 0;
    // The high plane is inclusive, so planes - 1 asks for every plane, alpha included.
    r->inHiPlane = r->outHiPlane = static_cast<int16_t>(r->planes - 1);
}

// Empty input, output and mask rectangles tell the host that no more data is wanted, which ends
// the continue loop.
void Stop(FilterRecord* r) { r->inRect = r->outRect = r->maskRect = PlugRect{0, 0, 0, 0}; }

// Reads the row as planes interleaved per pixel with no padding and inverts colour planes against
// 255, 32768 or 1.0 by depth; planes at or beyond inLayerPlanes, such as alpha, are copied
// unchanged.
void InvertRow(const FilterRecord* r) {
    const int32_t width = r->filterRect.right - r->filterRect.left;
    const int bytes = r->depth / 8;
    for (int32_t x = 0; x < width; ++x)
        for (int p = 0; p < r->planes; ++p) {
            const uint8_t* in = static_cast<const uint8_t*>(r->inData) + (x * r->planes + p) * bytes;
            uint8_t* out = static_cast<uint8_t*>(r->outData) + (x * r->planes + p) * bytes;
            const bool colour = p < r->inLayerPlanes;
            if (bytes == 1) {
                *out = colour ? static_cast<uint8_t>(255 - *in) : *in;
            } else if (bytes == 2) {
                uint16_t v;
                std::memcpy(&v, in, 2);
                if (colour) v = static_cast<uint16_t>(32768 - v);
                std::memcpy(out, &v, 2);
            } else {
                float v;
                std::memcpy(&v, in, 4);
                if (colour) v = 1.0f - v;
                std::memcpy(out, &v, 4);
            }
        }
}

// Makes the parameter block on first use and leaves it in the record, so a later run finds the
// same block and its count.
FakeParams* LockParams(FilterRecord* r) {
    if (!r->parameters) r->parameters = r->handleProcs->newProc(sizeof(FakeParams));
    return static_cast<FakeParams*>(r->handleProcs->lockProc(r->parameters, 0));
}

// Counts the run, takes level from the incoming descriptor, then, as configured, fails, draws a
// preview or asks for colours, and finally requests row 0.
void Start(FilterRecord* r, FakeGlobals* g, int16_t* result) {
    FakeParams* params = LockParams(r);
    ++params->runs;
    PIDescriptorParameters* dp = r->descriptorParameters;
    if (dp && dp->descriptor) {
        const uint32_t keys[] = {kLevelKey, 0};
        PIReadDescriptor token = dp->readDescriptorProcs->openReadDescriptorProc(dp->descriptor, keys);
        uint32_t key, type;
        int32_t flags;
        while (token && dp->readDescriptorProcs->getKeyProc(token, &key, &type, &flags))
            if (key == kLevelKey) dp->readDescriptorProcs->getIntegerProc(token, &params->level);
        if (token) dp->readDescriptorProcs->closeReadDescriptorProc(token);
        // The descriptor is disposed and cleared here; the handle count checked after two runs
        // depends on it not lingering.
        r->handleProcs->disposeProc(dp->descriptor);
        dp->descriptor = nullptr;
    }
    r->handleProcs->unlockProc(r->parameters);
    if (g_config.failStart) {
        *result = 1;
        Stop(r);
        return;
    }
    if (g_config.drawPreview) {
        const uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        // A 2 x 2 interleaved RGB map: rows are 6 bytes, pixels 3, samples 1, and mode 3 is the
        // RGB image mode.
        PSPixelMap map{1, {0, 0, 2, 2}, 3, 6, 3, 1, const_cast<uint8_t*>(rgb)};
        const PlugRect all{0, 0, 2, 2};
        g_displayResults.push_back(
            r->displayPixels(&map, &all, 5, 7, g_config.previewOnHostWindow ? r->platformData : nullptr));
    }
    for (int i = 0; i < g_config.coloursToChoose; ++i) {
        // The first byte is the length, 5, so the chooser's prompt is "Water".
        static const uint8_t kPrompt[] = "\x05Water";
        // The service starts from RGB 12, 34, 56 in the RGB space and writes the chosen colour
        // back into the same components.
        ColorServicesInfo info{static_cast<int32_t>(sizeof info),
                               plugIncolorServicesChooseColor,
                               plugIncolorServicesRGBSpace,
                               plugIncolorServicesRGBSpace,
                               {12, 34, 56, 0},
                               kPrompt};
        const OSErr err = r->colorServices(&info);
        g_chosen.push_back({err, {info.colorComponents[0], info.colorComponents[1], info.colorComponents[2]}});
    }
    g->row = 0;
    RequestRow(r, 0);
    // With advanceState, row 0 is fetched here, so the first continue call already has data;
    // without it, the host fetches row 0 before calling continue.
    if (r->advanceState) *result = r->advanceState();
}

// Inverts the row the host last supplied, reports progress, checks for abort and requests the next
// row; with advanceState it loops through all rows in one call, and without it returns so the host
// calls again per row.
void Continue(FilterRecord* r, FakeGlobals* g, int16_t* result) {
    const int32_t height = r->filterRect.bottom - r->filterRect.top;
    for (;;) {
        InvertRow(r);
        r->progressProc(++g->row, height);
        ++g_progressCalls;
        // The abort is checked after the row is inverted and progress is reported, so with an
        // abort at the second report the run stops after two rows.
        if (r->abortProc()) {
            *result = userCanceledErr;
            Stop(r);
            return;
        }
        if (g->row == height) {
            Stop(r);
            return;
        }
        RequestRow(r, g->row);
        if (!r->advanceState) return;
        if ((*result = r->advanceState()) != noErr) return;
    }
}

// Packs level and runs into a new descriptor that the host receives through dp->descriptor, and
// marks the dialog as optional for replay.
void Finish(FilterRecord* r, int16_t* result) {
    PIDescriptorParameters* dp = r->descriptorParameters;
    FakeParams* params = LockParams(r);
    PIWriteDescriptor token = dp->writeDescriptorProcs->openWriteDescriptorProc();
    dp->writeDescriptorProcs->putIntegerProc(token, kLevelKey, params->level);
    dp->writeDescriptorProcs->putIntegerProc(token, kRunsKey, params->runs);
    r->handleProcs->unlockProc(r->parameters);
    *result = dp->writeDescriptorProcs->closeWriteDescriptorProc(token, &dp->descriptor);
    dp->recordInfo = plugInDialogOptional;
}

// Records each selector; about returns before the record is touched, and every other call locks
// the globals from the slot, making them on first use, and unlocks them afterwards.
void FakeEntry(int16_t selector, void* record, intptr_t* slot, int16_t* result) {
    g_calls.push_back(selector);
    *result = noErr;
    if (selector == filterSelectorAbout) return;
    auto* r = static_cast<FilterRecord*>(record);
    if (!*slot) *slot = reinterpret_cast<intptr_t>(r->handleProcs->newProc(sizeof(FakeGlobals)));
    Handle gh = reinterpret_cast<Handle>(*slot);
    auto* g = static_cast<FakeGlobals*>(r->handleProcs->lockProc(gh, 0));
    switch (selector) {
    case filterSelectorStart: Start(r, g, result); break;
    case filterSelectorContinue: Continue(r, g, result); break;
    case filterSelectorFinish: Finish(r, result); break;
    default: break;
    }
    r->handleProcs->unlockProc(gh);
}

PluginAbi FakeAbi() { return {g_config.abiVersion, g_config.recordSize}; }
ServicesAbi FakeServicesAbi() { return g_config.servicesAbi; }
const char* FakeGlueModeName(int32_t) { return ""; }
// Returning 1 is the module's promise that it reads no input after writing output, which the host
// needs before it filters in place.
int32_t FakeInputBeforeOutput() { return 1; }

// Kept global because FakeResource returns a pointer into it, which must stay valid after the call
// returns; it is rebuilt on each call.
std::vector<uint8_t> g_propertyList;

// Appends v as four little-endian bytes.
void Le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes one property: signature, key, id 0, padded length and data; the data is padded to a
// multiple of four, so "FakeEntry", 10 bytes with its length byte, takes 12.
void AddProperty(std::vector<uint8_t>& b, uint32_t key, std::vector<uint8_t> data) {
    while (data.size() % 4) data.push_back(0);
    Le32(b, FOURCC('8', 'B', 'I', 'M'));
    Le32(b, key);
    Le32(b, 0);
    Le32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

// A length byte followed by the characters.
std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> t{static_cast<uint8_t>(s.size())};
    t.insert(t.end(), s.begin(), s.end());
    return t;
}

// Answers only the plugin's property list resource; the second header word, 3, matches the three
// properties added below.
const uint8_t* FakeResource(uint32_t type, int16_t id, size_t* size) {
    if (type != kPropertyListType || id != kPluginResourceId) return nullptr;
    const char* k = g_config.kind;
    g_propertyList.clear();
    Le32(g_propertyList, 1);
    Le32(g_propertyList, 3);
    std::vector<uint8_t> kind;
    Le32(kind, FOURCC(k[0], k[1], k[2], k[3]));
    AddProperty(g_propertyList, propKind, kind);
    AddProperty(g_propertyList, propEntryPoint, Text("FakeEntry"));
    std::vector<uint8_t> cases;
    // Seven cases of four bytes each, one per image case.
    for (int i = 0; i < 7; ++i) cases.insert(cases.end(), {1, 1, 1, 0}); // the host masks the output
    AddProperty(g_propertyList, propFilterCaseInfo, cases);
    *size = g_propertyList.size();
    return g_propertyList.data();
}

// Wires the fake functions into ModuleSymbols, so PluginModule is tested without loading any
// shared library.
std::unique_ptr<PluginModule> LoadFake(std::string* error) {
    ModuleSymbols symbols;
    symbols.abi = FakeAbi;
    symbols.resource = FakeResource;
    symbols.entry = [](const std::string& name) -> PluginEntryProc {
        return name == g_config.entryName ? FakeEntry : nullptr;
    };
    // Only the ABI is ever called: the other services stand in as any non-null function.
    symbols.service = [](const char* name) -> void* {
        // This symbol is answered whatever offersServices says; a null answer means the module
        // made no promise.
        if (std::strcmp(name, ONDEX_INPUT_BEFORE_OUTPUT_SYMBOL) == 0)
            return g_config.inputBeforeOutput ? reinterpret_cast<void*>(FakeInputBeforeOutput) : nullptr;
        if (!g_config.offersServices) return nullptr;
        if (std::strcmp(name, ONDEX_SERVICES_ABI_SYMBOL) == 0) return reinterpret_cast<void*>(FakeServicesAbi);
        if (std::strcmp(name, g_config.missingService) == 0) return nullptr;
        return reinterpret_cast<void*>(FakeGlueModeName);
    };
    // The name "fake" starts the service error messages that the services test looks for.
    return PluginModule::FromSymbols("fake", symbols, error);
}

// ---------------------------------------------------------------- fixtures

Document Lopsided(int colorPlanes, bool alpha, int depth) {
    Document d;
    d.width = 5;
    d.height = 3;
    d.colorPlanes = colorPlanes;
    d.mode = colorPlanes == 1 ? ColorMode::Gray : ColorMode::Rgb;
    d.alpha = alpha;
    d.depth = depth;
    d.Allocate();
    const size_t samples = d.pixels.size() / d.BytesPerSample();
    for (size_t i = 0; i < samples; ++i) {
        if (depth == 8) {
            d.pixels[i] = static_cast<uint8_t>(i * 37 % 256);
        } else if (depth == 16) {
            // Values stay in 0..32768, so 32768 - v never goes below zero.
            const uint16_t v = static_cast<uint16_t>(i * 997 % 32769);
            std::memcpy(&d.pixels[i * 2], &v, 2);
        } else {
            const float v = static_cast<float>(i % 7) / 8.0f;
            std::memcpy(&d.pixels[i * 4], &v, 4);
        }
    }
    return d;
}

// The inversion, sample by sample, as double: colour planes only.
double Sample(const Document& d, size_t i) {
    if (d.depth == 8) return d.pixels[i];
    if (d.depth == 16) {
        uint16_t v;
        std::memcpy(&v, &d.pixels[i * 2], 2);
        return v;
    }
    float v;
    std::memcpy(&v, &d.pixels[i * 4], 4);
    return v;
}

// Matches InvertRow sample by sample: in RGBA 8-bit, sample 3 is alpha and stays as it is, while
// sample 0 becomes 255 minus its value.
double Inverted(const Document& d, size_t i) {
    const double max = d.depth == 8 ? 255 : d.depth == 16 ? 32768 : 1.0;
    return static_cast<int>(i % d.Planes()) < d.colorPlanes ? max - Sample(d, i) : Sample(d, i);
}

class HostFilter : public ::testing::Test {
protected:
    // The globals outlive each test, so they are reset first; the module is loaded after the
    // reset, so it sees the default configuration.
    void SetUp() override {
        g_config = FakeConfig{};
        g_calls.clear();
        g_progressCalls = 0;
        g_displayResults.clear();
        g_chosen.clear();
        std::string error;
        module_ = LoadFake(&error);
        ASSERT_TRUE(module_) << error;
        host_ = std::make_unique<FilterHost>(*module_);
    }
    // Declared before host_, so it is destroyed after the host that was built from it.
    std::unique_ptr<PluginModule> module_;
    std::unique_ptr<FilterHost> host_;
};

} // namespace

TEST_F(HostFilter, RunsEveryRowWithAndWithoutAdvanceState) {
    struct Case {
        int colorPlanes;
        bool alpha;
        int depth;
        bool advance;
    } cases[] = {{3, true, 8, false}, {3, true, 8, true}, {1, false, 16, true}, {3, false, 32, false}};
    for (const Case& c : cases) {
        g_calls.clear();
        Document doc = Lopsided(c.colorPlanes, c.alpha, c.depth);
        const Document before = doc;
        RunOptions options;
        options.offerAdvanceState = c.advance;
        const RunResult r = host_->Run(doc, options);
        ASSERT_EQ(r.result, noErr);
        // Without advanceState the host calls continue once per row.
        EXPECT_EQ(r.continueCalls, c.advance ? 1 : 3);
        const std::vector<int16_t> expected =
            c.advance ? std::vector<int16_t>{2, 3, 4, 5} : std::vector<int16_t>{2, 3, 4, 4, 4, 5};
        EXPECT_EQ(g_calls, expected);
        for (size_t i = 0; i < before.pixels.size() / before.BytesPerSample(); ++i)
            ASSERT_EQ(Sample(doc, i), Inverted(before, i)) << "depth " << c.depth << " sample " << i;
    }
}

// With the image kept apart or filtered where it lies, the same mix.
TEST_F(HostFilter, OutputStaysInsideTheSelection) {
    // The service lookup reads the config when the module is loaded, so the fixture's module,
    // loaded with the default, cannot make the promise; a new module is loaded after the setting.
    g_config.inputBeforeOutput = true;
    std::string error;
    std::unique_ptr<PluginModule> module = LoadFake(&error);
    ASSERT_TRUE(module) << error;
    FilterHost host(*module);
    for (bool inPlace : {false, true}) {
        Document doc = Lopsided(3, false, 8);
        doc.mask.resize(15);
        // The mask holds one byte per pixel (5 x 3 = 15) and cycles through 0, 255 and 100, so
        // each pixel is untouched, fully filtered or blended.
        for (size_t i = 0; i < 15; ++i) doc.mask[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 100);
        const Document before = doc;
        const uint8_t* image = doc.pixels.data();
        RunOptions options;
        options.inPlace = inPlace;
        ASSERT_EQ(host.Run(doc, options).result, noErr);
        // An unchanged buffer address shows that the output was written over the image itself.
        EXPECT_EQ(doc.pixels.data() == image, inPlace);
        for (size_t i = 0; i < doc.pixels.size(); ++i) {
            const double m = before.mask[i / 3] / 255.0;
            // The expected sample is a blend by mask weight; for pixel 2 (mask 100), red is 222
            // and inverts to 33, giving 222 + (33 - 222) * 100 / 255 = 147.88, which rounds to
            // 148.
            const double expected = Sample(before, i) + (Inverted(before, i) - Sample(before, i)) * m;
            ASSERT_EQ(doc.pixels[i], std::lround(expected)) << "in place " << inPlace << " sample " << i;
        }
        EXPECT_EQ(doc.mask, before.mask);
    }
}

// A module that promises to read no input after writing it has its output written over the
// image itself, unless the host was not asked to or a dialog needs the original; the pixels
// are the same either way.
TEST_F(HostFilter, FiltersInPlaceOnlyWhereNothingNeedsTheOriginal) {
    struct Case {
        // The last field is the expected outcome; a full mask of 255 still allows in-place
        // filtering, while a missing promise, no request or a dialog prevents it.
        bool promised, asked, dialog, mask, inPlace;
    } cases[] = {{true, true, false, false, true},
                 {false, true, false, false, false},
                 {true, false, false, false, false},
                 {true, true, true, false, false},
                 {true, true, false, true, true}};
    for (const Case& c : cases) {
        g_config.inputBeforeOutput = c.promised;
        std::string error;
        std::unique_ptr<PluginModule> module = LoadFake(&error);
        ASSERT_TRUE(module) << error;
        FilterHost host(*module);
        Document doc = Lopsided(3, true, 8);
        if (c.mask) doc.mask.assign(15, 255);
        const Document before = doc;
        const uint8_t* image = doc.pixels.data();
        RunOptions options;
        options.inPlace = c.asked;
        options.showDialog = c.dialog;
        ASSERT_EQ(host.Run(doc, options).result, noErr);
        EXPECT_EQ(doc.pixels.data() == image, c.inPlace)
            << "promised " << c.promised << " asked " << c.asked << " dialog " << c.dialog << " mask " << c.mask;
        for (size_t i = 0; i < before.pixels.size(); ++i) ASSERT_EQ(Sample(doc, i), Inverted(before, i)) << i;
    }
}

// The descriptor goes in at start and comes back at finish; the parameter block outlives a run.
TEST_F(HostFilter, DescriptorAndParametersAcrossRuns) {
    Document doc = Lopsided(3, false, 8);
    RunOptions first;
    // Only the first run gets a descriptor; the second shows that level survives in the parameter
    // block without one.
    first.descriptor = Descriptor{};
    first.descriptor->Put(kLevelKey, DescriptorValue::Integer(7));
    const RunResult r1 = host_->Run(doc, first);
    ASSERT_EQ(r1.result, noErr);
    ASSERT_TRUE(r1.descriptor);
    Descriptor expected;
    expected.Put(kLevelKey, DescriptorValue::Integer(7));
    expected.Put(kRunsKey, DescriptorValue::Integer(1));
    EXPECT_EQ(*r1.descriptor, expected);

    RunOptions second;
    second.showDialog = true;
    g_calls.clear();
    const RunResult r2 = host_->Run(doc, second);
    ASSERT_EQ(r2.result, noErr);
    // With showDialog, the parameters selector comes before prepare.
    EXPECT_EQ(g_calls.front(), filterSelectorParameters);
    // runs reaches 2 because the host handed back the same parameter block.
    expected.Put(kRunsKey, DescriptorValue::Integer(2));
    EXPECT_EQ(*r2.descriptor, expected);
    // Only the parameter block and the globals are left: the descriptors were disposed.
    EXPECT_EQ(host_->Handles().LiveCount(), 2u);
}

TEST_F(HostFilter, StopsAfterAFailedStartOrACancel) {
    Document doc = Lopsided(3, true, 8);
    const Document before = doc;
    g_config.failStart = true;
    // A failed start ends the run with the module's code, 1, without continue or finish, and the
    // document is left as it was.
    RunResult r = host_->Run(doc, {});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(g_calls, (std::vector<int16_t>{2, 3}));
    EXPECT_EQ(doc.pixels, before.pixels);

    g_config.failStart = false;
    g_calls.clear();
    RunOptions options;
    // The counter reaches 2 after the second row's progress report, so the abort comes mid-run;
    // the document must still be unchanged, so rows that were already inverted are not kept.
    options.abortRequested = [] { return g_progressCalls >= 2; };
    r = host_->Run(doc, options);
    EXPECT_EQ(r.result, userCanceledErr);
    EXPECT_EQ(g_calls, (std::vector<int16_t>{2, 3, 4})); // no finish
    EXPECT_EQ(doc.pixels, before.pixels);
    EXPECT_FALSE(r.descriptor);
}

TEST_F(HostFilter, ProgressAndPreviewReachTheHost) {
    Document doc = Lopsided(3, false, 8);
    g_config.drawPreview = true;
    std::vector<std::pair<int32_t, int32_t>> seen;
    RunOptions options;
    options.progress = [&](int32_t done, int32_t total) { seen.emplace_back(done, total); };
    ASSERT_EQ(host_->Run(doc, options).result, noErr);
    // One report per row, each with the total of 3 rows.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}, {3, 3}}));
    const PreviewSurface& preview = host_->Preview();
    EXPECT_EQ(preview.DrawCount(), 1);
    // The map's top-left lands at row 5, column 7.
    EXPECT_EQ(preview.Pixel(7, 5), 0x0A141EFFu);
    // The map's bottom-right pixel, 100, 110, 120, lands one row and one column further on.
    EXPECT_EQ(preview.Pixel(8, 6), 0x646E78FFu);
    // Column 6 is left of the map and keeps the surface's white.
    EXPECT_EQ(preview.Pixel(6, 5), 0xFFFFFFFFu);
}

// The dialog's preview lands on the window the filter names, clipped to it; a window that
// is gone is refused.
TEST_F(HostFilter, PreviewDrawsOnTheFiltersWindow) {
    ASSERT_TRUE(desk::SelectBackend("headless"));
    desk::headless::Reset();
    // The map's right column falls beyond the window.
    static const desk::DialogTemplate kWindow{"Preview", 8, 7, 0, {}};
    // The window is 8 wide, so of the map's columns 7 and 8 only column 7 is drawn.
    const desk::Win window = desk::CreateDialogWindow(kWindow, 0, nullptr, 0);
    ASSERT_NE(window, 0u) << desk::LastError();
    desk::PumpMessages();
    // Read before the run, so the check afterwards shows the draw left this pixel alone.
    const desk::Color beside = desk::GetSurface(window)->At(6, 5);
    g_config.drawPreview = g_config.previewOnHostWindow = true;
    int shown = 0;
    Document doc = Lopsided(3, false, 8);
    RunOptions options;
    options.platformWindow = desk::PlatformDataFromWin(window);
    options.previewShown = [&] { ++shown; };
    ASSERT_EQ(host_->Run(doc, options).result, noErr);
    const desk::Surface& s = *desk::GetSurface(window);
    EXPECT_EQ(s.At(7, 5), desk::Rgb(10, 20, 30));
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.At(7, 6), desk::Rgb(70, 80, 90));
    EXPECT_EQ(s.At(6, 5), beside);
    EXPECT_EQ(g_displayResults, std::vector<OSErr>{noErr});
    EXPECT_EQ(shown, 1);
    // The drawing went to the window, so the host's own preview surface was never drawn on.
    EXPECT_EQ(host_->Preview().DrawCount(), 0);

    // After the window is destroyed, the same platform data is refused as a bad parameter and
    // previewShown is not called again.
    desk::DestroyWindow(window);
    g_displayResults.clear();
    ASSERT_EQ(host_->Run(doc, options).result, noErr);
    EXPECT_EQ(g_displayResults, std::vector<OSErr>{filterBadParameters});
    EXPECT_EQ(shown, 1);
}

// The colour picker is the desktop layer's chooser, titled with the filter's prompt; its
// custom colours last from one call to the next.
TEST_F(HostFilter, ColourServiceAsksTheColourChooser) {
    ASSERT_TRUE(desk::SelectBackend("headless"));
    namespace hl = desk::headless;
    hl::Reset();
    g_config.coloursToChoose = 3;
    std::string title;
    // The steps answer the three choosers in order: the first records the title and accepts the
    // start colour, the second replaces red, and the third cancels.
    hl::AddStep([&] {
        title = desk::GetWindowText(hl::ActiveWindow());
        hl::KeyPress(desk::Key::Return);
    });
    hl::AddStep([] { // red box: 12 becomes 200
        hl::KeyPress(desk::Key::Backspace);
        hl::KeyPress(desk::Key::Backspace);
        hl::Type("200");
        hl::KeyPress(desk::Key::Return);
    });
    hl::AddStep([] { hl::KeyPress(desk::Key::Escape); });
    Document doc = Lopsided(3, false, 8);
    ASSERT_EQ(host_->Run(doc, RunOptions{}).result, noErr);
    EXPECT_EQ(title, "Water");
    using Chosen = std::pair<OSErr, std::array<int16_t, 3>>;
    // A cancelled choice reports userCanceledErr and leaves the starting components 12, 34, 56.
    EXPECT_EQ(g_chosen,
              (std::vector<Chosen>{{noErr, {12, 34, 56}}, {noErr, {200, 34, 56}}, {userCanceledErr, {12, 34, 56}}}));
}

TEST_F(HostFilter, AboutCallsOnlySelectorZero) {
    EXPECT_EQ(host_->About(), noErr);
    EXPECT_EQ(g_calls, std::vector<int16_t>{0});
}

TEST(HostModule, RefusesModulesThatDoNotFit) {
    struct Case {
        FakeConfig config;
        const char* reason;
    } cases[] = {
        {{false, false, ONDEX_PLUGIN_ABI_VERSION + 1}, "does not match this host's"},
        {{false, false, ONDEX_PLUGIN_ABI_VERSION, 8}, "8-byte filter record does not match"},
        {{false, false, ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord)), "8BXM"}, "not a filter"},
        {{false, false, ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord)), "8BFM", "Other"},
         "entry point FakeEntry"},
    };
    for (const Case& c : cases) {
        g_config = c.config;
        std::string error;
        EXPECT_FALSE(LoadFake(&error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    g_config = FakeConfig{};

    std::string error;
    // A path that cannot be loaded is named in the error.
    EXPECT_FALSE(PluginModule::Open("/nonexistent/x.8bf", &error));
    EXPECT_NE(error.find("/nonexistent/x.8bf: cannot load"), std::string::npos) << error;
}

TEST(HostModule, ServicesAreCheckedBeforeUse) {
    const ServicesAbi ours = FakeConfig{}.servicesAbi;
    // Each variant differs from the host's values in one field: version, settings size or export
    // size.
    ServicesAbi otherVersion = ours, otherSettings = ours, otherExport = ours;
    ++otherVersion.version;
    otherSettings.settingsSize -= 4;
    otherExport.psdExportSize += 8;
    struct Case {
        bool offered;
        ServicesAbi abi;
        const char* missing;
        std::string reason; // "" when the services are usable
    } cases[] = {
        {false, ours, "", "fake: the module offers no settings files or exports (no OndexServicesAbi)"},
        {true, otherVersion, "", "fake: module services of version " + std::to_string(ours.version + 1) + "; settings"},
        {true, otherSettings, "", "do not match this host's (version " + std::to_string(ours.version) + "; settings"},
        {true, otherExport, "", "); refused"},
        {true, ours, ONDEX_WRITE_GALLERY_SYMBOL, "fake: the module's services lack OndexWriteGallery"},
        {true, ours, "", ""},
    };
    for (const Case& c : cases) {
        g_config = FakeConfig{};
        g_config.offersServices = c.offered;
        g_config.servicesAbi = c.abi;
        g_config.missingService = c.missing;
        std::string error;
        std::unique_ptr<PluginModule> module = LoadFake(&error);
        ASSERT_TRUE(module) << error;
        const ModuleServices* services = module->Services(&error);
        if (c.reason.empty()) {
            ASSERT_NE(services, nullptr) << error;
            EXPECT_NE(services->glueModeName, nullptr);
            // The second call must return the same pointer, so the services are resolved once and
            // kept.
            EXPECT_EQ(module->Services(&error), services) << "resolved once";
        } else {
            EXPECT_EQ(services, nullptr) << c.reason;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    g_config = FakeConfig{};
}

TEST(HostModule, SearchPathOrderAndFiles) {
    // Empty entries, including leading and trailing ones, must be skipped; the variable is removed
    // right after the call so it cannot affect other tests.
    setenv("ONDEX_PLUGIN_PATH", ":/first::/second:", 1);
    const std::vector<std::string> dirs = PluginSearchDirs({"/given"});
    unsetenv("ONDEX_PLUGIN_PATH");
    // Given folders first, then the variable's, never an empty entry (the current folder).
    ASSERT_GE(dirs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.begin() + 3),
              (std::vector<std::string>{"/given", "/first", "/second"}));
    for (const std::string& d : dirs) EXPECT_FALSE(d.empty());

    const std::string dir = cli_test::MakeScratchDir("modules");
    ASSERT_FALSE(dir.empty());
    // Besides two modules, this adds a file with another extension, a hidden module and, below, a
    // folder with a module's name and a link to a.8bf.
    for (const char* name : {"b.8bf", "a.8bf", "notes.txt", ".hidden.8bf"}) std::ofstream(dir + "/" + name) << "x";
    mkdir((dir + "/folder.8bf").c_str(), 0700);
    ASSERT_EQ(symlink((dir + "/a.8bf").c_str(), (dir + "/c.8bf").c_str()), 0);
    // The same folder twice, and a link to a file already found: each module once.
    EXPECT_EQ(FindPluginFiles({dir, dir + "/"}), (std::vector<std::string>{dir + "/a.8bf", dir + "/b.8bf"}));
    cli_test::RemoveScratchDir(dir);
}
