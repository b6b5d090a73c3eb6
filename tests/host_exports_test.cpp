// The module's exports, loaded as a host loads them: the entry point, the ABI checks, and
// the settings services against the filter's own settings code linked into this test.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/plugin_api.h"
#include "platform/status_codes.h"
#include "settings/thumbnail_block.h"
#include "settings_fixture.h"

namespace {

// Loaded once and kept: a module that ran may leave handlers behind in the process.
void* Library() {
    // The static local makes the dlopen happen once. A failed load leaves nullptr, and that is not
    // retried. RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the module's
    // symbols from resolving references in libraries loaded later.
    static void* lib = dlopen(ONDEX_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    return lib;
}

template <typename Proc>
Proc Find(const char* name) {
    // If the library failed to load, every lookup yields nullptr, so tests fail on their
    // assertions instead of crashing in dlsym.
    return reinterpret_cast<Proc>(Library() ? dlsym(Library(), name) : nullptr);
}

// The size field must match sizeof(OndexSettings) for the module's services to accept the struct.
// RefusalsAndFileStatuses overwrites it to provoke a refusal.
std::unique_ptr<OndexSettings> NewSettings() {
    auto s = std::make_unique<OndexSettings>();
    s->size = static_cast<int32_t>(sizeof(OndexSettings));
    return s;
}

// Compares every field that crosses the interface with the filter's own stored form.
void ExpectSame(const OndexSettings& got, const StoredSettings& want) {
    const WaterParams& w = want.water;
    // Each row pairs the module's value with the filter's, so a failure reports which of the 13
    // water values differs by its index.
    const int32_t ints[][2] = {{got.rippleHeight, w.rippleHeight},
                               {got.horizon, w.horizon},
                               {got.perspective, w.perspective},
                               {got.rippleUndulation, w.rippleUndulation},
                               {got.rippleSize, w.rippleSize},
                               {got.offset, w.offset},
                               {got.waviness, w.waviness},
                               {got.blur, w.blur},
                               {got.complexity, w.complexity},
                               {got.altitude, w.altitude},
                               {got.glue, w.glue},
                               {got.brilliance, w.brilliance},
                               {got.randomSeed, w.randomSeed}};
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(ints[i][0], ints[i][1]) << "water value " << i;
    // The glue mode is also carried as a code, which must equal GlueModeToCode of the filter's
    // mode.
    EXPECT_EQ(got.glueCode, GlueModeToCode(w.glue));
    EXPECT_EQ(got.xCenter, w.xCenter);
    EXPECT_EQ(got.yCenter, w.yCenter);
    for (int i = 0; i < kPaletteSize; ++i) {
        // Palette entries cross as three-element arrays, with index 0, 1 and 2 holding r, g and b.
        EXPECT_EQ(got.palette[i][0], want.palette[i].r) << "colour " << i + 1;
        EXPECT_EQ(got.palette[i][1], want.palette[i].g) << "colour " << i + 1;
        EXPECT_EQ(got.palette[i][2], want.palette[i].b) << "colour " << i + 1;
    }
    for (int i = 0; i < kSettingCount; ++i) EXPECT_EQ(got.setting[i], want.setting[i]) << "setting " << i + 1;
    // lightDir and furtherFloats have three elements each, so one loop checks both.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.lightDir[i], want.lightDir[i]) << i;
        EXPECT_EQ(got.furtherFloats[i], want.furtherFloats[i]) << i;
    }
}

// What the filter's own reader makes of a file.
StoredSettings ReadWithFilter(const std::string& path) {
    // A fresh set of globals is loaded with factory defaults before the read, so the result is
    // what the filter would hold after reading the file.
    fixture::Globals reader;
    ApplyFactoryDefaults(reader.params.get());
    // A failed read is reported against the path, but the settings are still returned so that the
    // caller's comparisons run.
    EXPECT_EQ(ReadSettings(&reader.g, path.c_str(), kReadSettingsAll, nullptr), 0) << path;
    return reader.s();
}

} // namespace

TEST(Module, ExportsEntryAbiAndEveryService) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    // ENTRYPOINT is looked up by its plain name, while the other exports use names from the shared
    // header.
    EXPECT_NE(Find<PluginEntryProc>("ENTRYPOINT"), nullptr);
    auto abi = Find<PluginAbiProc>(ONDEX_ABI_SYMBOL);
    ASSERT_NE(abi, nullptr);
    // The module reports the FilterRecord size it was built with, which must equal this test's, or
    // the two sides disagree on the record layout.
    EXPECT_EQ(abi().filterRecordSize, static_cast<int32_t>(sizeof(FilterRecord)));

    auto services = Find<ServicesAbiProc>(ONDEX_SERVICES_ABI_SYMBOL);
    ASSERT_NE(services, nullptr);
    const ServicesAbi s = services();
    EXPECT_EQ(s.size, static_cast<int32_t>(sizeof(ServicesAbi)));
    EXPECT_EQ(s.version, ONDEX_SERVICES_VERSION);
    EXPECT_EQ(s.settingsSize, static_cast<int32_t>(sizeof(OndexSettings)));
    EXPECT_EQ(s.pixelsSize, static_cast<int32_t>(sizeof(OndexPixels)));
    EXPECT_EQ(s.psdExportSize, static_cast<int32_t>(sizeof(OndexPsdExport)));
    // This checks only that each settings service is exported. What the services do is tested
    // below.
    for (const char* name : {ONDEX_READ_SETTINGS_SYMBOL, ONDEX_WRITE_SETTINGS_SYMBOL,
                             ONDEX_SETTINGS_TO_DESCRIPTOR_SYMBOL, ONDEX_TAKE_RUN_SETTINGS_SYMBOL,
                             ONDEX_EXPORT_PSD_START_SYMBOL, ONDEX_WRITE_GALLERY_SYMBOL, ONDEX_GLUE_MODE_NAME_SYMBOL})
        EXPECT_NE(Find<void*>(name), nullptr) << name;
}

// Every field crosses the interface as itself: a file the filter wrote reads as the filter
// reads it, and the module writes it back so that the filter reads the same again.
TEST(ModuleServices, SettingsFilesAgreeWithTheFiltersOwnCode) {
    auto read = Find<OndexReadSettingsProc>(ONDEX_READ_SETTINGS_SYMBOL);
    auto write = Find<OndexWriteSettingsProc>(ONDEX_WRITE_SETTINGS_SYMBOL);
    ASSERT_TRUE(read && write);
    const std::string dir = fixture::TestFolder("module-settings");
    const std::string original = dir + "/filter.z8e", again = dir + "/module.z8e";
    fixture::Globals filter;
    // Distinct values in every field make a swapped or dropped field show up in ExpectSame.
    fixture::FillDistinct(&filter.s());
    // The thumbnail is given the colour 200, 30, 90, which is checked after it crosses the
    // interface.
    filter.FillThumbnail(200, 30, 90);
    ASSERT_EQ(SaveSettingsFile(&filter.g, original.c_str()), 0);
    // What the filter itself reads back from its own file is the reference that the module must
    // match.
    const StoredSettings expected = ReadWithFilter(original);

    auto s = NewSettings();
    // The read gets the fixture's record as its host, which lets it pass the module's record
    // checks.
    ASSERT_EQ(read(s.get(), original.c_str(), &filter.record), noErr);
    ExpectSame(*s, expected);
    EXPECT_EQ(s->fileVersion, kSettingsVersion);
    ASSERT_TRUE(s->thumbnailStored);
    EXPECT_EQ(s->thumbnailWidth, kThumbnailSide);
    EXPECT_EQ(s->thumbnailHeight, kThumbnailSide);
    // Row 44 and column 44 of the square thumbnail, at three bytes per pixel, give the offset of
    // that pixel's red byte.
    const uint8_t* middle = s->thumbnail + (44 * kThumbnailSide + 44) * 3;
    // Each channel may differ by up to 4 from the fill colour.
    EXPECT_NEAR(middle[0], 200, 4);
    EXPECT_NEAR(middle[1], 30, 4);
    EXPECT_NEAR(middle[2], 90, 4);

    // The module writes the settings it read to a second file, which the filter's reader then
    // opens.
    ASSERT_EQ(write(s.get(), again.c_str(), &filter.record), noErr);
    fixture::Globals reader;
    bool present = false;
    ASSERT_EQ(ReadSettings(&reader.g, again.c_str(), kReadSettingsAll, &present), 0);
    ExpectSame(*s, reader.s());
    // The flag passed as the fourth argument of ReadSettings must come back true for the file the
    // module wrote.
    EXPECT_TRUE(present);
    EXPECT_NEAR(reader.thumbnail[(44 * kThumbnailSide + 44) * 3], 200, 4);
}

TEST(ModuleServices, FactorySettingsWithoutAFile) {
    auto read = Find<OndexReadSettingsProc>(ONDEX_READ_SETTINGS_SYMBOL);
    ASSERT_TRUE(read);
    // A fresh fixture host supplies the record. No file is involved, because the path is nullptr.
    fixture::Globals host;
    auto s = NewSettings();
    // Setting the flag beforehand proves the read clears it rather than leaving the caller's
    // value.
    s->thumbnailStored = 1;
    // A null path makes the read produce factory settings.
    ASSERT_EQ(read(s.get(), nullptr, &host.record), noErr);
    StoredSettings factory{};
    ApplyFactoryDefaults(&factory);
    ExpectSame(*s, factory);
    EXPECT_EQ(s->fileVersion, 0);
    EXPECT_FALSE(s->thumbnailStored);
    EXPECT_EQ(s->thumbnailWidth, 0);
    // The placeholder: row r is grey 255 - r.
    EXPECT_EQ(s->thumbnail[(87 * kThumbnailSide + 5) * 3 + 1], 255 - 87);
}

// Structs of another size and unusable hosts are refused before anything is read or written;
// unreadable files come back as the filter's own statuses.
TEST(ModuleServices, RefusalsAndFileStatuses) {
    auto read = Find<OndexReadSettingsProc>(ONDEX_READ_SETTINGS_SYMBOL);
    auto write = Find<OndexWriteSettingsProc>(ONDEX_WRITE_SETTINGS_SYMBOL);
    auto toDescriptor = Find<OndexSettingsToDescriptorProc>(ONDEX_SETTINGS_TO_DESCRIPTOR_SYMBOL);
    auto takeRun = Find<OndexTakeRunSettingsProc>(ONDEX_TAKE_RUN_SETTINGS_SYMBOL);
    auto exportStart = Find<OndexExportPsdStartProc>(ONDEX_EXPORT_PSD_START_SYMBOL);
    auto gallery = Find<OndexWriteGalleryProc>(ONDEX_WRITE_GALLERY_SYMBOL);
    ASSERT_TRUE(read && write && toDescriptor && takeRun && exportStart && gallery);

    const std::string dir = fixture::TestFolder("module-refusals");
    const std::string good = dir + "/good.z8e";
    // This writes a preset file that reads without error. The size and record cases use it so that
    // only the size can cause their refusal.
    ASSERT_EQ(fixture::SavePreset(good, nullptr), 0);
    // The short file holds 6 bytes, which is fewer than a whole settings file, so the read fails
    // partway through.
    std::ofstream(dir + "/short.z8e", std::ios::binary).write("\0\0\0\x28\0\0", 6);
    // Opening the stream creates the file, and flush writes nothing, so the file has zero bytes.
    std::ofstream(dir + "/empty.z8e", std::ios::binary).flush();

    struct Case {
        const char* what;
        int32_t settingsSize;
        int32_t recordSize;
        std::string path;
        OSErr expected;
    } cases[] = {
        {"settings of another size", static_cast<int32_t>(sizeof(OndexSettings)) - 4,
         static_cast<int32_t>(sizeof(FilterRecord)), good, filterBadParameters},
        {"record of another size", static_cast<int32_t>(sizeof(OndexSettings)), 8, good, filterBadParameters},
        {"missing file", static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(FilterRecord)),
         dir + "/missing.z8e", kFileOpenError},
        {"short file", static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(FilterRecord)),
         dir + "/short.z8e", kFileReadError},
        {"no version word", static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(FilterRecord)),
         dir + "/empty.z8e", kFileReadError},
    };
    for (const Case& c : cases) {
        fixture::Globals host;
        // The record size is set per case, and one case uses 8 to make the record look like
        // another layout.
        host.record.recordSize = c.recordSize;
        auto s = NewSettings();
        // One case uses 4 bytes less to make the settings look like another layout.
        s->size = c.settingsSize;
        EXPECT_EQ(read(s.get(), c.path.c_str(), &host.record), c.expected) << c.what;
        // Only the size refusals are also tried on write. The file-status cases are about reading
        // alone.
        if (c.expected != filterBadParameters) continue;
        const std::string target = dir + "/written.z8e";
        // A write refused for its sizes must return before creating the target file.
        EXPECT_EQ(write(s.get(), target.c_str(), &host.record), filterBadParameters) << c.what;
        EXPECT_FALSE(std::ifstream(target).good()) << c.what;
    }

    // A host without descriptor procedures cannot carry the scripting values either way.
    fixture::Globals host;
    auto s = NewSettings();
    // The read itself needs no descriptor procedures, so it succeeds here.
    ASSERT_EQ(read(s.get(), good.c_str(), &host.record), noErr);
    EXPECT_EQ(toDescriptor(s.get(), &host.record), filterBadParameters);
    EXPECT_EQ(takeRun(s.get(), &host.record, nullptr), filterBadParameters);
    // A null folder with null files is refused.
    EXPECT_EQ(gallery(nullptr, (dir + "/page.html").c_str(), nullptr, &host.record), filterBadParameters);
    // A files table that declares 8 bytes more than its own size is refused before its callback is
    // used, and no page is written.
    const OndexGalleryFiles files{static_cast<int32_t>(sizeof(OndexGalleryFiles)) + 8, nullptr,
                                  [](void*, const char*) -> const char* { return nullptr; }};
    EXPECT_EQ(gallery(dir.c_str(), (dir + "/page.html").c_str(), &files, &host.record), filterBadParameters);
    EXPECT_FALSE(std::ifstream(dir + "/page.html").good());

    OndexPsdExport request{};
    // An export request whose size is off by 8 must be refused.
    request.size = static_cast<int32_t>(sizeof(OndexPsdExport)) + 8;
    intptr_t globals = 0;
    int16_t result = noErr;
    // The export reports through result and globals rather than a return value. Both are set
    // beforehand so that a change can be seen.
    exportStart(&request, &host.record, &globals, &result);
    EXPECT_EQ(result, filterBadParameters);
    EXPECT_EQ(globals, 0) << "nothing started";
}
