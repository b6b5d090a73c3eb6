// The services a host reaches through the module's exports. Settings calls work on a
// parameter block and thumbnail buffer of their own, never on those of a filtering run.
#include "host/entry/module_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/gallery_run.h"
#include "export/psd_document.h"
#include "export/psd_export.h"
#include "host/band_driver.h"
#include "host/entry/entry.h"
#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "imagestore/image_pyramid.h"
#include "platform/file_io.h"
#include "render/glue.h"
#include "settings/settings_file.h"
#include "settings/thumbnail_block.h"

// The interface spells out what the filter's code defines; they must not drift apart.
static_assert(ONDEX_PSD_MIN_SIDE == kPsdMinSide && ONDEX_PSD_MAX_SIDE == kPsdMaxSide);
// The copies below rely on these sizes: kPaletteSize bounds the palette loops, and the memcpy
// calls size by the public struct's fields.
static_assert(ONDEX_THUMBNAIL_SIDE == kThumbnailSide && sizeof(OndexSettings::thumbnail) == kThumbnailBytes);
static_assert(sizeof(OndexSettings::palette) / sizeof(OndexSettings::palette[0]) == kPaletteSize);
static_assert(sizeof(OndexSettings::setting) / sizeof(OndexSettings::setting[0]) == kSettingCount);

namespace {

// The caller's size field must equal this build's struct size, so a struct of another layout is
// refused.
template <typename T>
bool Fits(const T* s) {
    return s && s->size == static_cast<int32_t>(sizeof(T));
}

bool HostFits(const FilterRecord* host) {
    return host && host->recordSize == static_cast<int32_t>(sizeof(FilterRecord));
}

// A parameter block at the factory settings and a thumbnail buffer, for one call.
struct SettingsCall {
    // Zero-initialised first, then set to the factory defaults by the constructor.
    ParamBlock params{};
    // kThumbnailBytes matches OndexSettings::thumbnail, as checked above, so whole-buffer copies
    // in both directions fit.
    std::vector<uint8_t> thumbnail = std::vector<uint8_t>(kThumbnailBytes);
    int16_t result = noErr;
    // g keeps pointers to this object's own members, so a SettingsCall is used in place and never
    // copied.
    FilterGlobals g{};

    explicit SettingsCall(FilterRecord* host) {
        ApplyFactoryDefaults(&params);
        g.result = &result;
        g.record = host;
        g.params = &params;
        g.thumbnailPixels = thumbnail.data();
    }
};

// Each field is copied by name, and palette triples become structs. Any field not listed keeps the
// factory value set by SettingsCall.
void ToStored(const OndexSettings& in, StoredSettings* s) {
    WaterParams& w = s->water;
    w.rippleHeight = in.rippleHeight;
    w.horizon = in.horizon;
    w.perspective = in.perspective;
    w.rippleUndulation = in.rippleUndulation;
    w.rippleSize = in.rippleSize;
    w.offset = in.offset;
    w.waviness = in.waviness;
    w.blur = in.blur;
    w.complexity = in.complexity;
    w.altitude = in.altitude;
    w.glue = in.glue;
    w.brilliance = in.brilliance;
    w.randomSeed = in.randomSeed;
    w.xCenter = in.xCenter;
    w.yCenter = in.yCenter;
    for (int i = 0; i < kPaletteSize; ++i) s->palette[i] = {in.palette[i][0], in.palette[i][1], in.palette[i][2]};
    std::memcpy(s->setting, in.setting, sizeof s->setting);
    std::memcpy(s->lightDir, in.lightDir, sizeof s->lightDir);
    std::memcpy(s->furtherFloats, in.furtherFloats, sizeof s->furtherFloats);
}

void FromStored(const StoredSettings& s, OndexSettings* out) {
    const WaterParams& w = s.water;
    out->rippleHeight = w.rippleHeight;
    out->horizon = w.horizon;
    out->perspective = w.perspective;
    out->rippleUndulation = w.rippleUndulation;
    out->rippleSize = w.rippleSize;
    out->offset = w.offset;
    out->waviness = w.waviness;
    out->blur = w.blur;
    out->complexity = w.complexity;
    out->altitude = w.altitude;
    out->glue = w.glue;
    // glueCode is derived from the glue mode and never stored.
    out->glueCode = GlueModeToCode(w.glue);
    out->brilliance = w.brilliance;
    out->randomSeed = w.randomSeed;
    out->xCenter = w.xCenter;
    out->yCenter = w.yCenter;
    for (int i = 0; i < kPaletteSize; ++i) {
        out->palette[i][0] = s.palette[i].r;
        out->palette[i][1] = s.palette[i].g;
        out->palette[i][2] = s.palette[i].b;
    }
    std::memcpy(out->setting, s.setting, sizeof out->setting);
    std::memcpy(out->lightDir, s.lightDir, sizeof out->lightDir);
    std::memcpy(out->furtherFloats, s.furtherFloats, sizeof out->furtherFloats);
}

// The sides are taken as given; only MakeThumbnail sets them to kThumbnailSide.
void PutThumbnail(const OndexSettings& in, SettingsCall* call) {
    std::memcpy(call->thumbnail.data(), in.thumbnail, sizeof in.thumbnail);
    call->g.thumbnailWidth = in.thumbnailWidth;
    call->g.thumbnailHeight = in.thumbnailHeight;
}

void TakeThumbnail(const SettingsCall& call, OndexSettings* out) {
    std::memcpy(out->thumbnail, call.thumbnail.data(), sizeof out->thumbnail);
    out->thumbnailWidth = call.g.thumbnailWidth;
    out->thumbnailHeight = call.g.thumbnailHeight;
}

// The pyramid kind that holds the samples as they are.
PixelKind KindOf(const OndexPixels& p) {
    const bool grey = p.colorPlanes < 3;
    if (p.depth == 8) return grey ? Gray8 : Rgba8;
    if (p.depth == 16) return grey ? Gray16 : Rgba16;
    return grey ? GrayFloat : RgbaFloat;
}

// False when no picture could be made; the buffer then keeps what it held.
bool MakeThumbnail(SettingsCall* call, const OndexPixels& result) {
    // A zero-sized image or null data makes no picture and leaves the buffer and sides unchanged.
    if (result.width < 1 || result.height < 1 || !result.data) return false;
    ImagePyramid picture;
    PyramidInit(&picture, call->g.record->bufferProcs);
    // The thumbnail maker reads level 0 only and converts the samples to bytes itself.
    const bool made = PyramidCreate(&picture, result.width, result.height, KindOf(result)) &&
                      PyramidWriteInterleaved(&picture, 0, 0, result.width, result.height, result.data, result.rowBytes,
                                              result.planes, -1);
    if (made) {
        // The thumbnail maker reads g's record and writes into the call's thumbnail buffer.
        MakeThumbnailFromPyramid(&call->g, &picture);
        call->g.thumbnailWidth = kThumbnailSide;
        call->g.thumbnailHeight = kThumbnailSide;
    }
    // The temporary pyramid is released whether or not the write succeeded.
    PyramidRelease(&picture);
    return made;
}

// The export under way: the band driver's pyramid progress carries no context.
OndexPsdExport* g_export = nullptr;

// The callback carries no context of its own, so it reaches the request through g_export, which is
// set only while ExportInPass runs.
void ReportExportBands(FilterGlobals*, uint32_t done, uint32_t total) {
    if (g_export && g_export->progress) g_export->progress(g_export->context, done, total);
}

void CloseExportBands(FilterGlobals*) {
    if (g_export && g_export->progressClosed) g_export->progressClosed(g_export->context);
}

void ExportInPass(OndexPsdExport* request, FilterGlobals* g) {
    StorePsdExportSize(g->params, request->sizeMode, request->width, request->height);
    // g_export is set before the callbacks are installed and cleared after they are removed, so no
    // report sees a stale request.
    g_export = request;
    SetPyramidProgressDisplay(ReportExportBands, CloseExportBands);
    int why = 0;
    // why receives the OS error behind a failure and is copied to osError.
    request->status = ExportPsd(g, request->path, &request->cancelled, &why);
    request->osError = why;
    SetPyramidProgressDisplay(nullptr, nullptr);
    g_export = nullptr;
    // exported is set even when status reports a failure.
    request->exported = 1;
}

} // namespace

// The host compares these sizes and the version with its own before calling any service.
ServicesAbi ModuleServicesAbi() {
    return ServicesAbi{static_cast<int32_t>(sizeof(ServicesAbi)), ONDEX_SERVICES_VERSION,
                       static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(OndexPixels)),
                       static_cast<int32_t>(sizeof(OndexPsdExport))};
}

OSErr ReadSettingsService(OndexSettings* settings, const char* path, FilterRecord* host) {
    if (!Fits(settings) || !HostFits(host)) return filterBadParameters;
    SettingsCall call(host);
    // The placeholder is filled first, so a null path or a file without a thumbnail yields the
    // placeholder.
    FillThumbnailPlaceholder(&call.g);
    bool present = false;
    int32_t version = 0;
    // A null path returns the factory settings with version 0.
    if (path) {
        FILE* file = std::fopen(path, "rb");
        if (!file) return kFileOpenError;
        ByteSource source = FileSource(file);
        uint32_t word = 0;
        ReadWordBE(&source, &word); // a file without one is refused below
        version = static_cast<int32_t>(word);
        // The full reader has to start again from the first byte.
        std::rewind(file);
        const int16_t status = ReadSettingsFrom(&call.g, &source, kReadSettingsAll, &present);
        std::fclose(file);
        // On failure the caller's settings are left untouched.
        if (status != 0) return status;
    }
    FromStored(call.params.s, settings);
    settings->fileVersion = version;
    settings->thumbnailStored = present ? 1 : 0;
    TakeThumbnail(call, settings);
    return noErr;
}

OSErr WriteSettingsService(const OndexSettings* settings, const char* path, FilterRecord* host) {
    if (!Fits(settings) || !HostFits(host)) return filterBadParameters;
    SettingsCall call(host);
    ToStored(*settings, &call.params.s);
    PutThumbnail(*settings, &call);
    int why = 0;
    const OSErr status = SaveSettingsFile(&call.g, path, 0, &why);
    // errno is set only on failure.
    if (status != noErr) errno = why;
    return status;
}

OSErr SettingsToDescriptorService(const OndexSettings* settings, FilterRecord* host) {
    // Descriptor writing needs the host's descriptor procs.
    if (!Fits(settings) || !HostFits(host) || !DescriptorProcsUsable(host)) return filterBadParameters;
    SettingsCall call(host);
    ToStored(*settings, &call.params.s);
    WriteScriptingParameters(&call.g);
    // WriteScriptingParameters reports through g.result, which points at call.result.
    return call.result;
}

// result is optional; when given, it must carry this build's size.
OSErr TakeRunSettingsService(OndexSettings* settings, FilterRecord* host, const OndexPixels* result) {
    if (!Fits(settings) || !HostFits(host) || !ReadingDescriptorUsable(host) || (result && !Fits(result)))
        return filterBadParameters;
    // The descriptor reader starts from the factory settings, so it reads into a block of
    // its own and only the scripting values move over.
    SettingsCall reader(host);
    // A failure here returns before the caller's settings are touched.
    ReadScriptingParameters(&reader.g);
    if (reader.result != noErr) return reader.result;

    SettingsCall call(host);
    ToStored(*settings, &call.params.s);
    // Only the water parameters and the first palette entry come from the descriptor. Everything
    // else stays as the caller sent it.
    call.params.s.water = reader.params.s.water;
    call.params.s.palette[0] = reader.params.s.palette[0];
    PutThumbnail(*settings, &call);
    // Without a picture, the caller's own thumbnail and thumbnailStored flag pass through
    // unchanged.
    if (result && MakeThumbnail(&call, *result)) settings->thumbnailStored = 1;
    // The round trip also recomputes glueCode from the merged glue mode.
    FromStored(call.params.s, settings);
    TakeThumbnail(call, settings);
    return noErr;
}

void ExportPsdStartService(OndexPsdExport* request, void* record, intptr_t* globalsSlot, int16_t* result) {
    if (!result) return;
    if (!Fits(request) || !record || !globalsSlot) {
        *result = filterBadParameters;
        return;
    }
    // These are reset before the start, so a failed start leaves exported at 0.
    request->status = noErr;
    request->exported = 0;
    request->cancelled = 0;
    // This runs a full start selector, dialog and BeginRendering included. It releases its locks
    // on return, so they are taken again below.
    PluginMain(filterSelectorStart, record, globalsSlot, result);
    // After a failed start, PluginMain's dispatch has already ended the pass.
    if (*result != noErr || !*globalsSlot) return;

    auto* r = static_cast<FilterRecord*>(record);
    const Handle globalsHandle = reinterpret_cast<Handle>(*globalsSlot);
    auto* g = static_cast<FilterGlobals*>(LockBlock(r, globalsHandle));
    if (!g) {
        *result = memFullErr;
        return;
    }
    // A missing parameter block is reported as memFullErr below.
    auto* p = r->parameters ? static_cast<ParamBlock*>(LockBlock(r, r->parameters)) : nullptr;
    g->result = result;
    g->record = r;
    g->params = p;
    if (!p) {
        *result = memFullErr;
    } else if (g->render) { // a start that declined to render (nothing to do) has no pass to export from
        ExportInPass(request, g);
    }
    // The pass ends here: no request is left, so the host calls no continue.
    if (g->buffersAllocated) EndOfPass(g);
    // The rectangles are emptied even when EndOfPass did not run, so the host calls no continue.
    r->inRect = r->outRect = r->maskRect = PlugRect{};
    // Locks are released in the reverse order of taking, and the params pointer is cleared before
    // the globals are unlocked.
    if (p) UnlockBlock(r, r->parameters);
    g->params = nullptr;
    UnlockBlock(r, globalsHandle);
}

OSErr WriteGalleryService(const char* presetsFolder, const char* page, const OndexGalleryFiles* files,
                          FilterRecord* host) {
    if (!presetsFolder || !page || !HostFits(host)) return filterBadParameters;
    // files is optional, but when given it must carry this build's size and a fileFor callback.
    if (files && (files->size != static_cast<int32_t>(sizeof(OndexGalleryFiles)) || !files->fileFor))
        return filterBadParameters;
    ParamBlock params{};
    ApplyFactoryDefaults(&params);
    std::vector<uint8_t> thumbnail(kThumbnailBytes);
    FilterGlobals g{};
    g.record = host;
    g.params = &params;
    // g.result is left null here, so it is up to WriteGallery to report through its return value
    // and why rather than through *g.result.
    g.thumbnailPixels = thumbnail.data(); // sides 0: the placeholder until a preset brings one
    int why = 0;
    const OSErr status = WriteGallery(&g, presetsFolder, page, &why, files);
    // errno is set only on failure.
    if (status != noErr) errno = why;
    return status;
}

const char* GlueModeNameService(int32_t mode) { return GlueName(mode); }
