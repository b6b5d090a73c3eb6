// `ondex export-psd` and `ondex gallery`: the filter's own exports, run in this process on the
// linked filter. The PSD export happens inside a real filtering pass (FilterHost runs prepare
// and start, which load the source image; a pass hook exports and ends the pass, so nothing
// is rendered into the host's image). Output files are written under a temporary name beside
// the target and renamed only when complete: the writers' own files do that, and the PSD
// document has one more around it, since a cancelled export still completes its document.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "app/atomic_file.h"
#include "app/commands.h"
#include "app/filter_host.h"
#include "app/host_memory.h"
#include "app/image_io.h"
#include "app/linked_filter.h"
#include "app/parameter_binding.h"
#include "app/settings_cli.h"
#include "app/terminal_progress.h"
#include "export/gallery_run.h"
#include "export/psd_document.h"
#include "export/psd_export.h"
#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "platform/desktop/common_dialogs.h"

namespace ondex {

namespace {

constexpr int32_t kSizeModeInput = 1;
constexpr int32_t kSizeModeCustom = 3;

// Sides beyond the dialog's limits are clamped as it clamps them; only digits are sides.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height, std::string* error) {
    static const std::regex kSize(R"(\s*(\d+)\s*[xX]\s*(\d+)\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, kSize)) {
        *error = "--size: \"" + text + "\" is not W x H";
        return false;
    }
    auto side = [](const std::string& digits) {
        // More digits than an int holds are above the limit anyway.
        const long long v = digits.size() > 9 ? kPsdMaxSide : std::atoll(digits.c_str());
        return static_cast<int32_t>(v < kPsdMinSide ? kPsdMinSide : v > kPsdMaxSide ? kPsdMaxSide : v);
    };
    *width = side(m[1]);
    *height = side(m[2]);
    return true;
}

// The band driver's export progress has no context either: the bar of the export under way.
TerminalProgress* g_exportBar = nullptr;
void ReportExportProgress(FilterGlobals*, uint32_t done, uint32_t total) {
    if (g_exportBar) g_exportBar->Update(static_cast<int32_t>(done), static_cast<int32_t>(total));
}
void CloseExportProgress(FilterGlobals*) {
    if (g_exportBar) g_exportBar->Finish();
}

std::string ExportFailure(int16_t status, const std::string& output, int32_t w, int32_t h, int bits) {
    switch (status) {
        case kExportNoImage:
            return output + ": no image of " + std::to_string(w) + " x " + std::to_string(h) + " at " +
                   std::to_string(bits) + " bits per channel can be made here (-99); nothing written";
        case 99: return output + ": the file cannot be created (99)";
        default: return output + ": writing the document failed (" + std::to_string(status) + ")";
    }
}

}  // namespace

int CommandExportPsd(const ExportPsdOptions& o) {
    InterruptGuard interrupts;
    std::string error;
    std::unique_ptr<PluginModule> module = OpenLinkedFilter(&error);
    if (!module) return Fail(error);

    int32_t width = 0, height = 0;
    if (!o.size.empty() && !ParseSize(o.size, &width, &height, &error)) return Fail(error);

    RunOptions run;
    SettingsScratch scratch;
    if (!StartingDescriptor(*module, o.settingsFile, o.settings, &scratch, &run.descriptor, &error))
        return Fail(error);

    Document doc;
    if (!ReadDocument(o.input, &doc, &error)) return Fail(error);
    if (o.depth != 0) ConvertDepth(doc, o.depth);
    const int32_t mode = o.size.empty() ? kSizeModeInput : kSizeModeCustom;
    if (o.size.empty()) {
        width = doc.width;
        height = doc.height;
    }

    AtomicFile out;
    if (!out.Begin(o.output, &error)) return Fail(error);

    TerminalProgress bar("PSD export");
    g_exportBar = &bar;
    SetPyramidProgressDisplay(ReportExportProgress, CloseExportProgress);
    run.progress = [&](int32_t done, int32_t total) { bar.Update(done, total); };
    run.abortRequested = [] { return InterruptGuard::Requested(); };

    bool exported = false;
    int16_t status = 0;
    uint8_t cancelled = 0;
    RunResult result;
    {
        PassHookScope hook([&](FilterGlobals* g) {
            StorePsdExportSize(g->params, mode, width, height);
            status = ExportPsd(g, out.TempPath().c_str(), &cancelled);
            exported = true;
        });
        FilterHost host(*module);
        result = host.Run(doc, run);
    }
    SetPyramidProgressDisplay(nullptr, nullptr);
    g_exportBar = nullptr;
    bar.Finish();

    // The temporary file goes with `out` on every early return.
    const int runStatus = RunStatus(result.result, cancelled || InterruptGuard::Requested(), o.input);
    if (runStatus != kExitOk) return runStatus;
    if (!exported) return Fail(o.input + ": the filter did not start a rendering pass; nothing written");
    if (status != 0) return Fail(ExportFailure(status, o.output, width, height, doc.depth));
    if (!out.Commit(&error)) return Fail(error);
    return kExitOk;
}

int CommandGallery(const GalleryOptions& o) {
    struct stat st;
    if (stat(o.presetsFolder.c_str(), &st) != 0)
        return Fail("cannot read the folder " + o.presetsFolder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Fail(o.presetsFolder + " is not a folder");

    std::string error;
    // Why the page cannot be written, told before any picture is made.
    if (AtomicFile probe; !probe.Begin(o.page, &error)) return Fail(error + " (open error 99); no page written");

    BufferService buffers(DefaultMaxSpace());
    BufferService::Activation active(buffers);
    FilterRecord record{};
    record.bufferProcs = buffers.Procs();
    ParamBlock params{};
    ApplyFactoryDefaults(&params);
    std::vector<uint8_t> thumbnail(static_cast<size_t>(kThumbnailBytes));
    FilterGlobals g{};
    g.record = &record;
    g.params = &params;
    g.thumbnailPixels = thumbnail.data();  // sides 0: the placeholder until a preset brings one

    const int16_t status = WriteGallery(&g, o.presetsFolder, o.page);
    if (status == 99) return Fail(o.page + ": the page cannot be created (99); no page written");
    if (status != 0) return Fail(o.page + ": writing the page failed (" + std::to_string(status) + ")");
    std::printf("%s\n", o.page.c_str());
    if (o.open && !desk::OpenWithDefaultViewer(o.page)) return Fail(o.page + ": the default viewer could not be started");
    return kExitOk;
}

}  // namespace ondex
