// filter_host.h - runs a filter module on an in-memory document through the plug-in
// interface: the selector sequence, the host services and the buffer protocol.
//
// One FilterHost per module for the whole host run: it keeps the module's globals slot and
// parameter block from one run to the next, as the interface promises.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/descriptor_procs.h"
#include "app/descriptor_store.h"
#include "app/document.h"
#include "app/host_memory.h"
#include "app/plugin_module.h"
#include "app/preview_surface.h"
#include "app/row_stream.h"
#include "platform/plugin_api.h"
#include "platform/status_codes.h"

namespace ondex {

constexpr uint32_t kHostSignature = FOURCC('O', 'N', 'D', 'X');

struct RunOptions {
    std::optional<Descriptor> descriptor; // none: the filter gets no descriptor at all
    bool showDialog = false;              // parameters selector first, play information "display"
    bool offerAdvanceState = true;
    bool samplingSupport = true;
    std::function<void(int32_t done, int32_t total)> progress;
    std::function<bool()> abortRequested;
    void* platformWindow = nullptr; // platformData: owns the filter's dialogs
    // Called after each preview the filter draws on one of its windows.
    std::function<void()> previewShown;
    // Called in place of the entry point's start, such as a module service that exports
    // from the pass it starts; with no request left the host calls no continue.
    std::function<void(void* record, intptr_t* globalsSlot, int16_t* result)> start;
    // The output may be written over the document as it comes, where the module promises
    // to read no input after writing it and no dialog needs the original (a selection is
    // mixed in as each area comes back): the image is held once, not twice, but a failed run
    // leaves the document part-filtered.
    bool inPlace = false;
};

struct RunResult {
    OSErr result = noErr;
    std::optional<Descriptor> descriptor;      // what the filter returned at finish
    int16_t recordInfo = plugInDialogOptional; // how the filter asks to be recorded
    int continueCalls = 0;
};

class FilterHost {
public:
    explicit FilterHost(PluginModule& module, int64_t maxSpace = DefaultMaxSpace());
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Prepare, start, continue while the filter asks for pixels, finish. On success `doc`
    // holds the filtered image; on any failure it is left as it was (see RunOptions::inPlace).
    RunResult Run(Document& doc, const RunOptions& options);
    // Whether RunStreamed can serve a run with these options: the module reads no input after
    // writing it, and no dialog needs the image (RunOptions::inPlace).
    bool CanStream(const RunOptions& options) const;
    // Run, with the image never held whole: `geometry` gives its size and layout (no pixels,
    // no selection); `input` gives its rows and `output` takes the filtered ones, each once,
    // from the top. kRowStreamFailed when either failed (they keep the reason); a failed run
    // leaves part of the output sent.
    RunResult RunStreamed(const Document& geometry, RowSource& input, RowSink& output, const RunOptions& options);
    // The about selector with an about record.
    OSErr About(void* platformWindow = nullptr);

    // Where previews go that name no window.
    PreviewSurface& Preview() { return preview_; }
    HandleService& Handles() { return handles_; }
    BufferService& Buffers() { return buffers_; }

    // ---- services the filter calls back into during a run ----
    OSErr OnAdvanceState();
    void OnProgress(int32_t done, int32_t total);
    bool OnAbort();
    // Onto the window platformContext names, else onto Preview().
    OSErr OnDisplayPixels(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol,
                          void* platformContext);
    // The colour picker: the desktop layer's colour chooser, over the active window.
    OSErr OnChooseColour(ColorServicesInfo* info);

private:
    struct ActiveRun;
    int16_t Call(int16_t selector, void* record);
    FilterCaseInfo CaseInfo(const Document& doc) const;
    // Prepare, start, continue and finish, the pixels through `exchange`.
    void RunExchange(const Document& doc, PixelExchange& exchange, const RunOptions& options, RunResult* result);

    PluginModule& module_;
    HandleService handles_;
    BufferService buffers_;
    DescriptorService descriptors_;
    PreviewSurface preview_;
    desk::Color customColours_[16];
    intptr_t globalsSlot_ = 0;
    Handle parameters_ = nullptr;
    ActiveRun* run_ = nullptr;
};

// "cancelled (-128)" and the like; "error -N" for codes without a name.
std::string ResultName(OSErr result);

// The filter case of a document: 1 flat, 2 flat with a selection, 4 editable transparency,
// 5 editable transparency with a selection.
int16_t FilterCaseOf(const Document& doc);

} // namespace ondex
