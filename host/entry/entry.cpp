// Selector dispatch behind ENTRYPOINT: the global record and the parameter block
// around each call, and the handlers of the six selectors.
#include "host/entry/entry.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/band_driver.h"
#include "host/entry/run_dialog.h"
#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "platform/status_codes.h"
#include "settings/scratch_files.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "ui/boxes.h"

namespace {

int32_t Width(const PlugRect& r) { return r.right - r.left; }
int32_t Height(const PlugRect& r) { return r.bottom - r.top; }

void EmptyRects(FilterRecord* r) { r->inRect = r->outRect = r->maskRect = PlugRect{}; }

// The image states the renderer reads: 8-bit grey and RGB, their 16-bit forms, and
// float data at 32 bits. Anything else would be read with the wrong sample size.
bool ImageSupported(const FilterRecord* r) {
    switch (r->imageMode) {
    case plugInModeGrayScale:
    case plugInModeRGBColor: return r->depth == 8 || r->depth == 32;
    case plugInModeGray16:
    case plugInModeRGB48: return r->depth == 16 || r->depth == 32;
    case plugInModeGray32:
    case plugInModeRGB96: return r->depth == 32;
    default: return false;
    }
}

void InitParamBlock(FilterGlobals* g, ParamBlock* p) {
    FreeWorkBuffers(g);
    // Zero: show dialog, live preview, preview disabled, the strings and flags not set below.
    std::memset(p, 0, sizeof *p);
    p->globalsBack = g;
    p->renderTarget = HostBuffers;
    p->viewScale = 1;
    std::memcpy(p->settingsName, kDefaultSettingsName, std::strlen(kDefaultSettingsName) + 1);
    p->dialogWord = 1;
    p->dialogMinusOne[0] = p->dialogMinusOne[1] = -1;
    p->dialogTriple[0] = 1;
    p->dialogTriple[2] = 1;
    p->dialogOne = 1;
    p->dialogBytes1[0] = p->dialogBytes1[1] = 1;
    p->activeControl = -1;
    ApplyFactoryDefaults(p);
}

// Locks the parameter block into g->params for this call, creating it on first need.
bool EnsureParamBlock(FilterGlobals* g) {
    if (g->params) return true;
    FilterRecord* r = g->record;
    bool fresh = false, created = false;
    if (!r->parameters) {
        Handle h = NewBlock(r, sizeof(ParamBlock));
        if (!h) return false;
        r->parameters = h;
        fresh = created = true;
    } else if (BlockSize(r, r->parameters) < static_cast<int64_t>(sizeof(ParamBlock))) {
        // Not a block of ours: make room and start it afresh rather than write past it.
        if (ResizeBlock(r, r->parameters, sizeof(ParamBlock)) != noErr) return false;
        fresh = true;
    }
    auto* p = static_cast<ParamBlock*>(LockBlock(r, r->parameters));
    if (!p) {
        if (created) {
            DisposeBlock(r, r->parameters);
            r->parameters = nullptr;
        }
        return false;
    }
    g->params = p;
    if (fresh) InitParamBlock(g, p);
    return true;
}

void ReleaseParamBlock(FilterGlobals* g) {
    if (!g->params) return;
    UnlockBlock(g->record, g->record->parameters);
    g->params = nullptr;
}

// The FilterGlobals of the host run, locked for this call; null when none can be had.
FilterGlobals* LockGlobals(FilterRecord* r, intptr_t* slot) {
    if (*slot) return static_cast<FilterGlobals*>(LockBlock(r, reinterpret_cast<Handle>(*slot)));
    Handle h = NewBlock(r, sizeof(FilterGlobals));
    if (!h) return nullptr;
    auto* g = static_cast<FilterGlobals*>(LockBlock(r, h));
    if (!g) {
        DisposeBlock(r, h);
        return nullptr;
    }
    std::memset(g, 0, sizeof *g);
    *slot = reinterpret_cast<intptr_t>(h);
    return g;
}

void DoParameters(FilterGlobals* g) { g->params->showDialog = 1; }

void DoPrepare(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    r->bufferSpace = 0;
    g->savedFilterRect = r->filterRect;
    const int32_t w = Width(r->filterRect), h = Height(r->filterRect);
    g->imageWidth = g->filterWidth = w;
    g->imageHeight = g->filterHeight = h;
    g->maskTop = g->maskBottom = g->inputTop = g->inputBottom = 0;

    ComputeBufferSizes(g, w, h);
    r->bufferSpace = DeclaredBufferSpace(g);

    g->currentRow = 0;
    g->rowsDone = 0;
    g->rowsTotal = 0;
    g->moreToDo = 0;
    g->dialogResult = 0;
    g->savedSampling = 0;
    p->sourceLoaded = 0;
    p->centreX = w / 2;
    p->centreY = h / 2;
    p->previewStateByte = 0;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// Per-run state before the descriptor is read: the cached settings of the last accepted
// run when the host passes no usable descriptor, undo reset, memory-slot map.
void StartRunSetUp(FilterGlobals* g) {
    ParamBlock* p = g->params;
    FilterRecord* r = g->record;
    const bool usableDescriptor = ReadingDescriptorUsable(r) && r->descriptorParameters->descriptor != nullptr;
    if (g->firstParametersCall) {
        const int32_t window[5] = {0, 0, 1, 100, 100};
        std::memcpy(p->previewWindowState, window, sizeof window);
        g->firstParametersCall = 0;
    }
    std::memset(p->fileNames, 0, sizeof p->fileNames);
    SettingsStartSetup(g, usableDescriptor);
}

// The slot words live in the settings state, which the pass's buffers free.
void EndPass(FilterGlobals* g) {
    if (g->settingsState) SettingsPassEnd(g);
    EndOfPass(g);
}

// A failed start ends its pass in Dispatch.
void DoStart(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    p->livePreviewPossible = r->advanceState && r->displayPixels && !p->previewDisabled;
    if (!AllocWorkBuffers(g) || !AllocSettingsState(g)) {
        EmptyRects(r);
        *g->result = kMessageShown; // nothing to tell, and nothing for the host to add
        return;
    }
    StartRunSetUp(g);
    g->imageWidth = Width(r->filterRect);
    g->imageHeight = Height(r->filterRect);

    if (!ImageSupported(r)) {
        ShowRefusalMessage(g);
        *g->result = kMessageShown;
        return;
    }

    p->showDialog = ReadScriptingParameters(g);
    if (*g->result != noErr) return;
    if (p->showDialog) {
        PushUndo(g, true);
        RunMainDialog(g);
        p->showDialog = 0;
        if (*g->result != noErr) return;
        SaveCachedSettings(g);
    }
    p->renderTarget = HostBuffers;
    BeginRendering(g);
}

void DoFinish(FilterGlobals* g) {
    if (g->buffersAllocated) FreeWorkBuffers(g);
    WriteScriptingParameters(g);
}

void Dispatch(int16_t selector, FilterGlobals* g) {
    switch (selector) {
    case filterSelectorParameters: DoParameters(g); break;
    case filterSelectorPrepare: DoPrepare(g); break;
    case filterSelectorStart: DoStart(g); break;
    case filterSelectorContinue:
        ContinueRendering(g);
        if (!g->moreToDo || !g->render) EndPass(g);
        break;
    case filterSelectorFinish: DoFinish(g); break;
    default: *g->result = filterBadParameters; break;
    }
    // The host calls nothing more after a failed start or continue: the pass ends here.
    if (*g->result != noErr && (selector == filterSelectorStart || selector == filterSelectorContinue) &&
        g->buffersAllocated)
        EndPass(g);
}

} // namespace

void PluginMain(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result) {
    if (!result) return;
    if (selector == filterSelectorAbout) {
        const auto* about = static_cast<const AboutRecord*>(record);
        *result = static_cast<int16_t>(ShowAboutBox(about ? about->platformData : nullptr));
        return;
    }
    auto* r = static_cast<FilterRecord*>(record);
    if (!r || !globalsSlot) {
        *result = filterBadParameters;
        return;
    }

    const bool slotWasEmpty = *globalsSlot == 0;
    FilterGlobals* g = LockGlobals(r, globalsSlot);
    if (!g) {
        *result = memFullErr;
        return;
    }
    g->result = result;
    g->record = r;
    g->params = nullptr;
    *result = noErr;
    if (selector == filterSelectorParameters) g->firstParametersCall = slotWasEmpty;

    if (!EnsureParamBlock(g)) *result = memFullErr;
    if (*result == noErr) Dispatch(selector, g);

    ReleaseParamBlock(g);
    UnlockBlock(r, reinterpret_cast<Handle>(*globalsSlot));
}
