/*
 * Runs a filter module through the plug-in interface's selector sequence against a document and
 * answers the callbacks it makes meanwhile. RunExchange fills a FilterRecord, then calls
 * parameters (only with a dialog), prepare and start, then continue for as long as the filter asks
 * for areas, then finish, with a PixelExchange moving pixels between the record and the image. Run
 * filters a whole in-memory Document through a BufferExchange, and RunStreamed filters rows from a
 * RowSource into a RowSink through a StreamedExchange. Both first check the geometry and the
 * module's case table. The interface's procedures get no context, so an Activation points the
 * global g_current at the host, and run_ points at the run under way only while its selectors are
 * called.
 */
#include "app/filter_host.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "app/buffer_protocol.h"
#include "app/streamed_exchange.h"
#include "platform/desktop/common_dialogs.h"

namespace ondex {

namespace {

// The interface's procedures carry no context: they reach the host of the call under way.
FilterHost* g_current = nullptr;

// With no host active, each callback answers filterBadParameters, does nothing, or reports no
// abort.
OSErr AdvanceStateProc() { return g_current ? g_current->OnAdvanceState() : OSErr{filterBadParameters}; }
void ProgressProcedure(int32_t done, int32_t total) {
    if (g_current) g_current->OnProgress(done, total);
}
uint8_t AbortProcedure() { return g_current && g_current->OnAbort() ? 1 : 0; }
OSErr DisplayPixelsProc(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol,
                        void* platformContext) {
    return g_current ? g_current->OnDisplayPixels(map, srcRect, dstRow, dstCol, platformContext)
                     : OSErr{filterBadParameters};
}
OSErr ColorServicesProcedure(ColorServicesInfo* info) {
    return g_current ? g_current->OnChooseColour(info) : OSErr{filterBadParameters};
}

// The loop ends only when the input, output and mask requests are all empty.
bool AnyRequest(const FilterRecord& rec) {
    return !RectEmpty(rec.inRect) || !RectEmpty(rec.outRect) || !RectEmpty(rec.maskRect);
}

// Makes this host the one the procedures reach, with its services, for one scope.
class Activation {
public:
    // The previous host is kept and put back on destruction, so an activation inside another one
    // unwinds to the outer host.
    Activation(FilterHost* host, HandleService& h, BufferService& b, DescriptorService& d)
        : previous_(g_current), handles_(h), buffers_(b), descriptors_(d) {
        g_current = host;
    }
    ~Activation() { g_current = previous_; }

private:
    FilterHost* previous_;
    HandleService::Activation handles_;
    BufferService::Activation buffers_;
    DescriptorService::Activation descriptors_;
};

} // namespace

// Lives on RunExchange's stack, and run_ points at it only between the selector calls and the
// clean-up after them.
struct FilterHost::ActiveRun {
    FilterRecord record{};
    PIDescriptorParameters descriptorParameters{};
    PixelExchange* exchange = nullptr;
    const RunOptions* options = nullptr;
};

// CaseInfo uses this number minus one as an index into the module's case table.
int16_t FilterCaseOf(const Document& doc) {
    if (doc.alpha)
        return doc.HasMask() ? filterCaseEditableTransparencyWithSelection : filterCaseEditableTransparencyNoSelection;
    return doc.HasMask() ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection;
}

// Codes without a name of their own still show their number, so -50 becomes "error -50".
std::string ResultName(OSErr result) {
    switch (result) {
    case noErr: return "no error";
    case kMessageShown: return "stopped (the filter reported why)";
    case memFullErr: return "out of memory (-108)";
    case userCanceledErr: return "cancelled (-128)";
    case filterBadParameters: return "bad parameters (-30100)";
    case filterBadMode: return "image mode not supported (-30101)";
    case errMissingParameter: return "missing parameter (-1715)";
    case errWrongType: return "wrong parameter type (-1703)";
    case errNotImplemented: return "not implemented (-1708)";
    default: return "error " + std::to_string(result);
    }
}

// The custom colours start white and persist across colour choices for the life of this host.
FilterHost::FilterHost(PluginModule& module, int64_t maxSpace)
    : module_(module), buffers_(maxSpace), descriptors_(handles_) {
    std::fill(std::begin(customColours_), std::end(customColours_), desk::kWhite);
}

// The module's blocks live in our services and go with them.
FilterHost::~FilterHost() = default;

// Start goes to the run's own start when it has one, as the PSD export's does. All other selectors
// go to the module. The globals slot is shared by every call, so the module's globals survive
// between selectors and runs. The result starts at noErr, so a start that never sets it counts as
// success.
int16_t FilterHost::Call(int16_t selector, void* record) {
    int16_t result = noErr;
    if (selector == filterSelectorStart && run_ && run_->options->start)
        run_->options->start(record, &globalsSlot_, &result);
    else
        module_.Call(selector, record, &globalsSlot_, &result);
    return result;
}

// The services are active for the About box, but run_ is null, so the progress, abort and
// advance-state callbacks answer as if no run were under way.
OSErr FilterHost::About(void* platformWindow) {
    Activation active(this, handles_, buffers_, descriptors_);
    AboutRecord about{static_cast<int32_t>(sizeof(AboutRecord)), platformWindow, kHostSignature};
    return Call(filterSelectorAbout, &about);
}

namespace {

// A mask must hold exactly one byte per pixel, so 640 x 480 needs 307200 bytes.
bool GeometryUsable(const Document& doc) {
    return doc.width > 0 && doc.height > 0 && doc.colorPlanes >= 1 &&
           (doc.depth == 8 || doc.depth == 16 || doc.depth == 32) &&
           (!doc.HasMask() || doc.mask.size() == static_cast<size_t>(doc.width) * doc.height);
}

} // namespace

// Without case information the filter takes straight data and the host keeps the output
// inside the selection.
FilterCaseInfo FilterHost::CaseInfo(const Document& doc) const {
    // The fallback has input handling 1 and flags1 0, so bit 0x08 is clear and output is confined
    // to the selection.
    const auto& cases = module_.Info().cases;
    return cases ? (*cases)[FilterCaseOf(doc) - 1] : FilterCaseInfo{1, 1, 0, 0};
}

RunResult FilterHost::Run(Document& doc, const RunOptions& options) {
    RunResult out;
    // The pixels must fill the geometry exactly: 100 x 50 RGB at 8 bits without alpha needs 300 x
    // 50 = 15000 bytes.
    if (!GeometryUsable(doc) || doc.pixels.size() != doc.RowBytes() * static_cast<size_t>(doc.height)) {
        out.result = filterBadParameters;
        return out;
    }
    const FilterCaseInfo caseInfo = CaseInfo(doc);
    // An input handling of 0 means the filter does not take this case.
    if (caseInfo.inputHandling == 0) {
        out.result = filterBadMode;
        return out;
    }
    // When bit 0x08 is clear, the exchange is told to keep the filter's output inside the
    // selection.
    const bool writesOutsideSelection = caseInfo.flags1 & 0x08;

    // A dialog's previews write where the pass will read: it needs the source kept apart.
    // A selection is mixed in as each area is written back.
    const bool inPlace = CanStream(options); // what lets a run stream lets it filter in place
    const Document& source = doc;
    Document destination; // the exchange copies doc into it at the first write
    // In place, the exchange writes straight into doc. Otherwise it writes into destination, which
    // stays empty if nothing is written.
    BufferExchange exchange(source, inPlace ? doc : destination, options.samplingSupport, !writesOutsideSelection);
    RunExchange(doc, exchange, options, &out);
    // The selection is mixed in and destination replaces doc only on success.
    if (out.result == noErr) {
        exchange.ApplySelection();
        if (!destination.pixels.empty()) doc = std::move(destination);
    }
    return out;
}

// Streaming needs an in-place run, a module that reads its input before it writes output, and no
// dialog.
bool FilterHost::CanStream(const RunOptions& options) const {
    return options.inPlace && module_.InputBeforeOutput() && !options.showDialog;
}

RunResult FilterHost::RunStreamed(const Document& geometry, RowSource& input, RowSink& output,
                                  const RunOptions& options) {
    RunResult out;
    // A streamed run takes no selection mask.
    if (!GeometryUsable(geometry) || geometry.HasMask() || !CanStream(options)) {
        out.result = filterBadParameters;
        return out;
    }
    if (CaseInfo(geometry).inputHandling == 0) {
        out.result = filterBadMode;
        return out;
    }
    StreamedExchange exchange(geometry, input, output, options.samplingSupport);
    RunExchange(geometry, exchange, options, &out);
    // Finish's status replaces noErr, so a failure at the end of the stream is still reported.
    if (out.result == noErr) out.result = exchange.Finish();
    return out;
}

void FilterHost::RunExchange(const Document& doc, PixelExchange& exchange, const RunOptions& options,
                             RunResult* result) {
    assert(!run_ && "FilterHost::Run does not nest");
    RunResult& out = *result;
    const int16_t filterCase = FilterCaseOf(doc);
    ActiveRun run;
    run.exchange = &exchange;
    run.options = &options;
    FilterRecord& rec = run.record;
    rec.recordSize = static_cast<int32_t>(sizeof(FilterRecord));
    // The filter's parameter block carries over from the previous run, and it is stored back after
    // the run whatever its outcome.
    rec.parameters = parameters_;
    // Rectangles are top, left, bottom, right: a 640 x 480 image gives {0, 0, 480, 640}.
    rec.filterRect = {0, 0, doc.height, doc.width};
    rec.imageSize = {doc.height, doc.width};
    rec.planes = static_cast<int16_t>(doc.Planes());
    rec.imageMode = doc.ImageMode();
    rec.depth = static_cast<int16_t>(doc.depth);
    rec.filterCase = filterCase;
    // The layer plane counts leave out alpha, while planes includes it.
    rec.inLayerPlanes = rec.outLayerPlanes = static_cast<int16_t>(doc.colorPlanes);
    rec.haveMask = doc.HasMask() ? 1 : 0;
    rec.samplingSupport = options.samplingSupport ? 1 : 0;
    rec.hostSig = kHostSignature;
    rec.platformData = options.platformWindow;
    rec.maxSpace = buffers_.Space();
    // 0x10000 is 1.0 in 16.16 fixed point, so the areas are asked for at full resolution.
    rec.inputRate = rec.maskRate = 0x10000;
    rec.inputPadding = rec.outputPadding = rec.maskPadding = -1;
    rec.handleProcs = handles_.Procs();
    rec.bufferProcs = buffers_.Procs();
    // Without advanceState, the filter gets its areas only between continue calls.
    rec.advanceState = options.offerAdvanceState ? AdvanceStateProc : nullptr;
    rec.progressProc = ProgressProcedure;
    rec.abortProc = AbortProcedure;
    rec.displayPixels = DisplayPixelsProc;
    rec.colorServices = ColorServicesProcedure;
    rec.hostData = this;

    Activation active(this, handles_, buffers_, descriptors_);
    PIDescriptorParameters& dp = run.descriptorParameters;
    dp.descriptorParametersVersion = kCurrentDescriptorParametersVersion;
    dp.playInfo = options.showDialog ? plugInDialogDisplay : plugInDialogSilent;
    dp.recordInfo = plugInDialogOptional;
    dp.readDescriptorProcs = descriptors_.ReadProcs();
    dp.writeDescriptorProcs = descriptors_.WriteProcs();
    // If the descriptor cannot become a handle, the run fails before run_ is set and before any
    // selector is called.
    if (options.descriptor) {
        dp.descriptor = descriptors_.ToHandle(*options.descriptor);
        if (!dp.descriptor) {
            out.result = memFullErr;
            return;
        }
    }
    rec.descriptorParameters = &dp;
    run_ = &run;

    // Each step runs only if every earlier one returned noErr.
    OSErr err = noErr;
    if (options.showDialog) err = Call(filterSelectorParameters, &rec);
    if (err == noErr) err = Call(filterSelectorPrepare, &rec);
    if (err == noErr) err = Call(filterSelectorStart, &rec);
    // Before each continue, Sync takes in what the filter wrote and supplies the areas it now asks
    // for. continueCalls counts these rounds.
    while (err == noErr && AnyRequest(rec)) {
        err = exchange.Sync(rec);
        if (err == noErr) {
            err = Call(filterSelectorContinue, &rec);
            ++out.continueCalls;
        }
    }
    // Flush delivers the last output before finish is called.
    if (err == noErr) {
        exchange.Flush();
        err = Call(filterSelectorFinish, &rec);
    }
    // The block belongs to the host from now on, whatever happened.
    parameters_ = rec.parameters;
    // The descriptor is read back only on success. The IsLive check keeps a handle the filter
    // already disposed of from being disposed of again.
    if (err == noErr && dp.descriptor) out.descriptor = descriptors_.FromHandle(dp.descriptor);
    out.recordInfo = dp.recordInfo;
    if (handles_.IsLive(dp.descriptor)) handles_.Dispose(dp.descriptor);
    // run_ is cleared here, and the Activation then restores the previous host as it goes out of
    // scope.
    run_ = nullptr;

    out.result = err;
}

// The filter gets its requested areas at once, through the same Sync the main loop uses, without
// returning from its selector.
OSErr FilterHost::OnAdvanceState() {
    if (!run_) return filterBadParameters;
    return run_->exchange->Sync(run_->record);
}

void FilterHost::OnProgress(int32_t done, int32_t total) {
    if (run_ && run_->options->progress) run_->options->progress(done, total);
}

bool FilterHost::OnAbort() { return run_ && run_->options->abortRequested && run_->options->abortRequested(); }

OSErr FilterHost::OnDisplayPixels(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol,
                                  void* platformContext) {
    // Without a platform context, the pixels go to this host's own preview. Otherwise the window
    // must still exist.
    if (!platformContext) return preview_.Draw(map, srcRect, dstRow, dstCol);
    const desk::Win window = desk::WinFromPlatformData(platformContext);
    if (!desk::IsWindow(window)) return filterBadParameters;
    const OSErr err = DrawPixelMapOnWindow(window, map, srcRect, dstRow, dstCol);
    if (err == noErr && run_ && run_->options->previewShown) run_->options->previewShown();
    return err;
}

OSErr FilterHost::OnChooseColour(ColorServicesInfo* info) {
    // Only choosing a colour from RGB is supported, and infoSize must cover the whole record.
    if (!info || info->infoSize < static_cast<int32_t>(sizeof(ColorServicesInfo))) return filterBadParameters;
    if (info->selector != plugIncolorServicesChooseColor || info->sourceSpace != plugIncolorServicesRGBSpace)
        return errNotImplemented;
    std::string prompt = "Choose a colour";
    // The prompt is a length byte followed by that many characters, so {5,'H','e','l','l','o'}
    // gives "Hello". A zero length keeps the default prompt.
    if (const uint8_t* p = info->pickerPrompt; p && p[0] > 0) prompt.assign(reinterpret_cast<const char*>(p + 1), p[0]);
    // Components are clamped to 0..255: 300 becomes 255 and -4 becomes 0.
    auto channel = [](int16_t v) { return static_cast<uint8_t>(std::clamp<int>(v, 0, 255)); };
    const desk::Color initial = desk::Rgb(channel(info->colorComponents[0]), channel(info->colorComponents[1]),
                                          channel(info->colorComponents[2]));
    // Modal to whatever window the filter has open: its dialog.
    desk::Win owner = desk::GetTopLevel(desk::GetFocus());
    // With no focused window, the run's platform window owns the chooser.
    if (!owner && run_) owner = desk::WinFromPlatformData(run_->options->platformWindow);
    const desk::ColourChoice choice = desk::ChooseColour(owner, initial, customColours_, prompt);
    if (!choice.confirmed) return userCanceledErr;
    info->resultSpace = plugIncolorServicesRGBSpace;
    info->colorComponents[0] = choice.colour.r;
    info->colorComponents[1] = choice.colour.g;
    info->colorComponents[2] = choice.colour.b;
    // The fourth component is zeroed.
    info->colorComponents[3] = 0;
    return noErr;
}

} // namespace ondex
